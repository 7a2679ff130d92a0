#include "tools/moviekit/text_builder.h"

#include <algorithm>

namespace brainmark {

namespace {
constexpr uint8_t kRecordKind = 0x80;
constexpr size_t kMostGlyphs = 255;

// Fields wider than 32 bits carry the value in their low 32 bits and zeros or sign bits above.
void writeField(ByteWriter& out, uint32_t value, int count, bool negative) {
    for (; count > 32; --count)
        out.ubits(negative ? 1 : 0, 1);
    out.ubits(value, count);
}
}  // namespace

TextBuilder& TextBuilder::font(uint16_t id, uint16_t height) {
    pending_.fontId = id;
    pending_.height = height;
    return *this;
}

TextBuilder& TextBuilder::color(RGBA value) {
    pending_.color = value;
    return *this;
}

TextBuilder& TextBuilder::x(int16_t offset) {
    pending_.x = offset;
    return *this;
}

TextBuilder& TextBuilder::y(int16_t offset) {
    pending_.y = offset;
    return *this;
}

TextBuilder& TextBuilder::glyphs(const std::vector<TextGlyph>& entries) {
    size_t at = 0;
    do {
        size_t count = std::min(kMostGlyphs, entries.size() - at);
        pending_.glyphs.assign(entries.begin() + static_cast<std::ptrdiff_t>(at),
                               entries.begin() + static_cast<std::ptrdiff_t>(at + count));
        records_.push_back(pending_);
        pending_ = Record{};
        at += count;
    } while (at < entries.size());
    return *this;
}

ByteWriter TextBuilder::body() const {
    int indexBits = 0, advanceWidth = 0;
    for (const Record& r : records_) {
        for (const TextGlyph& g : r.glyphs) {
            indexBits = std::max(indexBits, ByteWriter::unsignedBits({g.index}));
            advanceWidth = std::max(advanceWidth, ByteWriter::signedBits({g.advance}));
        }
    }
    indexBits = glyphBits.value_or(indexBits);
    advanceWidth = advanceBits.value_or(advanceWidth);

    ByteWriter out;
    out.matrix(matrix).u8(static_cast<uint32_t>(indexBits)).u8(static_cast<uint32_t>(advanceWidth));
    for (const Record& r : records_) {
        uint8_t flags =
            kRecordKind | (r.fontId ? 0x08 : 0) | (r.color ? 0x04 : 0) | (r.y ? 0x02 : 0) | (r.x ? 0x01 : 0);
        out.u8(flags);
        if (r.fontId) out.u16(*r.fontId);
        if (r.color) out.color(*r.color, hasAlpha());
        if (r.x) out.s16(*r.x);
        if (r.y) out.s16(*r.y);
        if (r.fontId) out.u16(r.height);
        out.u8(static_cast<uint32_t>(r.glyphs.size()));
        for (const TextGlyph& g : r.glyphs) {
            writeField(out, g.index, indexBits, false);
            writeField(out, static_cast<uint32_t>(g.advance), advanceWidth, g.advance < 0);
        }
        out.alignBits();
    }
    return out.u8(0);
}

TagList& defineText(TagList& tags, uint16_t id, const Rect& bounds, const TextBuilder& text) {
    return tags.defineText(text.code(), id, bounds, text.body());
}

}  // namespace brainmark
