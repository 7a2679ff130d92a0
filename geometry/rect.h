#pragma once

#include <cstdint>

#include "geometry/point.h"

namespace brainmark {

// Inclusive rectangle; empty when xmin holds kEmptyCoord (the other fields too, by convention).
struct Rect {
    static constexpr int32_t kEmptyCoord = INT32_MIN;

    int32_t xmin = kEmptyCoord;
    int32_t xmax = kEmptyCoord;
    int32_t ymin = kEmptyCoord;
    int32_t ymax = kEmptyCoord;

    static constexpr Rect empty() { return Rect{}; }
    constexpr bool isEmpty() const { return xmin == kEmptyCoord; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle as the window system wants it.
struct DeviceBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend bool operator==(const DeviceBox&, const DeviceBox&) = default;
};

// Operations that move or grow a rectangle saturate instead of wrapping, and never produce kEmptyCoord
// by accident: a bound must stay a bound.

constexpr void rectSetEmpty(Rect& r) {
    r = Rect::empty();
}

constexpr Rect rectFromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1};
}

constexpr Rect rectFromPoint(Point p) {
    return {p.x, p.x, p.y, p.y};
}

constexpr bool rectContainsPoint(const Rect& r, Point p) {
    return !r.isEmpty() && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

// Touching rectangles overlap.
constexpr bool rectsOverlap(const Rect& r1, const Rect& r2) {
    return !r1.isEmpty() && !r2.isEmpty() && r1.xmin <= r2.xmax && r2.xmin <= r1.xmax && r1.ymin <= r2.ymax &&
           r2.ymin <= r1.ymax;
}

constexpr void rectIncludePoint(Rect& r, Point p) {
    if (r.isEmpty()) {
        r = rectFromPoint(p);
        return;
    }
    if (p.x < r.xmin) {
        r.xmin = p.x;
    } else if (p.x > r.xmax) {
        r.xmax = p.x;
    }
    if (p.y < r.ymin) {
        r.ymin = p.y;
    } else if (p.y > r.ymax) {
        r.ymax = p.y;
    }
}

Rect rectUnion(const Rect& r1, const Rect& r2);

// Rectangles sharing only an edge give a degenerate, non-empty result.
Rect rectIntersect(const Rect& r1, const Rect& r2);

// Two empty rectangles are equal; an empty and a non-empty one never are.
bool rectsNearlyEqual(const Rect& r1, const Rect& r2, int32_t tolerance);

// Shrinks by amount on every side (a negative amount grows); an inverted result is empty.
Rect rectInset(const Rect& r, int32_t amount);

Rect rectOffset(const Rect& r, int32_t dx, int32_t dy);

// k: 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin), 4..7 the mid-points of the sides
// top, right, bottom, left in that order, anything else the centre.
Point rectCorner(const Rect& r, int k);

int32_t rectDiagonal(const Rect& r);

// Length of the gap vector between the rectangles (0 when they overlap); INT32_MAX when either is empty.
int32_t rectGap(const Rect& r1, const Rect& r2);

// y-down gives (xmin, ymin, xmax, ymax), otherwise (xmin, ymax, xmax, ymin); all zero when empty.
DeviceBox rectToDeviceBox(const Rect& r, bool yDown);

}  // namespace brainmark
