#pragma once

#include "geometry/matrix.h"
#include "render/fill_style.h"
#include "render/lanes.h"

namespace brainmark {

class Rasterizer;

// Whether a rasterizer may smooth bitmap fills: only when it supersamples (factor above 1), and then
// at the best quality or for a level-0 movie of at most one frame, where speed does not matter.
bool bitmapSmoothingAllowed(int factor, bool bestQuality, int levelZeroFrameCount);

// A device-to-bitmap mapping that shows bitmap pixels one to one: |a| within 16/65536 of 1 and no
// rotation or skew. Such fills are never smoothed.
bool bitmapIsPlainCopy(const Matrix& deviceToBitmap);

// Prepares a bitmap fill whose image is decoded: the mapping from pixels (the device matrix maps
// twips to sub-pixels of the rasterizer's factor), the smoothing choice, the colour lookup tables
// and the painters. False when the fill cannot be drawn (no image, no lookup tables to be had): the
// caller shows the placeholder. Images of zero size, and the 1-, 2- and 4-bit formats, paint nothing.
bool prepareBitmapFill(FillStyle& style, Rasterizer& raster, const Matrix& deviceMatrix);
// Returns the lookup tables and lets go of the image.
void releaseBitmapFill(FillStyle& style);

// The prepared fill's colours at pixels [x0, x1) of a row, lookup tables applied; a pixel gets the
// same colour from a span as from sampleBitmapPixel.
void sampleBitmapSpan(const FillStyle& style, int row, int x0, int x1, Lanes* out);
Lanes sampleBitmapPixel(const FillStyle& style, int row, int x);

}  // namespace brainmark
