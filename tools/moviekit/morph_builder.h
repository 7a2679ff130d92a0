#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/color.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"
#include "tools/moviekit/byte_writer.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/shape_builder.h"

namespace brainmark {

struct MorphGradientEntry {
    GradientEntry start;
    GradientEntry end;
};

// Writes the body of a morph shape character (what follows its two bounds): the end-edges offset, the
// morph fill and line style tables, each style with its start and end, and the start and end shapes'
// records. The two shapes are drawn with ShapeBuilders that have no styles of their own: the style
// changes of `start` index the morph tables, and `end` repeats the start's edges, moved, usually
// without style changes. Colours are RGBA.
class MorphBuilder {
  public:
    // Each returns the 1-based index of the new style.
    int addSolidFill(RGBA startColor, RGBA endColor);
    // Every entry is written, however many there are (up to 255), so malformed gradients can be built.
    int addLinearGradient(const Matrix& startMatrix, const Matrix& endMatrix,
                          const std::vector<MorphGradientEntry>& entries);
    int addRadialGradient(const Matrix& startMatrix, const Matrix& endMatrix,
                          const std::vector<MorphGradientEntry>& entries);
    int addBitmapFill(uint16_t bitmapId, const Matrix& startMatrix, const Matrix& endMatrix,
                      uint8_t type = ShapeBuilder::kClippedBitmap);
    int addLineStyle(uint16_t startWidth, uint16_t endWidth, RGBA startColor, RGBA endColor);

    ShapeBuilder start;
    ShapeBuilder end;
    // Replaces the end-edges offset that body() works out (malformed morphs).
    std::optional<uint32_t> endOffset;

    ByteWriter body() const;
    // All points drawn by each shape, widened by half the widest line width at that end.
    Rect startBounds() const;
    Rect endBounds() const;

  private:
    int addGradient(uint8_t type, const Matrix& startMatrix, const Matrix& endMatrix,
                    const std::vector<MorphGradientEntry>& entries);

    ByteWriter fills_;
    ByteWriter lines_;
    uint32_t fillCount_ = 0;
    uint32_t lineCount_ = 0;
    uint16_t widestStart_ = 0;
    uint16_t widestEnd_ = 0;
};

// A morph shape definition tag (46) with the builder's bounds.
TagList& defineMorphShape(TagList& tags, uint16_t id, const MorphBuilder& morph);

}  // namespace brainmark
