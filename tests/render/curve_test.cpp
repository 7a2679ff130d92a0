#include "render/curve.h"

#include <gtest/gtest.h>

namespace brainmark {
namespace {

TEST(Curve, ConstructionAndBounds) {
    const Curve line = curveFromLine({-3, 4}, {0, -1});
    EXPECT_TRUE(line.isLine);
    EXPECT_EQ(line.control, (Point{-2, 1}));  // midpoints round down
    const Curve far = curveFromLine({INT32_MAX, INT32_MAX}, {INT32_MAX - 2, INT32_MAX});
    EXPECT_EQ(far.control, (Point{INT32_MAX - 1, INT32_MAX}));

    const Curve curve = curveFromPoints({0, 0}, {50, 100}, {100, -10});
    EXPECT_FALSE(curve.isLine);
    EXPECT_EQ(curveBounds(curve), (Rect{0, 100, -10, 100}));
    Curve flagged = curve;
    flagged.isLine = true;
    EXPECT_EQ(curveBounds(flagged), (Rect{0, 100, -10, 0}));
}

TEST(Curve, Flatness) {
    EXPECT_EQ(curveFlatness(curveFromLine({0, 0}, {100, 37})), 0);
    EXPECT_EQ(curveFlatness(curveFromPoints({0, 0}, {50, 0}, {100, 0})), 0);
    EXPECT_EQ(curveFlatness(curveFromPoints({0, 0}, {50, 10}, {100, 0})), 10);
    EXPECT_EQ(curveFlatness(curveFromPoints({0, 0}, {53, 14}, {100, 0})), 16);
    // Each end is halved on its own: (1 >> 1) + (3 >> 1) = 1, not (1 + 3) >> 1.
    EXPECT_EQ(curveFlatness(curveFromPoints({1, 0}, {2, 5}, {3, 0})), 6);
}

TEST(Curve, SplitHalf) {
    struct Case {
        Curve curve;
        Point c0, mid, c1;
    };
    const Case cases[] = {
        {curveFromPoints({0, 0}, {10, 20}, {20, 0}), {5, 10}, {10, 10}, {15, 10}},
        {curveFromPoints({0, 0}, {3, 3}, {7, -1}), {1, 1}, {3, 1}, {5, 1}},
        {curveFromPoints({-3, -3}, {0, 0}, {3, 3}), {-2, -2}, {-1, -1}, {1, 1}},
    };
    for (const Case& c : cases) {
        Curve first;
        Curve second;
        curveSplitHalf(c.curve, first, second);
        EXPECT_EQ(first, (Curve{c.curve.p0, c.c0, c.mid, false}));
        EXPECT_EQ(second, (Curve{c.mid, c.c1, c.curve.p1, false}));
    }
    const Curve line = curveFromLine({0, 0}, {8, 4});
    Curve first = line;
    Curve second;
    curveSplitHalf(first, first, second);  // output aliases the input
    EXPECT_EQ(first, (Curve{{0, 0}, {2, 1}, {4, 2}, true}));
    EXPECT_EQ(second, (Curve{{4, 2}, {6, 3}, {8, 4}, true}));
}

TEST(Curve, SplitAt) {
    const Curve curve = curveFromPoints({0, 0}, {400, 800}, {800, 0});
    Curve first;
    Curve second;
    curveSplitAt(curve, kFixedOne / 4, first, second);
    EXPECT_EQ(first, (Curve{{0, 0}, {100, 200}, {200, 300}, false}));
    EXPECT_EQ(second, (Curve{{200, 300}, {500, 600}, {800, 0}, false}));

    curveSplitAt(curve, 0, first, second);
    EXPECT_EQ(first, (Curve{{0, 0}, {0, 0}, {0, 0}, false}));
    EXPECT_EQ(second, curve);
    curveSplitAt(curve, kFixedOne, first, second);
    EXPECT_EQ(first, curve);
    EXPECT_EQ(second, (Curve{{800, 0}, {800, 0}, {800, 0}, false}));

    // Agrees with the halving split where no midpoint is odd; keeps the flag; may alias.
    Curve half1;
    Curve half2;
    curveSplitHalf(curve, half1, half2);
    Curve at = curve;
    curveSplitAt(at, kFixedOne / 2, at, second);
    EXPECT_EQ(at, half1);
    EXPECT_EQ(second, half2);
    // Interpolation rounds half up: 1/2 of -3 is -1.5, giving -1.
    curveSplitAt(curveFromLine({0, 0}, {-6, 0}), kFixedOne / 2, first, second);
    EXPECT_TRUE(first.isLine && second.isLine);
    EXPECT_EQ(first.control, (Point{-1, 0}));
}

TEST(Curve, Reverse) {
    Curve curve = curveFromPoints({1, 2}, {3, 4}, {5, 6});
    EXPECT_EQ(curveReversed(curve), (Curve{{5, 6}, {3, 4}, {1, 2}, false}));
    curveReverse(curve);
    EXPECT_EQ(curve, (Curve{{5, 6}, {3, 4}, {1, 2}, false}));
}

TEST(Curve, CrossingsOfSingleEdges) {
    struct Case {
        const char* name;
        Curve curve;
        Point p;
        int crossings;
    };
    const Curve dome = curveFromPoints({0, 0}, {50, 100}, {100, 0});  // apex at (50, 50)
    const Curve vertical = curveFromLine({10, 0}, {10, 100});
    const Case cases[] = {
        {"under the dome", dome, {50, 25}, 1},
        {"near its right leg", dome, {95, 5}, 1},
        {"left of its bounds: its flat chord", dome, {-10, 25}, 0},
        {"right of its bounds", dome, {120, 25}, 0},
        {"above the apex", dome, {50, 60}, 0},
        {"below", dome, {50, -1}, 0},
        {"line, bottom end counts", vertical, {0, 0}, 1},
        {"line, top end does not", vertical, {0, 100}, 0},
        {"line, middle", vertical, {-1000, 50}, 1},
        {"line, to its right", vertical, {11, 50}, 0},
        {"horizontal line", curveFromLine({0, 5}, {100, 5}), {-10, 5}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(curveCrossings(c.curve, c.p), c.crossings) << c.name;
}

TEST(Curve, CrossingsGiveParityOfClosedOutline) {
    // A rounded diamond through (+-1000, 0) and (0, +-1000); its sides bulge out to about 750 on the
    // diagonals.
    const Curve outline[] = {
        curveFromPoints({1000, 0}, {1000, 1000}, {0, 1000}),
        curveFromPoints({0, 1000}, {-1000, 1000}, {-1000, 0}),
        curveFromPoints({-1000, 0}, {-1000, -1000}, {0, -1000}),
        curveFromPoints({0, -1000}, {1000, -1000}, {1000, 0}),
    };
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0}, true},      {{700, 700}, true},  {{-700, -700}, true}, {{999, 1}, true},
        {{-990, -10}, true}, {{800, 800}, false}, {{-800, 790}, false}, {{1001, 1}, false},
        {{0, 1100}, false},  {{-2000, 0}, false}, {{0, -1001}, false},
    };
    for (const Case& c : cases) {
        int total = 0;
        for (const Curve& edge : outline)
            total += curveCrossings(edge, c.p);
        EXPECT_EQ(total % 2 == 1, c.inside) << c.p.x << ", " << c.p.y;
    }
}

TEST(Curve, CrossingsDepthIsBounded) {
    // Pieces of a curve this large are still far above the diagonal threshold after twelve halvings, so
    // the depth bound ends the recursion with chord counts.
    const Curve huge =
        curveFromPoints({INT32_MIN + 1, INT32_MIN + 1}, {INT32_MAX, 0}, {INT32_MIN + 1, INT32_MAX});
    EXPECT_EQ(curveCrossings(huge, {-(1 << 29), 0}), 1);
    EXPECT_EQ(curveCrossings(huge, {1 << 29, 0}), 0);
    const int onCurve = curveCrossings(huge, {0, 0});
    EXPECT_TRUE(onCurve == 0 || onCurve == 1) << onCurve;
}

TEST(Curve, ToCubic) {
    EXPECT_EQ(curveToCubic(curveFromPoints({0, 0}, {300, 300}, {600, 0})),
              (CubicControls{{200, 200}, {400, 200}}));
    // 2/3 of 1 and -1 rounds away from the end; 2/3 of 3 is just under 2 and rounds to 2.
    EXPECT_EQ(curveToCubic(curveFromPoints({0, 0}, {1, -1}, {3, 0})), (CubicControls{{1, -1}, {2, -1}}));
    EXPECT_EQ(curveToCubic(curveFromPoints({10, 10}, {13, 10}, {16, 10})),
              (CubicControls{{12, 10}, {14, 10}}));
}

TEST(Curve, IsSharp) {
    struct Case {
        int32_t chord, height;
        bool sharp;
    };
    // Chord from (0, 0) to (chord, 0), control at (chord / 2, height): h is the height.
    const Case cases[] = {
        {100, 7, false}, {12, 7, true}, {13, 7, true}, {14, 7, false}, {2, 6, false}, {0, 7, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(curveIsSharp(curveFromPoints({0, 0}, {c.chord / 2, c.height}, {c.chord, 0})), c.sharp)
            << c.chord << " " << c.height;
    }
    EXPECT_FALSE(curveIsSharp(Curve{{0, 0}, {0, 100}, {2, 0}, true}));
}

TEST(Curve, Offset) {
    const Curve curve = curveFromPoints({0, 0}, {100, 50}, {200, 0});
    EXPECT_EQ(curveOffset(curve, curve.p0, curve.p1), curve);
    EXPECT_EQ(curveOffset(curve, {5, 7}, {205, 7}), curveFromPoints({5, 7}, {105, 57}, {205, 7}));
    EXPECT_EQ(curveOffset(curve, {0, 0}, {400, 0}), curveFromPoints({0, 0}, {200, 100}, {400, 0}));

    // Turning the chord shows which end the control point is anchored to: the end of the longer leg.
    struct Case {
        Point control, expected;
    };
    const Case cases[] = {
        {{190, 10}, {190, 10}},    // leg to p0 longer: q0 + (c - p0)
        {{10, 10}, {-190, 210}},   // leg to p1 longer: q1 + (c - p1)
        {{100, 10}, {-100, 210}},  // equal legs: from q1
    };
    for (const Case& c : cases) {
        const Curve offset = curveOffset(curveFromPoints({0, 0}, c.control, {200, 0}), {0, 0}, {0, 200});
        EXPECT_EQ(offset, curveFromPoints({0, 0}, c.expected, {0, 200})) << c.control.x;
    }

    // A degenerate source keeps the scale at 1.0 and the flag is carried over.
    const Curve dot{{3, 3}, {3, 3}, {3, 3}, true};
    EXPECT_EQ(curveOffset(dot, {10, 0}, {20, 0}), (Curve{{10, 0}, {20, 0}, {20, 0}, true}));
}

}  // namespace
}  // namespace brainmark
