#pragma once

#include <cstdint>
#include <string_view>

#include "format/tag_reader.h"

namespace brainmark {

class Dictionary;
struct Character;

// Style bits of a font-name key and of a field's format (bold, italic, japanese).
struct FontStyle {
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kJapanese = 0x40;
    static constexpr uint8_t kKeyBits = 0x43;
};

// The flag byte of a second-form font.
struct FontFlags {
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kWideCodes = 0x04;
    static constexpr uint8_t kWideOffsets = 0x08;
    static constexpr uint8_t kJapanese = 0x40;
    static constexpr uint8_t kHasLayout = 0x80;
};

// The flag byte of a font-information tag.
struct FontInfoFlags {
    static constexpr uint8_t kWideCodes = 0x01;
    static constexpr uint8_t kBold = 0x02;
    static constexpr uint8_t kItalic = 0x04;
    static constexpr uint8_t kJapanese = 0x20;
};

// A font character's tables, located in the movie buffer and checked against the defining tag once,
// so that the lookups after that read without checks. A table that does not lie wholly inside its tag
// is left out: glyphs whose offsets point outside the tag are not drawn, a cut code table gives no
// codes and a cut layout gives no layout. Holds pointers into the movie buffer: valid while the movie
// lives. Anything that is not a font opens as a font without glyphs.
class Font {
  public:
    static constexpr uint16_t kNoGlyph = 0xFFFF;
    static constexpr int kEmSquare = 1024;

    Font() = default;
    explicit Font(const Character* font);

    const Character* character() const { return character_; }
    // True for a font character of either form, however malformed its tables are.
    bool isFont() const { return character_ != nullptr; }
    // Glyphs whose shapes can be read, counted from the first; indexes at or beyond it are skipped.
    uint32_t glyphCount() const { return shapeCount_; }

    // The face name and key style bits, from the second form or from the font information.
    std::string_view name() const { return name_; }
    uint8_t styleBits() const { return styleBits_; }

    // The code table: one character code per glyph, in glyph order.
    bool hasCodes() const { return codes_ != nullptr; }
    uint32_t codeCount() const { return hasCodes() ? tableCount_ : 0; }
    uint16_t glyphCode(uint32_t glyph) const;
    // Binary search of the code table (ascending in second-form fonts); kNoGlyph when absent.
    uint16_t glyphIndexForCode(uint16_t code) const;
    // Where the code table starts, from the start of the offset table (second form).
    uint32_t codeTableOffset() const { return codeTableOffset_; }

    // Layout tables, second form with the layout flag only; values in EM units, zero without layout.
    bool hasLayout() const { return layout_ != nullptr; }
    uint16_t fontAscent() const;
    uint16_t fontDescent() const;
    uint16_t glyphAdvance(uint32_t glyph) const;

    // A reader at the glyph's fill and line bit counts that stops at the tag end; an empty reader
    // (already overrun) for an index at or beyond glyphCount().
    TagReader glyphShape(uint32_t glyph) const;

  private:
    uint32_t entry(const uint8_t* table, bool wide, uint32_t index) const;
    void openFirstForm(const Character& font);
    void openSecondForm(const Character& font);
    void checkShapes(uint32_t entries);

    const Character* character_ = nullptr;
    const uint8_t* offsets_ = nullptr;  // the offset table; glyph shapes are relative to it
    const uint8_t* end_ = nullptr;      // the tag end
    uint32_t shapeCount_ = 0;
    uint32_t tableCount_ = 0;  // the glyph count the code and advance tables are sized by
    bool wideOffsets_ = false;
    bool wideCodes_ = false;
    const uint8_t* codes_ = nullptr;
    uint32_t codeTableOffset_ = 0;
    const uint8_t* layout_ = nullptr;  // ascent, descent, leading, then the advances
    std::string_view name_;
    uint8_t styleBits_ = 0;
};

// The font a field with outlines draws with: the face is looked up as an export name, then in the
// font-name table under the style's key bits. Only a second-form font with layout qualifies; anything
// else gives a font that isFont() denies.
Font findFieldFont(const Dictionary& dictionary, std::string_view face, uint32_t style);

// An EM-unit value (advance, ascent, descent) at a text height in twips: v * |height| / 1024.
constexpr int32_t scaleFontUnits(int32_t value, int32_t height) {
    int64_t magnitude = height < 0 ? -int64_t{height} : height;
    return static_cast<int32_t>(value * magnitude / Font::kEmSquare);
}

}  // namespace brainmark
