#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {

// Writes fonts from glyph outlines in both forms, with the font-information tag for the first form.
// Outlines are drawn in an EM square of 1024 units with the baseline at y = 0 (ink above it has
// negative y) and fill style 1; their style tables are left out.
class FontBuilder {
  public:
    std::string name = "Sans";
    bool bold = false;
    bool italic = false;
    bool japanese = false;
    // Codes are written as u16 when this is set or a code is above 255; offsets of the second form
    // as u32 when this is set or one does not fit in 16 bits.
    bool wideCodes = false;
    bool wideOffsets = false;
    // Second form: ascent, descent, leading and an advance per glyph.
    bool layout = true;
    uint16_t ascent = 800;
    uint16_t descent = 224;
    int16_t leading = 0;

    // Adds a glyph and returns its index. Second-form code tables are searched as sorted, so add
    // glyphs in ascending code order.
    uint16_t addGlyph(const ShapeBuilder& outline, uint16_t code = 0, uint16_t advance = 0);
    size_t glyphCount() const { return glyphs_.size(); }

    bool writesWideCodes() const;
    bool writesWideOffsets() const;
    // The font-information flag byte and the second form's two flag bytes (flags low).
    uint8_t infoFlags() const;
    uint16_t font2Flags() const;

    // The bodies after the fields TagList writes itself, for tests that cut or patch them: the first
    // form's offsets and shapes, the information tag's codes, and the second form's tables after the
    // glyph count.
    ByteWriter font1Body() const;
    ByteWriter infoCodes() const;
    ByteWriter font2Body() const;

    TagList& defineFont(TagList& tags, uint16_t id) const;
    TagList& defineFontInfo(TagList& tags, uint16_t id) const;
    TagList& defineFont2(TagList& tags, uint16_t id) const;

  private:
    struct Glyph {
        ByteWriter shape;
        uint16_t code;
        uint16_t advance;
    };
    void writeCodes(ByteWriter& out) const;

    std::vector<Glyph> glyphs_;
};

// A glyph outline: a filled rectangle of the EM square.
ShapeBuilder glyphRectangle(int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace brainmark
