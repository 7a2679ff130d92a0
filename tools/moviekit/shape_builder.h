#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "geometry/color.h"
#include "geometry/matrix.h"
#include "geometry/point.h"
#include "geometry/rect.h"
#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {

struct GradientEntry {
    uint8_t ratio = 0;
    RGBA color = 0;
};

// Writes the body of a shape character (what follows its bounds): the style tables, the index bit
// counts and the bit-packed records. Coordinates are absolute twips within +-2^30 (a move-to's bit
// count is a 5-bit field); the builder keeps the pen and writes deltas with the fewest bits, so tests
// state shapes the way a reader sees them.
class ShapeBuilder {
  public:
    static constexpr uint8_t kLinearGradient = 0x10;
    static constexpr uint8_t kRadialGradient = 0x12;
    static constexpr uint8_t kTiledBitmap = 0x40;
    static constexpr uint8_t kClippedBitmap = 0x41;
    static constexpr uint8_t kTiledBitmapNoSmoothing = 0x42;
    static constexpr uint8_t kClippedBitmapNoSmoothing = 0x43;

    // The tag code of the shape form: 2, 22 or 32 (colours are RGBA in form 32, RGB otherwise).
    explicit ShapeBuilder(int code = 32);

    int code() const { return code_; }
    bool hasAlpha() const { return code_ == 32; }

    // Style tables. Each returns the 1-based index of the new style in the current table.
    int addSolidFill(RGBA color);
    // Every entry is written, however many there are (up to 255), so malformed gradients can be built.
    int addLinearGradient(const Matrix& matrix, const std::vector<GradientEntry>& entries);
    int addRadialGradient(const Matrix& matrix, const std::vector<GradientEntry>& entries);
    int addBitmapFill(uint16_t bitmapId, const Matrix& matrix, uint8_t type = kClippedBitmap);
    int addLineStyle(uint16_t widthTwips, RGBA color);

    // Drawing. A delta too wide for one edge record is split over several.
    ShapeBuilder& moveTo(int32_t x, int32_t y);
    ShapeBuilder& lineTo(int32_t x, int32_t y);
    ShapeBuilder& curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY);
    // Style changes share one record with adjacent move-tos and other style changes.
    ShapeBuilder& setFill0(uint32_t index);
    ShapeBuilder& setFill1(uint32_t index);
    ShapeBuilder& setLine(uint32_t index);
    // Starts a new table pair, written here as a new-styles record; later add* calls fill it and
    // their indices start at 1 again.
    ShapeBuilder& newStyles();

    // Closed paths with the current styles, each starting with a move-to.
    ShapeBuilder& rectangle(int32_t x, int32_t y, int32_t width, int32_t height);
    // Eight quadratic segments, starting and ending at (cx + r, cy).
    ShapeBuilder& circle(int32_t cx, int32_t cy, int32_t r);
    ShapeBuilder& polygon(std::span<const Point> points);
    ShapeBuilder& polygon(std::initializer_list<Point> points) {
        return polygon(std::span(points.begin(), points.size()));
    }

    // The style tables, bit counts, records and end record.
    ByteWriter body() const;
    // A glyph outline: fill bits 1, line bits 0 and the records; new-styles records are left out, as
    // glyphs have no style tables.
    ByteWriter glyphBody() const;
    // All points drawn, control points included, widened by half the widest line width; all zero when
    // nothing was drawn.
    Rect bounds() const;

  private:
    struct StyleTable {
        ByteWriter fills;
        ByteWriter lines;
        uint32_t fillCount = 0;
        uint32_t lineCount = 0;
        uint32_t highestFill = 0;  // the largest fill or line index the records name
        uint32_t highestLine = 0;
    };
    enum class Kind : uint8_t { Style, Straight, Curve };
    struct Record {
        Kind kind = Kind::Style;
        uint32_t flags = 0;                // style records: the flag bits of the fields present
        int32_t x = 0, y = 0;              // move-to target, or the edge deltas
        int32_t anchorX = 0, anchorY = 0;  // curves: the anchor relative to the control point
        uint32_t fill0 = 0, fill1 = 0, line = 0;
        size_t table = 0;  // new styles: the table written
    };

    int addGradient(uint8_t type, const Matrix& matrix, const std::vector<GradientEntry>& entries);
    Record& styleRecord(uint32_t flag);
    void include(int64_t x, int64_t y);
    void writeTables(ByteWriter& out, const StyleTable& table) const;
    void writeRecords(ByteWriter& out, bool glyph) const;

    int code_;
    std::vector<StyleTable> tables_;
    std::vector<Record> records_;
    int32_t penX_ = 0;
    int32_t penY_ = 0;
    Rect points_ = Rect::empty();
    uint32_t widestLine_ = 0;
};

// A shape definition tag of the builder's form, with its bounds.
TagList& defineShape(TagList& tags, uint16_t id, const ShapeBuilder& shape);

}  // namespace brainmark
