#pragma once

#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "render/shape_parser.h"

namespace brainmark {

class Dictionary;
class Rasterizer;
struct Character;
struct FillStyle;

// The flags byte of a text record; 0 ends the list.
struct TextRecordFlags {
    static constexpr uint8_t kHasXOffset = 0x01;
    static constexpr uint8_t kHasYOffset = 0x02;
    static constexpr uint8_t kHasColor = 0x04;
    static constexpr uint8_t kHasFont = 0x08;
};

// Builds the text character's glyphs under `device` (twips to device subpixels, factor included) into
// `out`: each colour record becomes a solid fill, numbered in order, and each glyph the outline of its
// font's glyph under the run's height at the pen. With `clipStyle` the text is built as a clipping mask
// instead: every glyph fills one clip layer, stored there (nullptr when none could be made). Hit tests
// go through hitTestShapeBuild like any shape's. What was built before an allocation failure stays.
void buildStaticText(RenderPools& pools, const Dictionary& dictionary, const Character& text,
                     const Matrix& device, const ColorTransform& transform, Rasterizer* raster, int factor,
                     ShapeBuild& out, FillStyle** clipStyle = nullptr);

}  // namespace brainmark
