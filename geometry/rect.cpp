#include "geometry/rect.h"

#include "geometry/fixed.h"

namespace brainmark {

namespace {

// Clamp into the representable non-empty coordinate range.
constexpr int32_t clampCoord(int64_t v) {
    if (v <= Rect::kEmptyCoord) return Rect::kEmptyCoord + 1;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

constexpr int32_t clampSpan(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(v);
}

constexpr int64_t distance(int32_t a, int32_t b) {
    return a > b ? int64_t{a} - b : int64_t{b} - a;
}

constexpr int64_t gap(int32_t min1, int32_t max1, int32_t min2, int32_t max2) {
    if (max1 < min2) return int64_t{min2} - max1;
    if (max2 < min1) return int64_t{min1} - max2;
    return 0;
}

}  // namespace

Rect rectUnion(const Rect& r1, const Rect& r2) {
    if (r1.isEmpty()) return r2;
    if (r2.isEmpty()) return r1;
    return {r1.xmin < r2.xmin ? r1.xmin : r2.xmin, r1.xmax > r2.xmax ? r1.xmax : r2.xmax,
            r1.ymin < r2.ymin ? r1.ymin : r2.ymin, r1.ymax > r2.ymax ? r1.ymax : r2.ymax};
}

Rect rectIntersect(const Rect& r1, const Rect& r2) {
    if (r1.isEmpty() || r2.isEmpty()) return Rect::empty();
    const Rect r{r1.xmin > r2.xmin ? r1.xmin : r2.xmin, r1.xmax < r2.xmax ? r1.xmax : r2.xmax,
                 r1.ymin > r2.ymin ? r1.ymin : r2.ymin, r1.ymax < r2.ymax ? r1.ymax : r2.ymax};
    if (r.xmax < r.xmin || r.ymax < r.ymin) return Rect::empty();
    return r;
}

bool rectsNearlyEqual(const Rect& r1, const Rect& r2, int32_t tolerance) {
    if (r1.isEmpty() || r2.isEmpty()) return r1.isEmpty() && r2.isEmpty();
    return distance(r1.xmin, r2.xmin) <= tolerance && distance(r1.xmax, r2.xmax) <= tolerance &&
           distance(r1.ymin, r2.ymin) <= tolerance && distance(r1.ymax, r2.ymax) <= tolerance;
}

Rect rectInset(const Rect& r, int32_t amount) {
    if (r.isEmpty()) return r;
    const int64_t xmin = int64_t{r.xmin} + amount;
    const int64_t xmax = int64_t{r.xmax} - amount;
    const int64_t ymin = int64_t{r.ymin} + amount;
    const int64_t ymax = int64_t{r.ymax} - amount;
    if (xmax < xmin || ymax < ymin) return Rect::empty();
    return {clampCoord(xmin), clampCoord(xmax), clampCoord(ymin), clampCoord(ymax)};
}

Rect rectOffset(const Rect& r, int32_t dx, int32_t dy) {
    if (r.isEmpty()) return r;
    return {clampCoord(int64_t{r.xmin} + dx), clampCoord(int64_t{r.xmax} + dx),
            clampCoord(int64_t{r.ymin} + dy), clampCoord(int64_t{r.ymax} + dy)};
}

Point rectCorner(const Rect& r, int k) {
    const auto cx = static_cast<int32_t>((int64_t{r.xmin} + r.xmax) >> 1);
    const auto cy = static_cast<int32_t>((int64_t{r.ymin} + r.ymax) >> 1);
    switch (k) {
        case 0:
            return {r.xmin, r.ymax};
        case 1:
            return {r.xmax, r.ymax};
        case 2:
            return {r.xmax, r.ymin};
        case 3:
            return {r.xmin, r.ymin};
        case 4:
            return {cx, r.ymax};
        case 5:
            return {r.xmax, cy};
        case 6:
            return {cx, r.ymin};
        case 7:
            return {r.xmin, cy};
        default:
            return {cx, cy};
    }
}

int32_t rectDiagonal(const Rect& r) {
    return vectorLength({clampSpan(int64_t{r.xmax} - r.xmin), clampSpan(int64_t{r.ymax} - r.ymin)});
}

int32_t rectGap(const Rect& r1, const Rect& r2) {
    if (r1.isEmpty() || r2.isEmpty()) return INT32_MAX;
    return vectorLength({clampSpan(gap(r1.xmin, r1.xmax, r2.xmin, r2.xmax)),
                         clampSpan(gap(r1.ymin, r1.ymax, r2.ymin, r2.ymax))});
}

DeviceBox rectToDeviceBox(const Rect& r, bool yDown) {
    if (r.isEmpty()) return {};
    if (yDown) return {r.xmin, r.ymin, r.xmax, r.ymax};
    return {r.xmin, r.ymax, r.xmax, r.ymin};
}

}  // namespace brainmark
