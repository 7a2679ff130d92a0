#pragma once

#include "geometry/matrix.h"
#include "render/fill_style.h"

namespace brainmark {

class Rasterizer;

// Prepares a style for the rasterizer it will be drawn by: chooses its painters and builds what they
// need (the solid pattern in the target's format, the gradient ramp and mapping). `deviceMatrix` is
// the object's matrix to sub-pixels. Does nothing for a style that is already prepared.
void prepareFillStyle(FillStyle& style, Rasterizer& raster, const Matrix& deviceMatrix);
// Returns the prepared tables to the rasterizer's pools.
void releaseFillStyle(FillStyle& style);

// A solid style of an opaque or premultiplied colour, ready to register (backgrounds, focus frames).
void makeSolidStyle(FillStyle& style, ColorChannels premultiplied);

}  // namespace brainmark
