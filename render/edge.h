#pragma once

#include <cstdint>

namespace brainmark {

struct FillStyle;

// How an edge changes the fills it bounds as the scan crosses it.
enum class EdgeRule : uint8_t {
    ToggleBoth = 0,  // fill A and fill B are each toggled
    ToggleA = 1,     // fill A is toggled
    Winding = 2,     // fill A's winding counter moves by the direction (non-zero rule)
};

// A device-space edge, monotonic in y (y0 <= y1), in sub-pixel units. Lists of edges are linked
// through `next`; the rasterizer buckets them by first row through `scanLink`.
struct Edge {
    Edge* next = nullptr;
    Edge* scanLink = nullptr;
    FillStyle* fillA = nullptr;
    FillStyle* fillB = nullptr;
    int16_t x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
    bool isLine = false;
    EdgeRule rule = EdgeRule::ToggleBoth;
    int8_t direction = 1;     // +1 drawn downward, -1 reversed to make y0 <= y1
    int16_t strokeWidth = 0;  // vector printing: the width of the path this edge stands for
};

}  // namespace brainmark
