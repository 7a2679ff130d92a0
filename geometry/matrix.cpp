#include "geometry/matrix.h"

#include <initializer_list>

namespace brainmark {

namespace {

constexpr uint32_t magnitude(int32_t v) {
    return v < 0 ? static_cast<uint32_t>(0) - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

constexpr int64_t distance(int32_t a, int32_t b) {
    return a > b ? int64_t{a} - b : int64_t{b} - a;
}

// (product >> shift) rounded by the last bit shifted out; shift > 0.
constexpr int64_t shiftRounded(int64_t product, int shift) {
    return (product >> shift) + ((product >> (shift - 1)) & 1);
}

// v * 2^k, or an arithmetic right shift by -k when k is negative.
constexpr int32_t scaleByPowerOfTwo(int32_t v, int k) {
    return k >= 0 ? static_cast<int32_t>(int64_t{v} * (int64_t{1} << k)) : v >> -k;
}

}  // namespace

Rect matrixTransformRect(const Matrix& m, const Rect& r) {
    if (r.isEmpty()) return r;
    Rect bounds;
    for (int k = 0; k < 4; ++k)
        rectIncludePoint(bounds, matrixTransformPoint(m, rectCorner(r, k)));
    return bounds;
}

int32_t matrixTransformWidth(const Matrix& m, int32_t width) {
    const int32_t w = fixedMul(vectorLength(matrixTransformVector(m, {width, width})), 46341);
    return width > 0 && w < 1 ? 1 : w;
}

Matrix matrixConcat(const Matrix& m1, const Matrix& m2) {
    if (m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0) {
        return {fixedMul(m1.a, m2.a),
                0,
                0,
                fixedMul(m1.d, m2.d),
                wrapAdd(fixedMul(m1.tx, m2.a), m2.tx),
                wrapAdd(fixedMul(m1.ty, m2.d), m2.ty)};
    }
    const auto sum = [](int64_t x, int64_t y, int64_t z = 0) { return static_cast<int32_t>(x + y + z); };
    return {sum(fixedMul(m1.a, m2.a), fixedMul(m1.b, m2.c)),
            sum(fixedMul(m1.a, m2.b), fixedMul(m1.b, m2.d)),
            sum(fixedMul(m1.c, m2.a), fixedMul(m1.d, m2.c)),
            sum(fixedMul(m1.c, m2.b), fixedMul(m1.d, m2.d)),
            sum(fixedMul(m1.tx, m2.a), fixedMul(m1.ty, m2.c), m2.tx),
            sum(fixedMul(m1.tx, m2.b), fixedMul(m1.ty, m2.d), m2.ty)};
}

void matrixConcat(const Matrix& first, const Matrix& second, Matrix& out) {
    out = matrixConcat(first, second);
}

Matrix matrixInvert(const Matrix& m) {
    Matrix inv;
    if (m.b == 0 && m.c == 0) {
        inv.a = fixedDiv(kFixedOne, m.a);
        inv.d = fixedDiv(kFixedOne, m.d);
        inv.tx = wrapNeg(fixedMul(inv.a, m.tx));
        inv.ty = wrapNeg(fixedMul(inv.d, m.ty));
        return inv;
    }

    // Normalise before forming the determinant so that its 64-bit products keep about 30 significant
    // bits whatever the scale of the matrix; the shift is then undone in the divisions below.
    uint32_t largest = magnitude(m.a);
    for (const Fixed term : {m.b, m.c, m.d}) {
        if (magnitude(term) > largest) largest = magnitude(term);
    }
    int e = 0;
    while (largest < 0x1000000) {
        largest <<= 6;
        e += 6;
    }
    while (largest < 0x20000000) {
        largest <<= 1;
        ++e;
    }
    int s = 2 * (16 - e);
    int32_t det;
    if (s > 0) {
        det = static_cast<int32_t>(shiftRounded(int64_t{m.a} * m.d, s) - shiftRounded(int64_t{m.b} * m.c, s));
    } else {
        det = static_cast<int32_t>(int64_t{m.a} * m.d - int64_t{m.b} * m.c);
        s = 0;
    }
    if (det == 0) return Matrix::identity();

    const int k = 16 - s;
    inv.a = fixedDiv(scaleByPowerOfTwo(m.d, k), det);
    inv.b = wrapNeg(fixedDiv(scaleByPowerOfTwo(m.b, k), det));
    inv.c = wrapNeg(fixedDiv(scaleByPowerOfTwo(m.c, k), det));
    inv.d = fixedDiv(scaleByPowerOfTwo(m.a, k), det);
    const Point t = matrixTransformVector(inv, {m.tx, m.ty});
    inv.tx = wrapNeg(t.x);
    inv.ty = wrapNeg(t.y);
    return inv;
}

bool matrixNearlyEqual(const Matrix& m1, const Matrix& m2, int32_t tolerance) {
    return distance(m1.a, m2.a) <= tolerance && distance(m1.b, m2.b) <= tolerance &&
           distance(m1.c, m2.c) <= tolerance && distance(m1.d, m2.d) <= tolerance &&
           distance(m1.tx, m2.tx) <= tolerance && distance(m1.ty, m2.ty) <= tolerance;
}

bool matrixIsAxisScale(const Matrix& m) {
    return magnitude(m.b) <= 16 && magnitude(m.c) <= 16 && m.a > 0 && m.d > 0;
}

}  // namespace brainmark
