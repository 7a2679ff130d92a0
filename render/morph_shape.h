#pragma once

#include <cstdint>

#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"
#include "render/shape_parser.h"

namespace brainmark {

class Dictionary;
class Rasterizer;
struct Character;
struct FillStyle;

// Builds the morph shape character (tag 46; its data starts at the end-edges offset, bounds are the
// start bounds, morph.endBounds the end bounds) at `ratio` (0..65535, a fraction of 65536) under the
// device matrix (twips to device subpixels, the supersample factor included) into `out`. Styles,
// points, widths and colours are blended as they are read, so the result is an ordinary build. With
// `asMask` every fill becomes one clip layer and *clipStyle receives it (nullptr otherwise). What was
// built before an allocation failure stays in `out`.
void buildMorphShape(RenderPools& pools, const Dictionary* dictionary, const Character& morph, uint16_t ratio,
                     const Matrix& device, const ColorTransform& transform, Rasterizer* raster, int factor,
                     bool asMask, ShapeBuild& out, FillStyle** clipStyle = nullptr);

// The bounds (twips) at a ratio, interpolated field by field between the start and end bounds; the
// start bounds when the end bounds are empty.
Rect morphBounds(const Character& morph, uint16_t ratio);

}  // namespace brainmark
