#include "render/stroker.h"

#include "geometry/fixed.h"
#include "render/edge_builder.h"

namespace brainmark {

namespace {

constexpr Fixed degrees(int32_t d) {
    return d * kFixedOne;
}

constexpr int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

constexpr Point offsetPoint(Point p, Point v) {
    return {wrapAdd(p.x, v.x), wrapAdd(p.y, v.y)};
}

constexpr Point minusPoint(Point p, Point v) {
    return {wrapSub(p.x, v.x), wrapSub(p.y, v.y)};
}

constexpr Point midpoint(Point u, Point v) {
    return {static_cast<int32_t>((int64_t{u.x} + v.x) >> 1), static_cast<int32_t>((int64_t{u.y} + v.y) >> 1)};
}

constexpr bool between(int32_t v, int32_t a, int32_t b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// True when the vector leans horizontal (ties count as horizontal).
constexpr bool leansHorizontal(int64_t dx, int64_t dy) {
    return magnitude(dx) >= magnitude(dy);
}

Curve shifted(const Curve& c, int32_t dx, int32_t dy) {
    const Point d{dx, dy};
    return {offsetPoint(c.p0, d), offsetPoint(c.control, d), offsetPoint(c.p1, d), c.isLine};
}

}  // namespace

Stroker::Stroker(EdgeBuilder& builder, int32_t supersample, bool vectorPrinting)
    : builder_(builder), vectorPrinting_(vectorPrinting), minimumWidth_(supersample < 1 ? 1 : supersample) {}

void Stroker::beginStroke(FillStyle* style, int32_t width) {
    style_ = style;
    if (vectorPrinting_) {
        vectorWidth_ = width;
        return;
    }
    open_ = false;
    width_ = width > minimumWidth_ ? width : minimumWidth_;
    rounded_ = width_ > 3;
    lastPoint_ = kNoPoint;
}

void Stroker::addSegment(const Curve& curve) {
    if (vectorPrinting_) {
        const int32_t w = vectorWidth_ < 0 ? 0 : (vectorWidth_ > INT16_MAX ? INT16_MAX : vectorWidth_);
        builder_.emit(curve, style_, nullptr, EdgeRule::Winding, static_cast<int16_t>(w));
        return;
    }
    lastPoint_ = curve.p1;
    if (curve.p0 == curve.control && curve.control == curve.p1) return;
    if (rounded_) {
        Curve c = curve;
        snap(c);
        thickSegment(c, 0);
    } else if (curve.isLine) {
        thinPiece(curve);
    } else {
        thinCurve(curve, 0);
    }
}

void Stroker::endStroke() {
    if (vectorPrinting_ || !open_) return;
    if (firstCentre_ == lastCentre_) {
        connect(firstLeft_, lastLeft_, lastCentre_);
        connect(lastRight_, firstRight_, lastCentre_);
    } else {
        connect(firstLeft_, firstRight_, firstCentre_);
        connect(lastRight_, lastLeft_, lastCentre_);
    }
    open_ = false;
}

// Long vertical and horizontal lines one or three pixels wide are centred on pixel centres, two pixels
// wide on pixel boundaries, so that their anti-aliased sides fall on whole pixels.
void Stroker::snap(Curve& c) const {
    int64_t threshold = 0;
    int32_t (*moved)(int32_t) = nullptr;
    if (minimumWidth_ == 4) {
        threshold = 12;
        if (width_ == 4 || width_ == 12) {
            moved = [](int32_t v) { return wrapAdd(v & ~3, 2); };
        } else if (width_ == 8) {
            moved = [](int32_t v) { return wrapAdd(v, 2) & ~3; };
        }
    } else if (minimumWidth_ == 2) {
        threshold = 6;
        if (width_ == 6) {
            moved = [](int32_t v) { return v | 1; };
        } else if (width_ == 4) {
            moved = [](int32_t v) { return wrapAdd(v, 1) & ~1; };
        }
    }
    if (!moved) return;
    if (c.p0.x == c.p1.x && c.control.x == c.p0.x && magnitude(int64_t{c.p1.y} - c.p0.y) > threshold) {
        c.p0.x = c.control.x = c.p1.x = moved(c.p0.x);
    } else if (c.p0.y == c.p1.y && c.control.y == c.p0.y && magnitude(int64_t{c.p1.x} - c.p0.x) > threshold) {
        c.p0.y = c.control.y = c.p1.y = moved(c.p0.y);
    }
}

void Stroker::thickSegment(const Curve& c, int depth) {
    if (curveIsSharp(c) && depth < kMaxSharpDepth) {
        Curve first;
        Curve second;
        curveSplitHalf(c, first, second);
        thickSegment(first, depth + 1);
        thickSegment(second, depth + 1);
        return;
    }
    const int32_t half = width_ / 2;
    const Point chordNormal{wrapSub(c.p1.y, c.p0.y), wrapSub(c.p0.x, c.p1.x)};
    const Point na = normalizeVector(
        c.control == c.p0 ? chordNormal : Point{wrapSub(c.control.y, c.p0.y), wrapSub(c.p0.x, c.control.x)},
        half);
    Point nb = na;
    if (!c.isLine) {
        nb = normalizeVector(c.control == c.p1
                                 ? chordNormal
                                 : Point{wrapSub(c.p1.y, c.control.y), wrapSub(c.control.x, c.p1.x)},
                             half);
    }
    const Point left0 = offsetPoint(c.p0, na);
    const Point left1 = offsetPoint(c.p1, nb);
    const Point right0 = minusPoint(c.p0, na);
    const Point right1 = minusPoint(c.p1, nb);
    if (c.isLine) {
        line(left1, left0);
        line(right0, right1);
    } else {
        edge(curveReversed(curveOffset(c, left0, left1)));
        edge(curveOffset(c, right0, right1));
    }
    attach(left0, c.p0, right0, left1, c.p1, right1);
}

// Halves the curve until each part is flat enough or leans one way throughout, so that it can be
// drawn as a box shifted along one axis.
void Stroker::thinCurve(const Curve& c, int depth) {
    const bool monotonic = between(c.control.x, c.p0.x, c.p1.x) && between(c.control.y, c.p0.y, c.p1.y);
    const bool sameLean = leansHorizontal(int64_t{c.control.x} - c.p0.x, int64_t{c.control.y} - c.p0.y) ==
                          leansHorizontal(int64_t{c.p1.x} - c.control.x, int64_t{c.p1.y} - c.control.y);
    if (depth < kMaxThinDepth && curveFlatness(c) > 2 && (!monotonic || !sameLean)) {
        Curve first;
        Curve second;
        curveSplitHalf(c, first, second);
        thinCurve(first, depth + 1);
        thinCurve(second, depth + 1);
        return;
    }
    thinPiece(c);
}

// The piece shifted along its minor axis by two offsets that depend on the width and, for width 3,
// on the direction, so that a line of odd width has one more row on a fixed side.
void Stroker::thinPiece(const Curve& c) {
    const int64_t dx = int64_t{c.p1.x} - c.p0.x;
    const int64_t dy = int64_t{c.p1.y} - c.p0.y;
    const bool horizontal = leansHorizontal(dx, dy);
    const int64_t major = horizontal ? dx : dy;
    int32_t low = 0;
    int32_t high = 0;
    if (major != 0) {
        const bool forward = major > 0;
        switch (width_) {
            case 1:
                low = 0, high = 1;
                break;
            case 2:
                low = -1, high = 1;
                break;
            default:
                low = forward ? -1 : -2, high = forward ? 2 : 1;
                break;
        }
    }
    // The left side lies along the normal (dy, -dx), as for thick segments: towards smaller y when
    // moving right, towards larger x when moving down.
    const bool leftIsLow = horizontal ? major > 0 : major < 0;
    const int32_t leftOffset = leftIsLow ? low : high;
    const int32_t rightOffset = leftIsLow ? high : low;
    const Curve left = horizontal ? shifted(c, 0, leftOffset) : shifted(c, leftOffset, 0);
    const Curve right = horizontal ? shifted(c, 0, rightOffset) : shifted(c, rightOffset, 0);
    edge(curveReversed(left));
    edge(right);
    attach(left.p0, c.p0, right.p0, left.p1, c.p1, right.p1);
}

void Stroker::attach(Point left0, Point centre0, Point right0, Point left1, Point centre1, Point right1) {
    if (open_) {
        connect(left0, lastLeft_, lastCentre_);
        connect(lastRight_, right0, lastCentre_);
    } else {
        firstLeft_ = left0;
        firstCentre_ = centre0;
        firstRight_ = right0;
        open_ = true;
    }
    lastLeft_ = left1;
    lastCentre_ = centre1;
    lastRight_ = right1;
}

void Stroker::connect(Point a, Point b, Point centre) {
    if (rounded_) {
        roundJoin(a, b, centre);
    } else {
        line(a, b);
    }
}

// An arc from a to b turning clockwise in angle (towards smaller angles) around the centre, in up to
// four quadratic parts. Turns of more than half a circle are the inner side of a join, which needs no
// arc; tiny turns are not worth one.
void Stroker::roundJoin(Point a, Point b, Point centre) {
    if (fastDistance(a, b) <= 4) {
        line(a, b);
        return;
    }
    int64_t alpha = angleOf(minusPoint(a, centre));
    const int64_t beta = angleOf(minusPoint(b, centre));
    constexpr int64_t turn = int64_t{degrees(360)};
    if (alpha < beta) alpha += (beta - alpha + turn - 1) / turn * turn;
    const int64_t sweep = alpha - beta;
    if (sweep <= degrees(1) || sweep > degrees(180)) {
        line(a, b);
        return;
    }
    const int64_t parts = (sweep + degrees(44)) / degrees(45);
    const auto step = static_cast<Fixed>(sweep / parts);
    const int32_t radius = fixedDiv(width_ / 2, cosDeg(-step / 2));
    Point controls[4];
    for (int64_t k = 0; k < parts; ++k) {
        controls[k] = polarPoint(radius, static_cast<Fixed>(alpha - step / 2 - k * step), centre);
    }
    Point from = a;
    for (int64_t k = 0; k < parts; ++k) {
        const Point to = k == parts - 1 ? b : midpoint(controls[k], controls[k + 1]);
        edge(curveFromPoints(from, controls[k], to));
        from = to;
    }
}

// atan2Deg(v). The two joins at one centre see each other's vectors negated, and a straight piece
// ends on the normal it starts with: such vectors share their first-quadrant angle, so the last few
// are kept and reused.
Fixed Stroker::angleOf(Point v) {
    if (v.x == 0) return atan2Unfold(0, v.y, v.x);
    const uint32_t ax = v.x < 0 ? 0u - static_cast<uint32_t>(v.x) : static_cast<uint32_t>(v.x);
    const uint32_t ay = v.y < 0 ? 0u - static_cast<uint32_t>(v.y) : static_cast<uint32_t>(v.y);
    for (const AngleMemo& m : angles_) {
        if (m.ax == ax && m.ay == ay) return atan2Unfold(m.angle, v.y, v.x);
    }
    AngleMemo& slot = angles_[nextAngle_];
    nextAngle_ = (nextAngle_ + 1) & 3;
    slot = AngleMemo{ax, ay, atan2FirstQuadrant(ay, ax)};
    return atan2Unfold(slot.angle, v.y, v.x);
}

void Stroker::line(Point a, Point b) {
    builder_.emitLine(a, b, style_, EdgeRule::Winding);
}

void Stroker::edge(const Curve& curve) {
    builder_.emit(curve, style_, nullptr, EdgeRule::Winding);
}

}  // namespace brainmark
