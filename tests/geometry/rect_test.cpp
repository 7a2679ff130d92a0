#include "geometry/rect.h"

#include <gtest/gtest.h>

namespace brainmark {
namespace {

constexpr Rect kBox{0, 100, 0, 50};

TEST(Rect, ConstructionOrdersCorners) {
    EXPECT_EQ(rectFromPoints(5, -1, -2, 7), (Rect{-2, 5, -1, 7}));
    EXPECT_EQ(rectFromPoints(-2, 7, 5, -1), (Rect{-2, 5, -1, 7}));
    EXPECT_EQ(rectFromPoint({3, -4}), (Rect{3, 3, -4, -4}));
    Rect r = kBox;
    rectSetEmpty(r);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r, Rect::empty());
}

TEST(Rect, UnionTreatsEmptyAsNeutral) {
    const Rect other{-10, 20, 40, 60};
    EXPECT_EQ(rectUnion(Rect::empty(), kBox), kBox);
    EXPECT_EQ(rectUnion(kBox, Rect::empty()), kBox);
    EXPECT_TRUE(rectUnion(Rect::empty(), Rect::empty()).isEmpty());
    EXPECT_EQ(rectUnion(kBox, other), (Rect{-10, 100, 0, 60}));
}

struct IntersectCase {
    const char* name;
    Rect r1, r2, expected;
};

TEST(Rect, Intersect) {
    const IntersectCase cases[] = {
        {"overlap", kBox, {50, 200, 25, 75}, {50, 100, 25, 50}},
        {"shared edge", kBox, {100, 200, 0, 50}, {100, 100, 0, 50}},
        {"shared corner", kBox, {100, 200, 50, 70}, {100, 100, 50, 50}},
        {"contained", kBox, {10, 20, 10, 20}, {10, 20, 10, 20}},
        {"apart in x", kBox, {101, 200, 0, 50}, Rect::empty()},
        {"apart in y", kBox, {0, 100, 51, 70}, Rect::empty()},
        {"empty first", Rect::empty(), kBox, Rect::empty()},
        {"empty second", kBox, Rect::empty(), Rect::empty()},
    };
    for (const IntersectCase& c : cases) {
        EXPECT_EQ(rectIntersect(c.r1, c.r2), c.expected) << c.name;
        EXPECT_EQ(rectIntersect(c.r2, c.r1), c.expected) << c.name;
        // Touching counts as overlapping, exactly when the intersection is non-empty.
        EXPECT_EQ(rectsOverlap(c.r1, c.r2), !c.expected.isEmpty()) << c.name;
    }
}

TEST(Rect, IncludePointGrowsOnlyWhereNeeded) {
    Rect r;
    rectIncludePoint(r, {5, 6});
    EXPECT_EQ(r, (Rect{5, 5, 6, 6}));
    rectIncludePoint(r, {-1, 10});
    EXPECT_EQ(r, (Rect{-1, 5, 6, 10}));
    rectIncludePoint(r, {9, 2});
    EXPECT_EQ(r, (Rect{-1, 9, 2, 10}));
    rectIncludePoint(r, {0, 7});
    EXPECT_EQ(r, (Rect{-1, 9, 2, 10}));
}

TEST(Rect, ContainsPointIsInclusive) {
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0}, true},    {{100, 50}, true},  {{0, 50}, true},   {{100, 0}, true},  {{50, 25}, true},
        {{-1, 25}, false}, {{101, 25}, false}, {{50, -1}, false}, {{50, 51}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectContainsPoint(kBox, c.p), c.inside) << c.p.x << ", " << c.p.y;
    EXPECT_FALSE(rectContainsPoint(Rect::empty(), {INT32_MIN, INT32_MIN}));
}

TEST(Rect, NearlyEqual) {
    EXPECT_TRUE(rectsNearlyEqual(kBox, {2, 98, -2, 52}, 2));
    EXPECT_FALSE(rectsNearlyEqual(kBox, {2, 98, -2, 53}, 2));
    EXPECT_FALSE(rectsNearlyEqual(kBox, {0, 100, 0, 50}, -1));
    EXPECT_TRUE(rectsNearlyEqual(Rect::empty(), Rect::empty(), 0));
    EXPECT_FALSE(rectsNearlyEqual(Rect::empty(), kBox, INT32_MAX));
    EXPECT_FALSE(rectsNearlyEqual(kBox, Rect::empty(), INT32_MAX));
    EXPECT_FALSE(rectsNearlyEqual({INT32_MIN + 1, 0, 0, 0}, {INT32_MAX, 0, 0, 0}, INT32_MAX));
}

TEST(Rect, InsetAndOffset) {
    EXPECT_EQ(rectInset(kBox, 10), (Rect{10, 90, 10, 40}));
    EXPECT_EQ(rectInset(kBox, -10), (Rect{-10, 110, -10, 60}));
    EXPECT_EQ(rectInset(kBox, 25), (Rect{25, 75, 25, 25}));  // degenerate but not inverted
    EXPECT_TRUE(rectInset(kBox, 26).isEmpty());
    EXPECT_TRUE(rectInset(Rect::empty(), -10).isEmpty());
    // Growing past the coordinate range saturates instead of wrapping into an empty rectangle.
    EXPECT_EQ(rectInset({INT32_MIN + 5, INT32_MAX - 5, 0, 0}, -10),
              (Rect{INT32_MIN + 1, INT32_MAX, -10, 10}));

    EXPECT_EQ(rectOffset(kBox, -5, 7), (Rect{-5, 95, 7, 57}));
    EXPECT_TRUE(rectOffset(Rect::empty(), 5, 5).isEmpty());
    EXPECT_EQ(rectOffset(kBox, INT32_MIN, INT32_MAX),
              (Rect{INT32_MIN + 1, INT32_MIN + 100, INT32_MAX, INT32_MAX}));
}

TEST(Rect, CornersAndCentres) {
    // Odd negative sums check the centre rounds down, as an arithmetic shift does.
    const Rect r{-3, 0, -5, 0};
    const Point expected[] = {{-3, 0}, {0, 0},   {0, -5},  {-3, -5}, {-2, 0},
                              {0, -3}, {-2, -5}, {-3, -3}, {-2, -3}};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(rectCorner(r, k), expected[k]) << k;
    EXPECT_EQ(rectCorner(r, -1), (Point{-2, -3}));
    EXPECT_EQ(rectCorner({INT32_MAX - 1, INT32_MAX, 0, 0}, 8), (Point{INT32_MAX - 1, 0}));
}

TEST(Rect, DiagonalAndGap) {
    EXPECT_EQ(rectDiagonal({0, 300, 0, 400}), 500);
    EXPECT_EQ(rectDiagonal({7, 7, 9, 9}), 0);
    EXPECT_EQ(rectDiagonal(Rect::empty()), 0);

    struct Case {
        Rect other;
        int32_t gap;
    };
    const Case cases[] = {
        {{50, 60, 10, 20}, 0},      // overlapping
        {{100, 160, 50, 60}, 0},    // touching corner
        {{110, 160, 10, 20}, 10},   // to the right
        {{-30, -10, 10, 20}, 10},   // to the left
        {{10, 20, -90, -20}, 20},   // below
        {{130, 200, 90, 100}, 50},  // diagonal: (30, 40)
        {{-400, -300, -450, -400}, 500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rectGap(kBox, c.other), c.gap);
        EXPECT_EQ(rectGap(c.other, kBox), c.gap);
    }
    EXPECT_EQ(rectGap(kBox, Rect::empty()), INT32_MAX);
}

TEST(Rect, DeviceBox) {
    const Rect r{1, 2, 3, 4};
    EXPECT_EQ(rectToDeviceBox(r, true), (DeviceBox{1, 3, 2, 4}));
    EXPECT_EQ(rectToDeviceBox(r, false), (DeviceBox{1, 4, 2, 3}));
    EXPECT_EQ(rectToDeviceBox(Rect::empty(), true), (DeviceBox{0, 0, 0, 0}));
    EXPECT_EQ(rectToDeviceBox(Rect::empty(), false), (DeviceBox{0, 0, 0, 0}));
}

}  // namespace
}  // namespace brainmark
