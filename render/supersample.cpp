#include "render/supersample.h"

namespace brainmark {

namespace {

constexpr int32_t validFactor(int factor) {
    return factor == 2 || factor == 4 ? factor : 1;
}

constexpr int32_t clampCoord(int64_t v) {
    if (v <= Rect::kEmptyCoord) return Rect::kEmptyCoord + 1;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

Matrix supersamplePixelMatrix(const Matrix& device, int factor) {
    const int32_t f = validFactor(factor);
    if (f == 1) return device;
    return matrixConcat(device, matrixScale(kFixedOne / f, kFixedOne / f));
}

Rect supersampleScale(const Rect& r, int factor) {
    if (r.isEmpty()) return r;
    const int64_t f = validFactor(factor);
    return {clampCoord(r.xmin * f), clampCoord(r.xmax * f), clampCoord(r.ymin * f), clampCoord(r.ymax * f)};
}

Point supersampleScale(Point p, int factor) {
    const int64_t f = validFactor(factor);
    return {static_cast<int32_t>(p.x * f), static_cast<int32_t>(p.y * f)};
}

Rect supersampleUnscale(const Rect& r, int factor) {
    if (r.isEmpty()) return r;
    const int32_t f = validFactor(factor);
    return {r.xmin / f, r.xmax / f, r.ymin / f, r.ymax / f};
}

Point supersampleUnscale(Point p, int factor) {
    const int32_t f = validFactor(factor);
    return {p.x / f, p.y / f};
}

}  // namespace brainmark
