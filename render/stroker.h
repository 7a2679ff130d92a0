#pragma once

#include <cstdint>

#include "geometry/fixed.h"
#include "geometry/point.h"
#include "render/curve.h"

namespace brainmark {

class EdgeBuilder;
struct FillStyle;

// Turns stroked paths into closed outlines of ordinary edges, filled with the non-zero winding rule
// in the line's style. Thick lines get rounded joins and caps made of quadratic arcs; lines one to
// three device units wide become pixel-aligned boxes so that hairlines stay crisp. In the vector
// printing mode the path itself is emitted, each edge carrying the line width.
//
// Coordinates are device sub-pixel units (already scaled by the supersample factor).
class Stroker {
  public:
    // The last centre point before any segment of a stroke.
    static constexpr Point kNoPoint = {INT32_MIN, INT32_MIN};
    // Sharp curves are halved at most this many times before offsetting.
    static constexpr int kMaxSharpDepth = 5;
    // Thin curves are halved at most this many times; a bound on a rule that can otherwise keep
    // splitting tiny curves whose legs lean different ways.
    static constexpr int kMaxThinDepth = 16;

    // supersample is the factor device units are scaled by (1, 2 or 4): it is both the minimum width
    // and what the snapping of axis-aligned lines works from.
    Stroker(EdgeBuilder& builder, int32_t supersample, bool vectorPrinting = false);

    void beginStroke(FillStyle* style, int32_t width);
    void addSegment(const Curve& curve);
    void endStroke();

    // The end of the last segment added since beginStroke, or kNoPoint; the caller starts a new
    // stroke when the next segment does not continue from here.
    Point lastPoint() const { return lastPoint_; }
    // The width in use after raising it to the minimum (0 in the vector printing mode).
    int32_t width() const { return width_; }

  private:
    void snap(Curve& curve) const;
    void thickSegment(const Curve& curve, int depth);
    void thinCurve(const Curve& curve, int depth);
    void thinPiece(const Curve& curve);
    // Joins the new piece to the path, or records it as the path's start, then records its end.
    void attach(Point left0, Point centre0, Point right0, Point left1, Point centre1, Point right1);
    // A rounded join or cap when stroking thick lines, a straight edge otherwise.
    void connect(Point a, Point b, Point centre);
    void roundJoin(Point a, Point b, Point centre);
    Fixed angleOf(Point v);
    void line(Point a, Point b);
    void edge(const Curve& curve);

    // A first-quadrant angle worked out for the magnitudes (ax, ay); ax is never 0 in a used slot.
    struct AngleMemo {
        uint32_t ax = 0;
        uint32_t ay = 0;
        int64_t angle = 0;
    };

    EdgeBuilder& builder_;
    FillStyle* style_ = nullptr;
    int32_t vectorWidth_ = 0;
    bool vectorPrinting_;
    int32_t minimumWidth_;
    bool rounded_ = false;
    int32_t width_ = 0;
    bool open_ = false;
    Point firstLeft_, firstCentre_, firstRight_;
    Point lastLeft_, lastCentre_, lastRight_;
    Point lastPoint_ = kNoPoint;
    AngleMemo angles_[4];
    int nextAngle_ = 0;
};

}  // namespace brainmark
