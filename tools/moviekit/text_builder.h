#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/color.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"
#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

struct TextGlyph {
    uint32_t index = 0;
    int32_t advance = 0;
};

// Writes the body of a static text character (what follows its bounds): the text matrix, the bit
// widths and the text records. Font, colour and pen offsets set with the calls below go into the next
// record, which glyphs() closes; records always carry the record-kind bit 0x80, so one that changes
// nothing is not read as the end of the list.
class TextBuilder {
  public:
    // The tag code of the text form: 11 (RGB colours) or 33 (RGBA).
    explicit TextBuilder(int code = 11) : code_(code) {}

    int code() const { return code_; }
    bool hasAlpha() const { return code_ == 33; }

    Matrix matrix;
    // Bit widths of glyph indexes and advances; by default the fewest that hold every entry.
    std::optional<int> glyphBits;
    std::optional<int> advanceBits;

    TextBuilder& font(uint16_t id, uint16_t height);
    TextBuilder& color(RGBA color);
    TextBuilder& x(int16_t offset);
    TextBuilder& y(int16_t offset);
    // Closes the record; more than 255 glyphs continue in further records.
    TextBuilder& glyphs(const std::vector<TextGlyph>& entries);

    ByteWriter body() const;

  private:
    struct Record {
        std::optional<uint16_t> fontId;
        uint16_t height = 0;
        std::optional<RGBA> color;
        std::optional<int16_t> x;
        std::optional<int16_t> y;
        std::vector<TextGlyph> glyphs;
    };

    int code_;
    Record pending_;
    std::vector<Record> records_;
};

// A static text tag of the builder's form.
TagList& defineText(TagList& tags, uint16_t id, const Rect& bounds, const TextBuilder& text);

}  // namespace brainmark
