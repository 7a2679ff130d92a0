#include "tools/moviekit/button_builder.h"

namespace brainmark {
namespace {

std::vector<uint8_t> endedList(std::span<const uint8_t> actions) {
    std::vector<uint8_t> list(actions.begin(), actions.end());
    if (list.empty() || list.back() != 0) list.push_back(0);
    return list;
}

}  // namespace

ButtonBuilder::ButtonBuilder(int code) : code_(code) {}

ButtonBuilder& ButtonBuilder::record(uint8_t states, uint16_t characterId, uint16_t layer,
                                     const Matrix& matrix, const ColorTransform& colorTransform) {
    records_.u8(states).u16(characterId).u16(layer).matrix(matrix);
    if (code_ == 34) records_.colorTransform(colorTransform, true);
    colorTransforms_.push_back(colorTransform);
    return *this;
}

ButtonBuilder& ButtonBuilder::menu(bool on) {
    flags_ = on ? (flags_ | 1) : (flags_ & ~1);
    return *this;
}

ButtonBuilder& ButtonBuilder::condition(uint16_t transitions, std::span<const uint8_t> actions, uint8_t key) {
    conditions_.emplace_back(static_cast<uint16_t>((transitions & 0x1FF) | (key & 0x7F) << 9),
                             endedList(actions));
    return *this;
}

ButtonBuilder& ButtonBuilder::onRelease(std::span<const uint8_t> actions) {
    if (code_ == 34) return condition(kDownToOver, actions);
    releaseActions_ = endedList(actions);
    return *this;
}

ByteWriter ButtonBuilder::body() const {
    ByteWriter out;
    if (code_ != 34) {
        out.bytes(records_).u8(0);
        if (releaseActions_.empty())
            out.u8(0);
        else
            out.bytes(releaseActions_);
        return out;
    }
    // The offset counts from its own field: two bytes, the records and their end byte.
    const size_t realOffset = conditions_.empty() ? 0 : 2 + records_.size() + 1;
    out.u8(flags_).u16(conditionOffset.value_or(static_cast<uint16_t>(realOffset))).bytes(records_).u8(0);
    for (size_t i = 0; i < conditions_.size(); ++i) {
        const auto& [bits, actions] = conditions_[i];
        const bool last = i + 1 == conditions_.size();
        out.u16(last ? 0 : static_cast<uint32_t>(4 + actions.size())).u16(bits).bytes(actions);
    }
    return out;
}

TagList& defineButton(TagList& tags, uint16_t id, const ButtonBuilder& button) {
    return tags.tag(button.code(), ByteWriter{}.u16(id).bytes(button.body()));
}

TagList& buttonSounds(TagList& tags, uint16_t buttonId, const std::array<ButtonSound, 4>& sounds) {
    ByteWriter body;
    body.u16(buttonId);
    for (const ButtonSound& sound : sounds) {
        body.u16(sound.soundId);
        if (sound.soundId == 0) continue;
        const uint8_t flags = static_cast<uint8_t>((sound.flags & 0x30) | (sound.loops > 0 ? 0x04 : 0));
        body.u8(flags);
        if (sound.loops > 0) body.u16(sound.loops);
    }
    return tags.tag(17, body);
}

TagList& buttonColorTransforms(TagList& tags, uint16_t buttonId, std::span<const ColorTransform> transforms) {
    ByteWriter body;
    body.u16(buttonId);
    for (const ColorTransform& cx : transforms)
        body.colorTransform(cx, false);
    return tags.tag(23, body);
}

}  // namespace brainmark
