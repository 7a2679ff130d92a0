#include "geometry/matrix.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

// 16.16 values of cos 30 and sin 30.
constexpr Fixed kCos30 = 56756;
constexpr Fixed kSin30 = 0x8000;

constexpr Matrix kRotate90{0, kFixedOne, -kFixedOne, 0, 0, 0};

TEST(Matrix, TransformPointAndVector) {
    EXPECT_EQ(matrixTransformPoint(matrixIdentity(), {-7, 9}), (Point{-7, 9}));
    EXPECT_EQ(matrixTransformPoint(kRotate90, {3, 5}), (Point{-5, 3}));
    const Matrix m{2 * kFixedOne, 0, 0, 3 * kFixedOne, 10, -20};
    EXPECT_EQ(matrixTransformPoint(m, {3, 5}), (Point{16, -5}));
    EXPECT_EQ(matrixTransformVector(m, {3, 5}), (Point{6, 15}));
    // Each product rounds half up on its own.
    const Matrix half{0x8000, 0x8000, 0x8000, 0x8000, 0, 0};
    EXPECT_EQ(matrixTransformPoint(half, {1, 1}), (Point{2, 2}));
    EXPECT_EQ(matrixTransformPoint(half, {-1, -1}), (Point{0, 0}));
    EXPECT_EQ(matrixTransformPoint(half, {-3, 1}), (Point{0, 0}));
    // Sums wrap instead of trapping.
    EXPECT_EQ(matrixTransformPoint({kFixedOne, 0, 0, kFixedOne, 1, 0}, {INT32_MAX, 0}),
              (Point{INT32_MIN, 0}));
}

TEST(Matrix, TransformRect) {
    EXPECT_TRUE(matrixTransformRect(kRotate90, Rect::empty()).isEmpty());
    EXPECT_EQ(matrixTransformRect(kRotate90, {0, 10, 0, 20}), (Rect{-20, 0, 0, 10}));
    const Matrix flip{-kFixedOne, 0, 0, 2 * kFixedOne, 100, 5};
    EXPECT_EQ(matrixTransformRect(flip, {0, 10, -1, 20}), (Rect{90, 100, 3, 45}));
}

TEST(Matrix, TransformWidth) {
    struct Case {
        Matrix m;
        int32_t width, expected;
    };
    const Case cases[] = {
        {matrixIdentity(), 0, 0},
        {matrixIdentity(), 20, 20},
        {matrixScale(2 * kFixedOne, 2 * kFixedOne), 100, 200},
        {matrixScale(65, 65), 1, 1},  // vanishes, raised to 1
        {matrixScale(65, 65), 0, 0},  // zero stays zero
        {matrixScale(65, 65), 1000, 1},
        {kRotate90, 40, 40},
        {matrixScale(kFixedOne, 0), 100, 71},  // (100, 0) / sqrt 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixTransformWidth(c.m, c.width), c.expected) << c.width;
}

TEST(Matrix, ConcatAppliesFirstThenSecond) {
    const Matrix translate{kFixedOne, 0, 0, kFixedOne, 10, 0};
    const Matrix scale = matrixScale(2 * kFixedOne, 3 * kFixedOne);
    EXPECT_EQ(matrixConcat(translate, scale), (Matrix{2 * kFixedOne, 0, 0, 3 * kFixedOne, 20, 0}));
    EXPECT_EQ(matrixConcat(scale, translate), (Matrix{2 * kFixedOne, 0, 0, 3 * kFixedOne, 10, 0}));

    // General case: exact integer terms, so the composite must agree with transforming twice.
    const Matrix first{kFixedOne, 2 * kFixedOne, -kFixedOne, 0, 5, -3};
    const Matrix second{0, -kFixedOne, 3 * kFixedOne, kFixedOne, 7, 11};
    const Matrix both = matrixConcat(first, second);
    for (const Point p : {Point{0, 0}, Point{1, 0}, Point{0, 1}, Point{-17, 23}}) {
        EXPECT_EQ(matrixTransformPoint(both, p),
                  matrixTransformPoint(second, matrixTransformPoint(first, p)));
    }
    EXPECT_NE(both, matrixConcat(second, first));
}

TEST(Matrix, ConcatIntoAliasedOutput) {
    const Matrix first{kCos30, kSin30, -kSin30, kCos30, 100, 200};
    const Matrix second{2 * kFixedOne, kFixedOne / 4, 0, kFixedOne / 2, -30, 40};
    const Matrix expected = matrixConcat(first, second);

    Matrix out = first;
    matrixConcat(out, second, out);
    EXPECT_EQ(out, expected);
    out = second;
    matrixConcat(first, out, out);
    EXPECT_EQ(out, expected);
    out = first;
    matrixConcat(out, out, out);
    EXPECT_EQ(out, matrixConcat(first, first));
}

TEST(Matrix, InvertExactCases) {
    struct Case {
        const char* name;
        Matrix m, expected;
    };
    const Case cases[] = {
        {"identity", matrixIdentity(), matrixIdentity()},
        {"diagonal", {2 * kFixedOne, 0, 0, 4 * kFixedOne, 100, -40}, {0x8000, 0, 0, 0x4000, -50, 10}},
        {"swap", {0, kFixedOne, kFixedOne, 0, 0, 0}, {0, kFixedOne, kFixedOne, 0, 0, 0}},
        {"rotate 90", {0, kFixedOne, -kFixedOne, 0, 5, 7}, {0, -kFixedOne, kFixedOne, 0, -7, 5}},
        {"singular", {kFixedOne, kFixedOne, kFixedOne, kFixedOne, 3, 4}, matrixIdentity()},
        {"singular tiny", {1, 2, 1, 2, 0, 0}, matrixIdentity()},
        // A zero scale keeps the saturated reciprocal rather than falling back to the identity.
        {"zero scale", {0, 0, 0, kFixedOne, 0, 9}, {INT32_MAX, 0, 0, kFixedOne, 0, -9}},
        {"negative zero scale", {-kFixedOne, 0, 0, 0, 8, 0}, {-kFixedOne, 0, 0, INT32_MAX, 8, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixInvert(c.m), c.expected) << c.name;
}

TEST(Matrix, InvertNormalisesTheDeterminant) {
    // Terms of 2^14 (no normalising shift, the determinant loses 32 bits) and of 2^-8 (shifted up so far
    // that the determinant is formed without any shift) must both invert exactly.
    const Matrix large{0x40000000, 0x40000000, 0, 0x40000000, 0, 0};
    EXPECT_EQ(matrixInvert(large), (Matrix{4, -4, 0, 4, 0, 0}));
    const Matrix small{0x100, 0x100, 0, 0x100, 0, 0};
    EXPECT_EQ(matrixInvert(small), (Matrix{0x1000000, -0x1000000, 0, 0x1000000, 0, 0}));
}

double largestTerm(const Matrix& m) {
    return std::max(
        {std::abs(m.a / 65536.0), std::abs(m.b / 65536.0), std::abs(m.c / 65536.0), std::abs(m.d / 65536.0)});
}

TEST(Matrix, InvertRoundTrips) {
    const Matrix cases[] = {
        {kCos30, kSin30, -kSin30, kCos30, 1000, -2000},
        {2 * kFixedOne, kFixedOne, kFixedOne, 2 * kFixedOne, 17, 19},
        {20 * kFixedOne, 3 * kFixedOne, -kFixedOne, 15 * kFixedOne, -12345, 678},
        {kFixedOne / 20, kFixedOne / 64, 0, kFixedOne / 20, 40, 40},
        {0x1000, 0x100, -0x200, 0x1800, 0, 0},
        {-3 * kFixedOne, kFixedOne / 2, kFixedOne / 3, -kFixedOne, 100, 100},
    };
    for (const Matrix& m : cases) {
        const Matrix inv = matrixInvert(m);
        // The inverse's terms are rounded to 2^-16, so the products are off by up to about half a unit
        // times the original terms.
        const auto termSlack = static_cast<int32_t>(64 + largestTerm(m));
        EXPECT_TRUE(matrixNearlyEqual(matrixConcat(m, inv), matrixIdentity(), termSlack)) << m.a;
        EXPECT_TRUE(matrixNearlyEqual(matrixConcat(inv, m), matrixIdentity(), termSlack)) << m.a;
        // A forward result rounded to a whole unit comes back magnified by the inverse's scale.
        for (const Point p : {Point{0, 0}, Point{1000, -500}, Point{-20000, 30000}}) {
            const Point q = matrixTransformPoint(inv, matrixTransformPoint(m, p));
            EXPECT_NEAR(q.x, p.x, 2 + largestTerm(inv) + std::abs(p.x) / 4000.0) << m.a;
            EXPECT_NEAR(q.y, p.y, 2 + largestTerm(inv) + std::abs(p.y) / 4000.0) << m.a;
        }
    }
}

TEST(Matrix, NearlyEqualAndAxisScale) {
    const Matrix m{kFixedOne, 3, -3, kFixedOne, 10, 10};
    EXPECT_TRUE(matrixNearlyEqual(m, {kFixedOne + 5, -2, 2, kFixedOne - 5, 5, 15}, 5));
    Matrix off = m;
    off.ty = 16;
    EXPECT_FALSE(matrixNearlyEqual(m, off, 5));
    off = m;
    off.c = INT32_MAX;
    EXPECT_FALSE(matrixNearlyEqual(m, off, INT32_MAX));

    struct Case {
        Matrix m;
        bool axis;
    };
    const Case cases[] = {
        {matrixIdentity(), true},
        {{kFixedOne, 16, -16, 2, 0, 0}, true},
        {{kFixedOne, 17, 0, kFixedOne, 0, 0}, false},
        {{kFixedOne, 0, -17, kFixedOne, 0, 0}, false},
        {{0, 0, 0, kFixedOne, 0, 0}, false},
        {{kFixedOne, 0, 0, -kFixedOne, 0, 0}, false},
        {{kFixedOne, INT32_MIN, 0, kFixedOne, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixIsAxisScale(c.m), c.axis) << c.m.b << " " << c.m.c;
}

}  // namespace
}  // namespace brainmark
