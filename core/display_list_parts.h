#pragma once

// What the files of the display list share; nothing outside them includes this.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "format/character.h"
#include "geometry/pixel_box.h"
#include "geometry/rect.h"

namespace brainmark {

// An object's bounds (the Rect around its transformed corners) as the half-open box of sub-pixels the
// dirty region and the render area take them for: a fill reaches up to its far edges, not over them.
inline PixelBox boundsAsBox(const Rect& bounds) {
    return bounds.isEmpty() ? PixelBox{} : PixelBox{bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax};
}

// Clamped to the coordinates a Rect can hold without reading as empty.
inline int32_t saturateCoord(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
}

}  // namespace brainmark
