#pragma once

#include <cstdint>

#include "geometry/fixed.h"
#include "geometry/point.h"
#include "geometry/rect.h"

namespace brainmark {

// Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct Matrix {
    Fixed a = kFixedOne;
    Fixed b = 0;
    Fixed c = 0;
    Fixed d = kFixedOne;
    int32_t tx = 0;
    int32_t ty = 0;

    static constexpr Matrix identity() { return Matrix{}; }

    friend bool operator==(const Matrix&, const Matrix&) = default;
};

constexpr Matrix matrixIdentity() {
    return Matrix::identity();
}

constexpr Matrix matrixScale(Fixed sx, Fixed sy) {
    return {sx, 0, 0, sy, 0, 0};
}

// Each product by fixedMul; the sums wrap as 32-bit values. Zero cross terms are skipped, which
// gives the same result faster for the common axis-aligned case.
constexpr Point matrixTransformVector(const Matrix& m, Point v) {
    int64_t x = fixedMul(m.a, v.x);
    int64_t y = fixedMul(m.d, v.y);
    if (m.c != 0) x += fixedMul(m.c, v.y);
    if (m.b != 0) y += fixedMul(m.b, v.x);
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

constexpr Point matrixTransformPoint(const Matrix& m, Point p) {
    const Point v = matrixTransformVector(m, p);
    return {wrapAdd(v.x, m.tx), wrapAdd(v.y, m.ty)};
}

// Bounds of the four transformed corners; empty stays empty.
Rect matrixTransformRect(const Matrix& m, const Rect& r);

// A line width under m: the length of (w, w) transformed, divided by sqrt(2). A positive width never
// vanishes: it is at least 1.
int32_t matrixTransformWidth(const Matrix& m, int32_t width);

// The matrix applying first, then second. The out-parameter form may alias either input.
Matrix matrixConcat(const Matrix& first, const Matrix& second);
void matrixConcat(const Matrix& first, const Matrix& second, Matrix& out);

// A singular general matrix inverts to the identity; a diagonal one with a zero scale keeps the
// saturated reciprocal.
Matrix matrixInvert(const Matrix& m);

bool matrixNearlyEqual(const Matrix& m1, const Matrix& m2, int32_t tolerance);

// No rotation or skew beyond 16/65536, and both scales positive.
bool matrixIsAxisScale(const Matrix& m);

}  // namespace brainmark
