#include "geometry/fixed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

constexpr Fixed deg(double d) {
    return static_cast<Fixed>(d * 65536.0);
}

double toDouble(Fixed f) {
    return f / 65536.0;
}

struct MulCase {
    Fixed a, b, expected;
};

TEST(FixedMul, RoundsHalfUpAndKeepsSign) {
    const MulCase cases[] = {
        {0x18000, 0x18000, 0x24000},  // 1.5 * 1.5
        {-1, 0x8000, 0},              // -0.5 rounds up to 0
        {1, 0x8000, 1},               // +0.5 rounds up to 1
        {-3, 0x8000, -1},             // -1.5 rounds up to -1
        {3, 0x8000, 2},               // 1.5 rounds up to 2
        {-1, 0x7FFF, 0},              // just above -0.5
        {-1, 0x8001, -1},             // just below -0.5
        {1, 0x7FFF, 0},               // just below 0.5
        {-0x10000, 0x10000, -0x10000},
        {INT32_MIN, kFixedOne, INT32_MIN},
        {INT32_MAX, kFixedOne, INT32_MAX},
        {0x7FFF0000, 0x10000, 0x7FFF0000},
    };
    for (const MulCase& c : cases) {
        EXPECT_EQ(fixedMul(c.a, c.b), c.expected) << c.a << " * " << c.b;
        EXPECT_EQ(fixedMul(c.b, c.a), c.expected) << c.b << " * " << c.a;
    }
}

struct RatioCase {
    int32_t a, b;
    int n;
    Fixed expected;
};

TEST(FixedRatio, RoundsOnMagnitudesAndSaturates) {
    const RatioCase cases[] = {
        {1, 3, 16, 0x5555},
        {2, 3, 16, 43691},
        {-1, 3, 16, -0x5555},
        {-2, 3, 16, -43691},  // rounding on the magnitude keeps it symmetric
        {2, -3, 16, -43691},
        {-2, -3, 16, 43691},
        {1, 0x20000, 16, 1},  // exactly half rounds up
        {-1, 0x20000, 16, -1},
        {1, 0x20001, 16, 0},  // just below half
        {5, 0, 16, INT32_MAX},
        {-5, 0, 16, INT32_MIN},
        {0, 0, 16, INT32_MAX},
        {0, -5, 16, 0},
        {0x7FFF, 1, 16, 0x7FFF0000},  // largest integer quotient that fits
        {0x8000, 1, 16, INT32_MAX},   // integer quotient 0x8000 saturates
        {-0x8000, 1, 16, INT32_MIN},
        {0x8000, -1, 16, INT32_MIN},
        {0x7FFFFFFF, 0x10000, 16, 0x7FFFFFFF},
        {0x7FFFFFFF, 0x10001, 16, 0x7FFF8000},
        {INT32_MIN, INT32_MIN, 16, kFixedOne},  // both magnitudes read as 0x7FFFFFFF
        {INT32_MIN, 0x10000, 16, -INT32_MAX},
        {INT32_MIN, 1, 16, INT32_MIN},
        // 31 - n integer bits may remain.
        {7, 2, 0, 4},
        {INT32_MAX, 1, 0, INT32_MAX},
        {INT32_MIN, 1, 0, -INT32_MAX},
        {0x7FF, 1, 20, 0x7FF00000},
        {0x800, 1, 20, INT32_MAX},
        {1, 1, 30, 0x40000000},
        {2, 1, 30, INT32_MAX},
        {-2, 1, 30, INT32_MIN},
        {1, 2, 31, 0x40000000},
        {1, 1, 31, INT32_MAX},
        {3, 4, 31, 0x60000000},
    };
    for (const RatioCase& c : cases) {
        EXPECT_EQ(fixedRatio(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " << " << c.n;
    }
    EXPECT_EQ(fixedDiv(1, 3), 0x5555);
    EXPECT_EQ(fixedDiv(0x8000, 1), INT32_MAX);
}

struct AngleCase {
    double degrees;
    Fixed sin, cos;
};

TEST(Trig, ExactAtQuadrantBoundariesAndFolds) {
    const AngleCase cases[] = {
        {0, 0, 0x10000},        {90, 0x10000, 0},       {180, 0, -0x10000},    {270, -0x10000, 0},
        {360, 0, 0x10000},      {450, 0x10000, 0},      {-90, -0x10000, 0},    {-180, 0, -0x10000},
        {-270, 0x10000, 0},     {-720, 0, 0x10000},     {30, 0x8000, 56756},   {150, 0x8000, -56756},
        {210, -0x8000, -56756}, {330, -0x8000, 56756},  {-30, -0x8000, 56756}, {60, 56756, 0x8000},
        {45, 46341, 46341},     {-135, -46341, -46341}, {32767, 7987, 65048},
    };
    for (const AngleCase& c : cases) {
        const Fixed angle = deg(c.degrees);
        EXPECT_EQ(sinDeg(angle), c.sin) << c.degrees;
        EXPECT_EQ(cosDeg(angle), c.cos) << c.degrees;
    }
}

TEST(Trig, OtherFractionBits) {
    EXPECT_EQ(sinDeg(90, 0, 16), 0x10000);
    EXPECT_EQ(sinDeg(30 << 8, 8, 8), 128);
    EXPECT_EQ(cosDeg(180 << 20, 20, 20), -(1 << 20));
    EXPECT_EQ(sinDeg(-(90 << 4), 4, 0), -1);
    EXPECT_EQ(sinDeg(deg(30), 16, 23), 1 << 22);
}

TEST(Trig, SweepMatchesReferenceAndIsSymmetric) {
    // An odd step visits many table fractions; the interpolation error stays below one output unit.
    for (int64_t a = -720 * 65536; a <= 720 * 65536; a += 24251) {
        const auto angle = static_cast<Fixed>(a);
        const double radians = toDouble(angle) * std::numbers::pi / 180.0;
        EXPECT_NEAR(sinDeg(angle), std::sin(radians) * 65536.0, 1.0) << a;
        EXPECT_NEAR(cosDeg(angle), std::cos(radians) * 65536.0, 1.0) << a;
        EXPECT_EQ(sinDeg(-angle), -sinDeg(angle)) << a;
        EXPECT_EQ(cosDeg(-angle), cosDeg(angle)) << a;
    }
}

TEST(Trig, ExtremeAnglesReduce) {
    // INT32_MIN and INT32_MAX as 16.16 are about +-32768 degrees.
    for (const Fixed angle : {INT32_MIN, INT32_MAX, INT32_MIN + 1}) {
        const double radians = toDouble(angle) * std::numbers::pi / 180.0;
        EXPECT_NEAR(sinDeg(angle), std::sin(radians) * 65536.0, 1.0);
        EXPECT_NEAR(cosDeg(angle), std::cos(radians) * 65536.0, 1.0);
    }
}

struct Atan2Case {
    int32_t y, x;
    Fixed expected;
};

TEST(Atan2, AxesDiagonalsAndQuadrantSigns) {
    const Atan2Case cases[] = {
        {1, 0, deg(90)},
        {-1, 0, deg(-90)},
        {0, 0, deg(90)},
        {0, 1, 0},
        {0, -1, deg(180)},
        {0, -5000, deg(180)},
        {1, 1, deg(45)},
        {-1, -1, deg(-135)},
        {1, -1, deg(135)},
        {-1, 1, deg(-45)},
        {7, 7, deg(45)},
        {INT32_MIN, INT32_MIN, deg(-135)},
        {INT32_MAX, INT32_MAX, deg(45)},
        {INT32_MIN, 0, deg(-90)},
    };
    for (const Atan2Case& c : cases)
        EXPECT_EQ(atan2Deg(c.y, c.x), c.expected) << c.y << ", " << c.x;
    EXPECT_EQ(atan2Deg(Point{-1, -1}), deg(-135));
    EXPECT_EQ(atan2Deg(1, 1, 8), 45 << 8);
    EXPECT_EQ(atan2Deg(-1, 1, 20), -(45 << 20));
}

// 0.001 degree in 16.16.
constexpr double kAtanTolerance = 0.001 * 65536.0;

void expectAtanNear(int32_t y, int32_t x) {
    const double reference =
        std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(atan2Deg(y, x), reference * 65536.0, kAtanTolerance) << y << ", " << x;
}

TEST(Atan2, ErrorBoundOverSweeps) {
    for (int32_t y = -24; y <= 24; ++y) {
        for (int32_t x = -24; x <= 24; ++x) {
            if (x != 0) expectAtanNear(y, x);
        }
    }
    for (const double radius : {100.0, 1.0e5, 2.0e9}) {
        for (int step = 0; step < 3600; ++step) {
            const double a = (step * 0.1 + 0.013) * std::numbers::pi / 180.0;
            expectAtanNear(static_cast<int32_t>(std::lround(radius * std::sin(a))),
                           static_cast<int32_t>(std::lround(radius * std::cos(a))));
        }
    }
    // Very steep and very flat vectors, where a ratio would saturate or vanish.
    for (const int32_t x : {1, -1, 3, -3, 1000, -1000}) {
        expectAtanNear(INT32_MAX, x);
        expectAtanNear(INT32_MIN, x);
        expectAtanNear(x, INT32_MAX);
        expectAtanNear(x, INT32_MIN + 1);
    }
}

// The CORDIC steps of atan2Deg written the plain way, one branch per step, with the same table: the
// fast form must give the same angle to the last bit, since stroke joins (and so pixels) follow it.
Fixed referenceAtan2(int32_t y, int32_t x) {
    if (x == 0) return y >= 0 ? deg(90) : deg(-90);
    const uint64_t ax = x < 0 ? 0 - static_cast<uint64_t>(int64_t{x}) : static_cast<uint64_t>(x);
    const uint64_t ay = y < 0 ? 0 - static_cast<uint64_t>(int64_t{y}) : static_cast<uint64_t>(y);
    int lift = 0;
    while (((ax > ay ? ax : ay) << lift) < (uint64_t{1} << 58))
        ++lift;
    auto cx = static_cast<int64_t>(ax << lift);
    auto cy = static_cast<int64_t>(ay << lift);
    int64_t angle = 0;
    for (int i = 0; i < 40 && cy != 0; ++i) {
        const int64_t sx = cx >> i;
        const int64_t sy = cy >> i;
        if (cy > 0) {
            cx += sy, cy -= sx, angle += kCordicAtanSteps[i];
        } else {
            cx -= sy, cy += sx, angle -= kCordicAtanSteps[i];
        }
    }
    if ((x < 0) != (y < 0) && y != 0) angle = -angle;
    if (x < 0) angle += (y >= 0 ? 180 : -180) * (int64_t{1} << 40);
    return static_cast<Fixed>((angle + (int64_t{1} << 23)) >> 24);
}

TEST(Atan2, MatchesThePlainCordicBitForBit) {
    for (int32_t y = -300; y <= 300; ++y) {
        for (int32_t x = -300; x <= 300; ++x)
            ASSERT_EQ(atan2Deg(y, x), referenceAtan2(y, x)) << y << ", " << x;
    }
    uint32_t state = 12345;
    for (int k = 0; k < 20000; ++k) {
        state = state * 1664525u + 1013904223u;
        const auto y = static_cast<int32_t>(state) >> (state % 31);
        state = state * 1664525u + 1013904223u;
        const auto x = static_cast<int32_t>(state) >> (state % 31);
        ASSERT_EQ(atan2Deg(y, x), referenceAtan2(y, x)) << y << ", " << x;
    }
    for (const int32_t v : {INT32_MIN, INT32_MIN + 1, INT32_MAX, 1 << 30, -(1 << 30), 0, 1, -1})
        for (const int32_t w : {INT32_MIN, INT32_MAX, 1, -1, 0, 12345})
            ASSERT_EQ(atan2Deg(v, w), referenceAtan2(v, w)) << v << ", " << w;
}

TEST(VectorLength, ExactCasesAndExtremes) {
    EXPECT_EQ(vectorLength({0, 0}), 0);
    EXPECT_EQ(vectorLength({3 << 16, 4 << 16}), 5 << 16);
    EXPECT_EQ(vectorLength({-4 << 16, 3 << 16}), 5 << 16);
    EXPECT_EQ(vectorLength({300, -400}), 500);
    EXPECT_EQ(vectorLength({-7, 0}), 7);
    EXPECT_EQ(vectorLength({0, -7}), 7);
    EXPECT_EQ(vectorLength({100, 100}), 141);  // last table entry, r = 1.0
    EXPECT_EQ(vectorLength({-100, 100}), 141);
    EXPECT_EQ(vectorLength({INT32_MAX, 0}), INT32_MAX);
    EXPECT_EQ(vectorLength({INT32_MIN, INT32_MAX}), INT32_MAX);  // the most negative magnitude
    EXPECT_EQ(vectorLength({1, INT32_MAX}), INT32_MAX);
    EXPECT_EQ(vectorLength({INT32_MIN, 0}), INT32_MAX);  // saturates instead of wrapping
    EXPECT_EQ(vectorLength({INT32_MAX, INT32_MAX}), INT32_MAX);
}

TEST(VectorLength, SweepWithinTableError) {
    for (int64_t wide = 1; wide < 2000000000; wide = wide * 3 + 7) {
        const auto x = static_cast<int32_t>(wide);
        for (int32_t y = 0; y <= x; y += x / 37 + 1) {
            const double reference =
                std::min(std::hypot(static_cast<double>(x), static_cast<double>(y)), 2147483647.0);
            EXPECT_NEAR(vectorLength({x, y}), reference, 1.0 + reference * 6.0e-5) << x << ", " << y;
        }
    }
}

TEST(FastDistance, OverestimatesWithinBound) {
    EXPECT_EQ(fastDistance({3, 4}), 6);
    EXPECT_EQ(fastDistance({-4, -3}), 6);
    EXPECT_EQ(fastDistance({10, 0}), 10);
    EXPECT_EQ(fastDistance({7, 7}), 11);  // 14 - (7 >> 1)
    EXPECT_EQ(fastDistance({1, 1}, {4, 5}), 6);
    EXPECT_EQ(fastDistance({4, 5}, {1, 1}), 6);
    EXPECT_EQ(fastDistance({INT32_MIN, 0}, {INT32_MAX, 0}), INT32_MAX);
}

TEST(NormalizeVector, ScalesToLengthOrLeavesDegenerateAlone) {
    EXPECT_EQ(normalizeVector({3000, 4000}, 100), (Point{60, 80}));
    EXPECT_EQ(normalizeVector({3, -4}, 500), (Point{300, -400}));
    EXPECT_EQ(normalizeVector({3000, 4000}, -500), (Point{-300, -400}));
    EXPECT_EQ(normalizeVector({0, 0}, 100), (Point{0, 0}));
    const Point p = normalizeVector({1, 1000}, 20);
    EXPECT_EQ(p, (Point{0, 20}));
}

TEST(PolarPoint, CardinalAndOffsetOrigin) {
    EXPECT_EQ(polarPoint(100, 0), (Point{100, 0}));
    EXPECT_EQ(polarPoint(100, deg(90)), (Point{0, 100}));
    EXPECT_EQ(polarPoint(100, deg(-90)), (Point{0, -100}));
    EXPECT_EQ(polarPoint(100, deg(180), {10, 20}), (Point{-90, 20}));
    EXPECT_EQ(polarPoint(200, deg(30)), (Point{173, 100}));
}

}  // namespace
}  // namespace brainmark
