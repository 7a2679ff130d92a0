#include "tools/moviekit/action_assembler.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace brainmark {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putString(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

PushItem PushItem::string(std::string_view text) {
    PushItem item{{0}};
    putString(item.bytes, text);
    return item;
}

PushItem PushItem::float32(float value) {
    PushItem item{{1}};
    put32(item.bytes, std::bit_cast<uint32_t>(value));
    return item;
}

PushItem PushItem::null() {
    return PushItem{{2}};
}

PushItem PushItem::undefined() {
    return PushItem{{3}};
}

PushItem PushItem::registerValue(uint8_t index) {
    return PushItem{{4, index}};
}

PushItem PushItem::boolean(bool value) {
    return PushItem{{5, static_cast<uint8_t>(value ? 1 : 0)}};
}

PushItem PushItem::number(double value) {
    // The high word of the double first, then the low word, each little-endian.
    const auto bits = std::bit_cast<uint64_t>(value);
    PushItem item{{6}};
    put32(item.bytes, static_cast<uint32_t>(bits >> 32));
    put32(item.bytes, static_cast<uint32_t>(bits));
    return item;
}

PushItem PushItem::integer(int32_t value) {
    PushItem item{{7}};
    put32(item.bytes, static_cast<uint32_t>(value));
    return item;
}

PushItem PushItem::constant(uint32_t index, bool wide) {
    if (!wide && index < 256) return PushItem{{8, static_cast<uint8_t>(index)}};
    PushItem item{{9}};
    put16(item.bytes, index);
    return item;
}

PushItem PushItem::raw(uint8_t type, std::vector<uint8_t> payload) {
    PushItem item{{type}};
    item.bytes.insert(item.bytes.end(), payload.begin(), payload.end());
    return item;
}

Actions& Actions::record(uint8_t code, std::vector<uint8_t> operands) {
    code_.push_back(code);
    if (code >= 0x80) {
        put16(code_, static_cast<uint32_t>(operands.size()));
        code_.insert(code_.end(), operands.begin(), operands.end());
    }
    return *this;
}

Actions& Actions::raw(std::vector<uint8_t> bytes) {
    code_.insert(code_.end(), bytes.begin(), bytes.end());
    return *this;
}

Actions& Actions::append(const Actions& other) {
    return raw(other.code());
}

Actions& Actions::push(std::initializer_list<PushItem> items) {
    std::vector<uint8_t> operands;
    for (const PushItem& item : items)
        operands.insert(operands.end(), item.bytes.begin(), item.bytes.end());
    return record(static_cast<uint8_t>(ActionCode::Push), std::move(operands));
}

Actions& Actions::gotoFrame(uint16_t frame) {
    std::vector<uint8_t> operands;
    put16(operands, frame);
    return record(static_cast<uint8_t>(ActionCode::GotoFrame), std::move(operands));
}

Actions& Actions::getUrl(std::string_view url, std::string_view target) {
    std::vector<uint8_t> operands;
    putString(operands, url);
    putString(operands, target);
    return record(static_cast<uint8_t>(ActionCode::GetUrl), std::move(operands));
}

Actions& Actions::storeRegister(uint8_t index) {
    return record(static_cast<uint8_t>(ActionCode::StoreRegister), {index});
}

Actions& Actions::constantPool(std::initializer_list<std::string_view> strings) {
    std::vector<uint8_t> operands;
    put16(operands, static_cast<uint32_t>(strings.size()));
    for (std::string_view text : strings)
        putString(operands, text);
    return record(static_cast<uint8_t>(ActionCode::ConstantPool), std::move(operands));
}

Actions& Actions::strictMode(bool on) {
    return record(static_cast<uint8_t>(ActionCode::StrictMode), {static_cast<uint8_t>(on ? 1 : 0)});
}

Actions& Actions::waitForFrame(uint16_t frame, uint8_t skip) {
    std::vector<uint8_t> operands;
    put16(operands, frame);
    operands.push_back(skip);
    return record(static_cast<uint8_t>(ActionCode::WaitForFrame), std::move(operands));
}

Actions& Actions::setTarget(std::string_view path) {
    std::vector<uint8_t> operands;
    putString(operands, path);
    return record(static_cast<uint8_t>(ActionCode::SetTarget), std::move(operands));
}

Actions& Actions::gotoLabel(std::string_view label) {
    std::vector<uint8_t> operands;
    putString(operands, label);
    return record(static_cast<uint8_t>(ActionCode::GotoLabel), std::move(operands));
}

Actions& Actions::waitForFramePopped(uint8_t skip) {
    return record(static_cast<uint8_t>(ActionCode::WaitForFramePopped), {skip});
}

Actions& Actions::with(const Actions& block) {
    std::vector<uint8_t> body = block.code();
    std::vector<uint8_t> operands;
    put16(operands, static_cast<uint32_t>(body.size()));
    record(static_cast<uint8_t>(ActionCode::With), std::move(operands));
    return raw(std::move(body));
}

Actions& Actions::getUrlPopped(uint8_t flags) {
    return record(static_cast<uint8_t>(ActionCode::GetUrlPopped), {flags});
}

Actions& Actions::defineFunction(std::string_view name, std::initializer_list<std::string_view> parameters,
                                 const Actions& body) {
    std::vector<uint8_t> code = body.code();
    std::vector<uint8_t> operands;
    putString(operands, name);
    put16(operands, static_cast<uint32_t>(parameters.size()));
    for (std::string_view parameter : parameters)
        putString(operands, parameter);
    put16(operands, static_cast<uint32_t>(code.size()));
    record(static_cast<uint8_t>(ActionCode::DefineFunction), std::move(operands));
    return raw(std::move(code));
}

Actions& Actions::gotoFramePopped(bool play, int bias) {
    std::vector<uint8_t> operands{static_cast<uint8_t>((play ? 0x01 : 0x00) | (bias >= 0 ? 0x02 : 0x00))};
    if (bias >= 0) put16(operands, static_cast<uint32_t>(bias));
    return record(static_cast<uint8_t>(ActionCode::GotoFramePopped), std::move(operands));
}

Actions& Actions::branch(uint8_t code, std::string_view label) {
    record(code, {0, 0});
    branches_.push_back(Branch{code_.size() - 2, std::string(label)});
    return *this;
}

Actions& Actions::jump(std::string_view label) {
    return branch(static_cast<uint8_t>(ActionCode::Jump), label);
}

Actions& Actions::ifTrue(std::string_view label) {
    return branch(static_cast<uint8_t>(ActionCode::If), label);
}

Actions& Actions::label(std::string_view name) {
    labels_.emplace_back(std::string(name), code_.size());
    return *this;
}

Actions& Actions::jumpBy(int16_t offset) {
    std::vector<uint8_t> operands;
    put16(operands, static_cast<uint16_t>(offset));
    return record(static_cast<uint8_t>(ActionCode::Jump), std::move(operands));
}

Actions& Actions::ifTrueBy(int16_t offset) {
    std::vector<uint8_t> operands;
    put16(operands, static_cast<uint16_t>(offset));
    return record(static_cast<uint8_t>(ActionCode::If), std::move(operands));
}

std::vector<uint8_t> Actions::code() const {
    std::vector<uint8_t> out = code_;
    for (const Branch& branch : branches_) {
        const std::pair<std::string, size_t>* found = nullptr;
        for (const auto& label : labels_) {
            if (label.first == branch.label) found = &label;
        }
        if (!found) {
            std::fprintf(stderr, "Actions: no label \"%s\"\n", branch.label.c_str());
            std::abort();
        }
        const auto offset = static_cast<int64_t>(found->second) - static_cast<int64_t>(branch.offsetAt + 2);
        out[branch.offsetAt] = static_cast<uint8_t>(offset);
        out[branch.offsetAt + 1] = static_cast<uint8_t>(offset >> 8);
    }
    return out;
}

std::vector<uint8_t> Actions::bytes() const {
    std::vector<uint8_t> out = code();
    out.push_back(0);
    return out;
}

}  // namespace brainmark
