#include "render/stroker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "render/edge_builder.h"
#include "render/fill_style.h"
#include "support/block_pool.h"

namespace brainmark {
namespace {

double quadratic(double a, double c, double b, double t) {
    return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
}

double distanceToSegment(double px, double py, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((px - a.x) * dx + (py - a.y) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

double distanceToPolyline(double px, double py, const std::vector<Point>& points) {
    double best = 1e300;
    for (size_t i = 1; i < points.size(); ++i) {
        best = std::min(best, distanceToSegment(px, py, points[i - 1], points[i]));
    }
    return best;
}

double distanceToCurve(double px, double py, const Curve& c) {
    const auto at = [&](double t) {
        return std::hypot(px - quadratic(c.p0.x, c.control.x, c.p1.x, t),
                          py - quadratic(c.p0.y, c.control.y, c.p1.y, t));
    };
    constexpr int kSamples = 100;
    int nearest = 0;
    for (int i = 1; i <= kSamples; ++i) {
        if (at(double(i) / kSamples) < at(double(nearest) / kSamples)) nearest = i;
    }
    // Refine around the nearest sample; the distance is unimodal that close to it.
    double lo = std::max(0.0, (nearest - 1.0) / kSamples);
    double hi = std::min(1.0, (nearest + 1.0) / kSamples);
    for (int i = 0; i < 30; ++i) {
        const double a = lo + (hi - lo) / 3;
        const double b = hi - (hi - lo) / 3;
        (at(a) < at(b) ? hi : lo) = at(a) < at(b) ? b : a;
    }
    return at((lo + hi) / 2);
}

// Arc points are whole units: the control radius and the midpoints between arc parts each round by up
// to a unit, so round ends may fall short of the exact circle by about that much.
constexpr double kArcSlack = 1.5;

class StrokerTest : public ::testing::Test {
  protected:
    ~StrokerTest() override { releaseEdges(pool, list); }

    void strokeCurves(int32_t factor, int32_t width, const std::vector<Curve>& curves) {
        Stroker stroker(builder, factor);
        stroker.beginStroke(&style, width);
        for (const Curve& c : curves)
            stroker.addSegment(c);
        stroker.endStroke();
    }

    void strokePath(int32_t factor, int32_t width, const std::vector<Point>& points) {
        std::vector<Curve> curves;
        for (size_t i = 1; i < points.size(); ++i)
            curves.push_back(curveFromLine(points[i - 1], points[i]));
        strokeCurves(factor, width, curves);
    }

    std::vector<const Edge*> edges() const {
        std::vector<const Edge*> out;
        for (const Edge* e = list; e; e = e->next)
            out.push_back(e);
        return out;
    }

    // Edges whose control point lies off the chord: arc parts and offset curves. (The stored isLine
    // flag cannot tell: small arcs are flat enough to be drawn as lines.)
    int arcEdgeCount() const {
        int n = 0;
        for (const Edge* e = list; e; e = e->next) {
            n += std::hypot(e->cx - (e->x0 + e->x1) / 2.0, e->cy - (e->y0 + e->y1) / 2.0) > 1 ? 1 : 0;
        }
        return n;
    }

    // Sum of the directions of the edges that a ray from (x, y) towards +x crosses. Edges are monotonic
    // in y and own the rows [y0, y1).
    int winding(double x, double y) const {
        int w = 0;
        for (const Edge* e = list; e; e = e->next) {
            if (y < e->y0 || y >= e->y1) continue;
            double crossing;
            if (e->isLine) {
                crossing = e->x0 + (e->x1 - e->x0) * (y - e->y0) / (e->y1 - e->y0);
            } else {
                double lo = 0;
                double hi = 1;
                for (int i = 0; i < 60; ++i) {
                    const double mid = (lo + hi) / 2;
                    (quadratic(e->y0, e->cy, e->y1, mid) < y ? lo : hi) = mid;
                }
                crossing = quadratic(e->x0, e->cx, e->x1, lo);
            }
            if (crossing > x) w += e->direction;
        }
        return w;
    }

    bool covered(double x, double y) const { return winding(x, y) != 0; }

    // Every outline is closed: left of all edges, every row's crossings cancel. Also checks what each
    // stroke edge carries.
    void expectClosedOutline() const {
        ASSERT_EQ(builder.dropped(), 0);
        if (!list) return;
        int xmin = INT32_MAX;
        int ymin = INT32_MAX;
        int ymax = INT32_MIN;
        for (const Edge* e : edges()) {
            xmin = std::min({xmin, int{e->x0}, int{e->cx}, int{e->x1}});
            ymin = std::min(ymin, int{e->y0});
            ymax = std::max(ymax, int{e->y1});
            EXPECT_EQ(e->fillA, &style);
            EXPECT_EQ(e->fillB, nullptr);
            EXPECT_EQ(e->rule, EdgeRule::Winding);
            EXPECT_EQ(e->strokeWidth, 0);
        }
        for (double y = ymin - 1; y <= ymax + 1; y += 0.25) {
            ASSERT_EQ(winding(xmin - 10, y), 0) << "row " << y;
        }
    }

    struct Coverage {
        int insideWrong = 0;   // expected inside but winding 0
        int outsideWrong = 0;  // expected outside but covered
        int mixedSigns = 0;    // inside with a sign other than the first one seen
        int maxAbs = 0;
    };

    // Samples over [x0, x1) x [y0, y1) at the centres of cells of the given size: points nearer than
    // inner to the path must be covered, points farther than outer must not.
    Coverage compare(int x0, int x1, int y0, int y1, const std::function<double(double, double)>& distance,
                     double inner, double outer, double cell = 1) const {
        Coverage c;
        int sign = 0;
        for (double py = y0 + cell / 2; py < y1; py += cell) {
            for (double px = x0 + cell / 2; px < x1; px += cell) {
                const int w = winding(px, py);
                c.maxAbs = std::max(c.maxAbs, std::abs(w));
                if (w != 0) {
                    if (sign == 0) sign = w > 0 ? 1 : -1;
                    if ((w > 0 ? 1 : -1) != sign) ++c.mixedSigns;
                    if (distance(px, py) > outer) ++c.outsideWrong;
                } else if (inner > 0 && distance(px, py) < inner) {
                    ++c.insideWrong;
                }
            }
        }
        return c;
    }

    BlockPool pool{sizeof(Edge), 600, true};
    Edge* list = nullptr;
    EdgeBuilder builder{pool, list};
    FillStyle style;
};

TEST_F(StrokerTest, ThickLineGetsTwoSemicircularCaps) {
    strokePath(1, 40, {{0, 0}, {100, 0}});
    expectClosedOutline();
    // The long sides are horizontal and store nothing; each cap is 4 arc parts.
    EXPECT_EQ(edges().size(), 8u);
    EXPECT_EQ(arcEdgeCount(), 8);
    for (const Edge* e : edges())
        EXPECT_FALSE(e->isLine);

    const auto d = [](double x, double y) { return distanceToSegment(x, y, {0, 0}, {100, 0}); };
    const Coverage c = compare(-25, 125, -25, 25, d, 20 - kArcSlack, 20.8);
    EXPECT_EQ(c.insideWrong, 0);
    EXPECT_EQ(c.outsideWrong, 0);
    EXPECT_EQ(c.maxAbs, 1);
    // Round, not square: the corners of the bounding box stay empty.
    EXPECT_FALSE(covered(-17, -17));
    EXPECT_FALSE(covered(117, 17));
    EXPECT_TRUE(covered(-13, -13));
    EXPECT_TRUE(covered(113, 13));
}

TEST_F(StrokerTest, CollinearSegmentsJoinStraight) {
    struct Case {
        std::vector<Point> path;
    };
    const Case cases[] = {
        {{{0, 0}, {50, 0}, {100, 0}}},  {{{0, 0}, {20, 0}, {70, 0}, {100, 0}}}, {{{0, 0}, {0, 30}, {0, 100}}},
        {{{0, 0}, {30, 40}, {60, 80}}}, {{{60, 80}, {30, 40}, {0, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "path to " << k.path.back().x << "," << k.path.back().y);
        strokePath(1, 30, {k.path.front(), k.path.back()});
        const int single = arcEdgeCount();
        releaseEdges(pool, list);

        strokePath(1, 30, k.path);
        expectClosedOutline();
        EXPECT_EQ(arcEdgeCount(), single);
        const auto d = [&](double x, double y) { return distanceToPolyline(x, y, k.path); };
        const Coverage c = compare(-20, 120, -20, 120, d, 15 - kArcSlack, 15.8);
        EXPECT_EQ(c.insideWrong, 0);
        EXPECT_EQ(c.outsideWrong, 0);
        EXPECT_EQ(c.maxAbs, 1);  // no overlap at the joins
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, ClosedSquareGetsRoundedJoinsAndNoCaps) {
    // Both turning directions, so that each side of the outline is once the outer one.
    const std::vector<Point> squares[] = {
        {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}},
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}},
    };
    for (const std::vector<Point>& square : squares) {
        SCOPED_TRACE(testing::Message() << "second corner " << square[1].x << "," << square[1].y);
        strokePath(1, 30, square);
        expectClosedOutline();
        // Four 90-degree joins of 2 arc parts each; caps would add 8 more.
        EXPECT_EQ(arcEdgeCount(), 8);

        const auto d = [&](double x, double y) { return distanceToPolyline(x, y, square); };
        const Coverage c = compare(-20, 120, -20, 120, d, 15 - kArcSlack, 15.8);
        EXPECT_EQ(c.insideWrong, 0);
        EXPECT_EQ(c.outsideWrong, 0);
        EXPECT_EQ(c.mixedSigns, 0);
        // The inner sides cross at the corners and cover those small triangles twice.
        EXPECT_LE(c.maxAbs, 2);
        EXPECT_EQ(std::abs(winding(50, 5)), 1);
        EXPECT_EQ(std::abs(winding(95, 50)), 1);
        EXPECT_EQ(winding(50, 50), 0);  // the hole
        // Outer corners are rounded.
        for (const auto& [x, y] : {std::pair{-9, -9}, {109, -9}, {109, 109}, {-9, 109}}) {
            EXPECT_TRUE(covered(x, y)) << x << "," << y;
            EXPECT_FALSE(covered(x < 0 ? x - 3 : x + 3, y < 0 ? y - 3 : y + 3)) << x << "," << y;
        }
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, OpenTurnsGetRoundedJoinsOnTheOuterSide) {
    struct Case {
        std::vector<Point> path;
        int arcs;  // 8 for the caps, 2 for a 90-degree join
    };
    const Case cases[] = {
        {{{0, 0}, {100, 0}, {100, 100}}, 8 + 2},
        {{{0, 100}, {100, 100}, {100, 0}}, 8 + 2},
        {{{0, 20}, {100, 20}, {20, 80}}, -1},
        {{{0, 80}, {100, 80}, {20, 20}}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "path to " << k.path.back().x << "," << k.path.back().y);
        strokePath(1, 30, k.path);
        expectClosedOutline();
        if (k.arcs >= 0) {
            EXPECT_EQ(arcEdgeCount(), k.arcs);
        }
        const auto d = [&](double x, double y) { return distanceToPolyline(x, y, k.path); };
        const Coverage c = compare(-20, 120, -20, 120, d, 15 - kArcSlack, 15.8);
        EXPECT_EQ(c.insideWrong, 0);
        EXPECT_EQ(c.outsideWrong, 0);
        EXPECT_EQ(c.mixedSigns, 0);
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, SnapsLongAxisAlignedLines) {
    struct Case {
        int32_t factor;
        int32_t width;
        Point p0, p1;
        double centre;  // of the covered band across the line
    };
    const Case cases[] = {
        {4, 4, {41, 0}, {41, 100}, 42},  // one pixel: onto the centre of pixel 10
        {4, 4, {40, 0}, {40, 100}, 42},  {4, 4, {43, 0}, {43, 100}, 42},
        {4, 4, {44, 0}, {44, 100}, 46},  {4, 12, {41, 0}, {41, 100}, 42},  // three pixels
        {4, 8, {41, 0}, {41, 100}, 40},  // two pixels: onto a pixel boundary
        {4, 8, {42, 0}, {42, 100}, 44},  {4, 8, {41, 100}, {41, 0}, 40},
        {4, 16, {41, 0}, {41, 100}, 41},                                  // other widths stay
        {4, 4, {41, 0}, {41, 12}, 41},                                    // too short
        {4, 4, {41, 0}, {41, 13}, 42},   {4, 4, {0, 41}, {100, 41}, 42},  // horizontal
        {4, 8, {100, 41}, {0, 41}, 40},  {2, 6, {40, 0}, {40, 100}, 41},
        {2, 6, {41, 0}, {41, 100}, 41},  {2, 4, {41, 0}, {41, 100}, 42},
        {2, 4, {40, 0}, {40, 100}, 40},  {2, 4, {41, 0}, {41, 6}, 41},
        {2, 4, {41, 0}, {41, 7}, 42},    {2, 6, {0, 40}, {100, 40}, 41},
        {2, 8, {0, 41}, {100, 41}, 41},  {1, 4, {41, 0}, {41, 100}, 41},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << k.factor << " width " << k.width << " from " << k.p0.x
                                        << "," << k.p0.y << " to " << k.p1.x << "," << k.p1.y);
        strokePath(k.factor, k.width, {k.p0, k.p1});
        expectClosedOutline();
        const bool vertical = k.p0.x == k.p1.x;
        const double along = vertical ? (k.p0.y + k.p1.y) / 2.0 : (k.p0.x + k.p1.x) / 2.0;
        int first = INT32_MAX;
        int last = INT32_MIN;
        for (int v = 0; v < 100; ++v) {
            if (vertical ? covered(v + 0.5, along) : covered(along, v + 0.5)) {
                first = std::min(first, v);
                last = std::max(last, v);
            }
        }
        EXPECT_EQ(last - first + 1, k.width);
        EXPECT_EQ((first + last + 1) / 2.0, k.centre);
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, ThinLinesArePixelBoxes) {
    struct Case {
        int32_t factor;
        int32_t width;
        Point p0, p1;
        int first, last;  // rows (or columns) covered across the line
    };
    const Case cases[] = {
        {1, 0, {0, 10}, {50, 10}, 10, 10},  // a hairline is raised to one pixel
        {1, 1, {0, 10}, {50, 10}, 10, 10}, {1, 1, {50, 10}, {0, 10}, 10, 10},
        {1, 2, {0, 10}, {50, 10}, 9, 10},  {1, 3, {0, 10}, {50, 10}, 9, 11},
        {1, 3, {50, 10}, {0, 10}, 8, 10},  {2, 0, {0, 10}, {50, 10}, 9, 10},
        {2, 3, {0, 10}, {50, 10}, 9, 11},  {1, 1, {10, 0}, {10, 50}, 10, 10},
        {1, 2, {10, 50}, {10, 0}, 9, 10},  {1, 3, {10, 0}, {10, 50}, 9, 11},
        {1, 3, {10, 50}, {10, 0}, 8, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << k.factor << " width " << k.width << " from " << k.p0.x
                                        << "," << k.p0.y << " to " << k.p1.x << "," << k.p1.y);
        strokePath(k.factor, k.width, {k.p0, k.p1});
        expectClosedOutline();
        EXPECT_EQ(arcEdgeCount(), 0);
        const bool vertical = k.p0.x == k.p1.x;
        const auto at = [&](int along, int across) {
            return vertical ? covered(across + 0.5, along + 0.5) : covered(along + 0.5, across + 0.5);
        };
        // Exactly the box: the band across, and the segment's own extent along (no caps stick out).
        const int lo = std::min(vertical ? k.p0.y : k.p0.x, vertical ? k.p1.y : k.p1.x);
        const int hi = std::max(vertical ? k.p0.y : k.p0.x, vertical ? k.p1.y : k.p1.x);
        for (int along = lo - 3; along < hi + 3; ++along) {
            for (int across = 0; across < 20; ++across) {
                const bool inside = along >= lo && along < hi && across >= k.first && across <= k.last;
                ASSERT_EQ(at(along, across), inside) << "at " << along << " across " << across;
            }
        }
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, ThinPathsJoinStraight) {
    strokePath(1, 1, {{0, 0}, {10, 0}, {10, 10}});
    expectClosedOutline();
    for (int y = -3; y < 14; ++y) {
        for (int x = -3; x < 14; ++x) {
            const bool inside = (y == 0 && x >= 0 && x <= 10) || (x == 10 && y >= 0 && y < 10);
            ASSERT_EQ(covered(x + 0.5, y + 0.5), inside) << x << "," << y;
        }
    }
    releaseEdges(pool, list);

    // A closed thin square is a ring around an empty hole; width 2 covers c - 1 and c on every side.
    strokePath(1, 2, {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    expectClosedOutline();
    for (int along = 2; along < 18; ++along) {
        for (int across = -3; across < 24; ++across) {
            const bool inside = across == -1 || across == 0 || across == 19 || across == 20;
            ASSERT_EQ(covered(along + 0.5, across + 0.5), inside) << along << "," << across;
            ASSERT_EQ(covered(across + 0.5, along + 0.5), inside) << across << "," << along;
        }
    }
}

TEST_F(StrokerTest, ThinCurvesFollowTheCurve) {
    const Curve curves[] = {
        curveFromPoints({0, 0}, {100, 0}, {100, 100}),
        curveFromPoints({100, 100}, {100, 0}, {0, 0}),
        curveFromPoints({0, 50}, {50, -40}, {100, 50}),
        curveFromPoints({0, 0}, {90, 100}, {10, 100}),
    };
    for (int32_t width = 1; width <= 3; ++width) {
        for (const Curve& curve : curves) {
            SCOPED_TRACE(testing::Message()
                         << "width " << width << " control " << curve.control.x << "," << curve.control.y);
            strokeCurves(1, width, {curve});
            expectClosedOutline();
            // The boxes are only a pixel or so wide and slant, so sample finer than pixels. Halving in
            // whole units lets the pieces drift about a unit off the exact curve.
            const auto d = [&](double x, double y) { return distanceToCurve(x, y, curve); };
            const Coverage c = compare(-5, 105, -5, 105, d, 0, width / 2.0 + 2, 0.25);
            EXPECT_EQ(c.outsideWrong, 0);
            // No stretch of the curve is left without cover next to it.
            for (int i = 0; i <= 100; ++i) {
                const double t = i / 100.0;
                const double x = quadratic(curve.p0.x, curve.control.x, curve.p1.x, t);
                const double y = quadratic(curve.p0.y, curve.control.y, curve.p1.y, t);
                bool near = false;
                for (double dy = -1.25; dy <= 1.25 && !near; dy += 0.25) {
                    for (double dx = -1.25; dx <= 1.25 && !near; dx += 0.25) {
                        near = std::hypot(dx, dy) <= 1.25 && covered(x + dx, y + dy);
                    }
                }
                EXPECT_TRUE(near) << "t " << t;
            }
            releaseEdges(pool, list);
        }
    }
}

TEST_F(StrokerTest, ThickCurvesAreOffsetOnBothSides) {
    struct Case {
        Curve curve;
        double inner, outer;  // fractions of the half width
    };
    const Case cases[] = {
        {curveFromPoints({0, 0}, {100, 0}, {100, 100}), 0.9, 1.1},
        {curveFromPoints({0, 100}, {50, 40}, {100, 100}), 0.9, 1.1},
        // Sharp: split before offsetting, so the tip is still covered.
        {curveFromPoints({0, 0}, {50, 200}, {100, 0}), 0.8, 1.3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "control " << k.curve.control.x << "," << k.curve.control.y);
        strokeCurves(1, 20, {k.curve});
        expectClosedOutline();
        const auto d = [&](double x, double y) { return distanceToCurve(x, y, k.curve); };
        const Coverage c = compare(-15, 115, -15, 115, d, 10 * k.inner, 10 * k.outer);
        EXPECT_EQ(c.insideWrong, 0);
        EXPECT_EQ(c.outsideWrong, 0);
        EXPECT_EQ(c.mixedSigns, 0);
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, ZeroLengthSegmentsDrawNothing) {
    for (int32_t width : {1, 3, 20}) {
        strokeCurves(1, width, {curveFromLine({5, 5}, {5, 5}), curveFromPoints({5, 5}, {5, 5}, {5, 5})});
        EXPECT_EQ(list, nullptr) << "width " << width;
    }

    using Key = std::tuple<int, int, int, int, int, int, int>;
    const auto keys = [&] {
        std::vector<Key> out;
        for (const Edge* e : edges())
            out.emplace_back(e->x0, e->y0, e->cx, e->cy, e->x1, e->y1, e->direction);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int32_t width : {2, 20}) {
        strokePath(1, width, {{0, 0}, {50, 30}, {100, 0}});
        const std::vector<Key> plain = keys();
        releaseEdges(pool, list);
        strokePath(1, width, {{0, 0}, {50, 30}, {50, 30}, {100, 0}});
        EXPECT_EQ(keys(), plain) << "width " << width;
        releaseEdges(pool, list);
    }
}

TEST_F(StrokerTest, VectorPrintingEmitsThePathWithItsWidth) {
    Stroker stroker(builder, 4, true);
    stroker.beginStroke(&style, 37);
    stroker.addSegment(curveFromPoints({0, 0}, {30, 40}, {100, 100}));
    stroker.addSegment(curveFromLine({100, 100}, {0, 200}));
    stroker.endStroke();
    const std::vector<const Edge*> out = edges();
    ASSERT_EQ(out.size(), 2u);
    const Edge* line = out[0];
    const Edge* curve = out[1];
    EXPECT_EQ(std::tuple(curve->x0, curve->y0, curve->cx, curve->cy, curve->x1, curve->y1),
              std::tuple(0, 0, 30, 40, 100, 100));
    EXPECT_FALSE(curve->isLine);
    EXPECT_EQ(std::tuple(line->x0, line->y0, line->x1, line->y1), std::tuple(100, 100, 0, 200));
    EXPECT_TRUE(line->isLine);
    for (const Edge* e : out) {
        EXPECT_EQ(e->strokeWidth, 37);
        EXPECT_EQ(e->direction, 1);
        EXPECT_EQ(e->fillA, &style);
        EXPECT_EQ(e->fillB, nullptr);
        EXPECT_EQ(e->rule, EdgeRule::Winding);
    }
}

TEST_F(StrokerTest, BeginStrokeResetsThePath) {
    Stroker stroker(builder, 2);
    stroker.beginStroke(&style, 1);
    EXPECT_EQ(stroker.width(), 2);  // raised to one device pixel
    EXPECT_EQ(stroker.lastPoint(), Stroker::kNoPoint);
    stroker.addSegment(curveFromLine({0, 0}, {40, 0}));
    EXPECT_EQ(stroker.lastPoint(), (Point{40, 0}));
    // A stroke left open is forgotten by the next one: no join to its end, and its caps never come.
    stroker.beginStroke(&style, 20);
    EXPECT_EQ(stroker.lastPoint(), Stroker::kNoPoint);
    releaseEdges(pool, list);
    stroker.addSegment(curveFromLine({0, 60}, {100, 60}));
    stroker.endStroke();
    expectClosedOutline();
    EXPECT_EQ(arcEdgeCount(), 8);
    EXPECT_FALSE(covered(20, 0.5));
    EXPECT_TRUE(covered(20, 60.5));
}

}  // namespace
}  // namespace brainmark
