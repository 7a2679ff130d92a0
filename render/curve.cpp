#include "render/curve.h"

namespace brainmark {

namespace {

constexpr int kMaxCrossingDepth = 12;

// 2/3 in 16.16.
constexpr Fixed kTwoThirds = 43690;

constexpr int32_t midpoint(int32_t u, int32_t v) {
    return static_cast<int32_t>((int64_t{u} + v) >> 1);
}

constexpr Point midpoint(Point u, Point v) {
    return {midpoint(u.x, v.x), midpoint(u.y, v.y)};
}

// The chord's midpoint as used by the flatness measures: each end halved on its own.
constexpr Point halvedMidpoint(Point u, Point v) {
    return {wrapAdd(u.x >> 1, v.x >> 1), wrapAdd(u.y >> 1, v.y >> 1)};
}

constexpr Point lerp(Point u, Point v, Fixed t) {
    return {wrapAdd(u.x, fixedMul(t, wrapSub(v.x, u.x))), wrapAdd(u.y, fixedMul(t, wrapSub(v.y, u.y)))};
}

// base + f * (v - from), each component by fixedMul.
constexpr Point scaledFrom(Point base, Fixed f, Point v, Point from) {
    return {wrapAdd(base.x, fixedMul(f, wrapSub(v.x, from.x))),
            wrapAdd(base.y, fixedMul(f, wrapSub(v.y, from.y)))};
}

constexpr Point difference(Point u, Point v) {
    return {wrapSub(u.x, v.x), wrapSub(u.y, v.y)};
}

int crossings(const Curve& curve, Point p, int depth) {
    const Rect bounds = curveBounds(curve);
    if (bounds.xmax < p.x || p.y < bounds.ymin || p.y >= bounds.ymax) return 0;
    if (rectContainsPoint(bounds, p) && depth < kMaxCrossingDepth && rectDiagonal(bounds) > 4) {
        Curve first;
        Curve second;
        curveSplitHalf(curve, first, second);
        return crossings(first, p, depth + 1) + crossings(second, p, depth + 1);
    }
    const int32_t y0 = curve.p0.y;
    const int32_t y1 = curve.p1.y;
    if (y0 == y1) return 0;
    return p.y >= (y0 < y1 ? y0 : y1) && p.y < (y0 < y1 ? y1 : y0) ? 1 : 0;
}

}  // namespace

Rect curveBounds(const Curve& curve) {
    Rect r = rectFromPoints(curve.p0.x, curve.p0.y, curve.p1.x, curve.p1.y);
    if (!curve.isLine) rectIncludePoint(r, curve.control);
    return r;
}

int32_t curveFlatness(const Curve& curve) {
    if (curve.isLine) return 0;
    return fastDistance(curve.control, halvedMidpoint(curve.p0, curve.p1));
}

void curveSplitHalf(const Curve& curve, Curve& first, Curve& second) {
    const Point c0 = midpoint(curve.p0, curve.control);
    const Point c1 = midpoint(curve.control, curve.p1);
    const Point mid = midpoint(c0, c1);
    const Curve a{curve.p0, c0, mid, curve.isLine};
    const Curve b{mid, c1, curve.p1, curve.isLine};
    first = a;
    second = b;
}

void curveSplitAt(const Curve& curve, Fixed t, Curve& first, Curve& second) {
    const Point c0 = lerp(curve.p0, curve.control, t);
    const Point c1 = lerp(curve.control, curve.p1, t);
    const Point mid = lerp(c0, c1, t);
    const Curve a{curve.p0, c0, mid, curve.isLine};
    const Curve b{mid, c1, curve.p1, curve.isLine};
    first = a;
    second = b;
}

void curveReverse(Curve& curve) {
    const Point p0 = curve.p0;
    curve.p0 = curve.p1;
    curve.p1 = p0;
}

Curve curveReversed(const Curve& curve) {
    return {curve.p1, curve.control, curve.p0, curve.isLine};
}

int curveCrossings(const Curve& curve, Point p) {
    return crossings(curve, p, 0);
}

CubicControls curveToCubic(const Curve& curve) {
    return {scaledFrom(curve.p0, kTwoThirds, curve.control, curve.p0),
            scaledFrom(curve.p1, kTwoThirds, curve.control, curve.p1)};
}

bool curveIsSharp(const Curve& curve) {
    if (curve.isLine) return false;
    const int64_t h = fastDistance(curve.control, halvedMidpoint(curve.p0, curve.p1));
    return h > 6 && fastDistance(curve.p0, curve.p1) < 2 * h;
}

Curve curveOffset(const Curve& curve, Point q0, Point q1) {
    const int32_t from = vectorLength(difference(curve.p1, curve.p0));
    const Fixed r = from == 0 ? kFixedOne : fixedDiv(vectorLength(difference(q1, q0)), from);
    const Point control = fastDistance(curve.control, curve.p1) < fastDistance(curve.control, curve.p0)
                              ? scaledFrom(q0, r, curve.control, curve.p0)
                              : scaledFrom(q1, r, curve.control, curve.p1);
    return {q0, control, q1, curve.isLine};
}

}  // namespace brainmark
