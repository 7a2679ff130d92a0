#include "text/font.h"

#include "format/character.h"
#include "format/dictionary.h"

namespace brainmark {

namespace {
constexpr int kFirstForm = 10;
constexpr int kSecondForm = 48;

uint16_t readU16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Ascent, descent and leading come before the advances.
constexpr uint32_t kLayoutHeader = 6;
}  // namespace

Font::Font(const Character* font) {
    if (!font || font->kind != CharacterKind::Font || !font->data) return;
    character_ = font;
    offsets_ = font->data.begin;
    end_ = font->data.end;
    if (font->tagCode == kSecondForm) {
        openSecondForm(*font);
    } else if (font->tagCode == kFirstForm) {
        openFirstForm(*font);
    }
}

uint32_t Font::entry(const uint8_t* table, bool wide, uint32_t index) const {
    if (!wide) return readU16At(table + 2 * index);
    const uint8_t* p = table + 4 * index;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// Glyphs count as drawable up to the first whose offset leaves the tag.
void Font::checkShapes(uint32_t entries) {
    uint32_t size = static_cast<uint32_t>(end_ - offsets_);
    uint32_t i = 0;
    while (i < entries && entry(offsets_, wideOffsets_, i) < size)
        ++i;
    shapeCount_ = i;
}

void Font::openFirstForm(const Character& font) {
    uint32_t size = static_cast<uint32_t>(end_ - offsets_);
    if (size >= 2) tableCount_ = readU16At(offsets_) / 2u;
    checkShapes(tableCount_ < size / 2 ? tableCount_ : size / 2);

    // The font information: name length, name, flags, then a code per glyph.
    const ByteRange& info = font.font.information;
    if (!info || info.size() < 2) return;
    uint32_t nameLength = info.begin[0];
    if (info.size() < 2 + nameLength) return;
    name_ = std::string_view(reinterpret_cast<const char*>(info.begin + 1), nameLength);
    uint8_t flags = info.begin[1 + nameLength];
    styleBits_ = static_cast<uint8_t>(((flags & FontInfoFlags::kBold) ? FontStyle::kBold : 0) |
                                      ((flags & FontInfoFlags::kItalic) ? FontStyle::kItalic : 0) |
                                      ((flags & FontInfoFlags::kJapanese) ? FontStyle::kJapanese : 0));
    wideCodes_ = flags & FontInfoFlags::kWideCodes;
    const uint8_t* codes = info.begin + 2 + nameLength;
    uint64_t needed = uint64_t{tableCount_} * (wideCodes_ ? 2 : 1);
    if (static_cast<uint64_t>(info.end - codes) >= needed) codes_ = codes;
}

void Font::openSecondForm(const Character& font) {
    uint8_t flags = static_cast<uint8_t>(font.font.flags & 0xFF);
    wideOffsets_ = flags & FontFlags::kWideOffsets;
    wideCodes_ = flags & FontFlags::kWideCodes;
    styleBits_ = flags & FontStyle::kKeyBits;
    uint32_t size = static_cast<uint32_t>(end_ - offsets_);
    // The dictionary read the header whole whenever a body follows it, so the name lies inside the tag.
    if (size > 0 && font.font.nameToOffsetTable >= 3) {
        uint32_t nameLength = font.font.nameToOffsetTable - 3u;
        name_ = std::string_view(reinterpret_cast<const char*>(offsets_ - font.font.nameToOffsetTable + 1),
                                 nameLength);
    }
    tableCount_ = font.font.glyphCount;
    uint32_t width = wideOffsets_ ? 4 : 2;
    uint32_t fitting = size / width;
    checkShapes(tableCount_ < fitting ? tableCount_ : fitting);
    // One more entry, after the glyph offsets, locates the code table.
    if (tableCount_ >= fitting) return;
    codeTableOffset_ = entry(offsets_, wideOffsets_, tableCount_);
    uint64_t codeSize = uint64_t{tableCount_} * (wideCodes_ ? 2 : 1);
    if (codeTableOffset_ > size || size - codeTableOffset_ < codeSize) return;
    codes_ = offsets_ + codeTableOffset_;
    if (!(flags & FontFlags::kHasLayout)) return;
    uint64_t layoutSize = kLayoutHeader + uint64_t{tableCount_} * 2;
    if (size - codeTableOffset_ - codeSize >= layoutSize) layout_ = codes_ + codeSize;
}

uint16_t Font::glyphCode(uint32_t glyph) const {
    if (glyph >= codeCount()) return 0;
    return wideCodes_ ? readU16At(codes_ + 2 * glyph) : codes_[glyph];
}

uint16_t Font::glyphIndexForCode(uint16_t code) const {
    uint32_t low = 0, high = codeCount();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint16_t value = wideCodes_ ? readU16At(codes_ + 2 * middle) : codes_[middle];
        if (value == code) return static_cast<uint16_t>(middle);
        if (value < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return kNoGlyph;
}

uint16_t Font::fontAscent() const {
    return layout_ ? readU16At(layout_) : 0;
}

uint16_t Font::fontDescent() const {
    return layout_ ? readU16At(layout_ + 2) : 0;
}

uint16_t Font::glyphAdvance(uint32_t glyph) const {
    if (!layout_ || glyph >= tableCount_) return 0;
    return readU16At(layout_ + kLayoutHeader + 2 * glyph);
}

TagReader Font::glyphShape(uint32_t glyph) const {
    if (glyph >= shapeCount_) {
        TagReader none(end_, end_);
        none.overrun = true;
        return none;
    }
    return TagReader(offsets_ + entry(offsets_, wideOffsets_, glyph), end_);
}

Font findFieldFont(const Dictionary& dictionary, std::string_view face, uint32_t style) {
    const Character* found = dictionary.findExport(face);
    if (!found) found = dictionary.findFontByName(static_cast<uint8_t>(style & FontStyle::kKeyBits), face);
    if (!found || found->kind != CharacterKind::Font || found->tagCode != kSecondForm ||
        !(found->font.flags & FontFlags::kHasLayout)) {
        return Font();
    }
    Font font(found);
    return font.hasLayout() ? font : Font();
}

}  // namespace brainmark
