#pragma once

#include "geometry/matrix.h"
#include "geometry/point.h"
#include "geometry/rect.h"

namespace brainmark {

// The rasterizer works in sub-pixels, factor 1, 2 or 4 per pixel and axis. Other factors are taken as 1.

// The device matrix (twips to sub-pixels) turned into one that maps to whole pixels.
Matrix supersamplePixelMatrix(const Matrix& device, int factor);

// Multiply by the factor. Rect fields saturate and an empty Rect stays empty; Point fields wrap.
Rect supersampleScale(const Rect& r, int factor);
Point supersampleScale(Point p, int factor);

// Divide by the factor, truncating towards zero; an empty Rect stays empty.
Rect supersampleUnscale(const Rect& r, int factor);
Point supersampleUnscale(Point p, int factor);

}  // namespace brainmark
