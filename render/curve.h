#pragma once

#include <cstdint>

#include "geometry/fixed.h"
#include "geometry/point.h"
#include "geometry/rect.h"

namespace brainmark {

// Quadratic Bezier segment. A straight segment keeps its control point at the midpoint of its ends and
// sets isLine, so that every edge can be handled as a curve.
struct Curve {
    Point p0;
    Point control;
    Point p1;
    bool isLine = false;

    friend bool operator==(const Curve&, const Curve&) = default;
};

// The two control points of the equivalent cubic.
struct CubicControls {
    Point c1;
    Point c2;

    friend bool operator==(const CubicControls&, const CubicControls&) = default;
};

constexpr Curve curveFromPoints(Point p0, Point control, Point p1) {
    return {p0, control, p1, false};
}

constexpr Curve curveFromLine(Point p0, Point p1) {
    return {p0,
            {static_cast<int32_t>((int64_t{p0.x} + p1.x) >> 1),
             static_cast<int32_t>((int64_t{p0.y} + p1.y) >> 1)},
            p1,
            true};
}

// The end points, widened by the control point unless the curve is a line.
Rect curveBounds(const Curve& curve);

// How far the control point strays from the chord's midpoint; 0 for a line.
int32_t curveFlatness(const Curve& curve);

// De Casteljau at one half with truncating midpoints; both halves keep isLine. first or second may
// alias curve.
void curveSplitHalf(const Curve& curve, Curve& first, Curve& second);

// De Casteljau at t (0..1.0, 16.16); both halves keep isLine. first or second may alias curve.
void curveSplitAt(const Curve& curve, Fixed t, Curve& first, Curve& second);

void curveReverse(Curve& curve);
Curve curveReversed(const Curve& curve);

// Crossings of the ray from p towards +x, for the shape hit test. Precise near the curve, falls back
// to the chord once the piece is small or deep.
int curveCrossings(const Curve& curve, Point p);

CubicControls curveToCubic(const Curve& curve);

// A curve whose control point is far from its chord compared with the chord length; the stroker splits
// these before offsetting.
bool curveIsSharp(const Curve& curve);

// The curve from q0 to q1 with the shape of the given one, scaled by |q1 - q0| / |p1 - p0| and anchored
// at the end of its longer control leg.
Curve curveOffset(const Curve& curve, Point q0, Point q1);

}  // namespace brainmark
