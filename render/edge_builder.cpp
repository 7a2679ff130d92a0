#include "render/edge_builder.h"

#include "geometry/fixed.h"
#include "geometry/rect.h"
#include "support/block_pool.h"

namespace brainmark {

namespace {
// Edges wholly beyond this (in y) cannot show on any frame buffer and are dropped when clipping.
constexpr int32_t kVisibleLimit = 16000;
// A control point at most this far beyond an end is moved onto it rather than splitting the curve.
constexpr int32_t kControlSlack = 2;
constexpr int32_t kMaxEdgeHeight = 256;

bool outOfRange(const Rect& b) {
    constexpr int32_t limit = EdgeBuilder::kClipLimit;
    return b.xmin < -limit || b.xmax > limit || b.ymin < -limit || b.ymax > limit;
}
}  // namespace

void EdgeBuilder::emit(const Curve& curve, FillStyle* fillA, FillStyle* fillB, EdgeRule rule,
                       int16_t strokeWidth) {
    emitAt(curve, 0, fillA, fillB, rule, strokeWidth);
}

void EdgeBuilder::emitLine(Point p0, Point p1, FillStyle* fillA, EdgeRule rule) {
    if (p0.y == p1.y) return;
    emitAt(curveFromLine(p0, p1), 0, fillA, nullptr, rule, 0);
}

void EdgeBuilder::emitRectangle(const Rect& rect, const Matrix& matrix, FillStyle* fill) {
    if (rect.isEmpty()) return;
    Point corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = matrixTransformPoint(matrix, rectCorner(rect, k));
    // Corner 0 to 3, 3 to 2, 2 to 1 and 1 to 0: a closed loop.
    constexpr int kLoop[5] = {0, 3, 2, 1, 0};
    for (int k = 0; k < 4; ++k)
        emitLine(corners[kLoop[k]], corners[kLoop[k + 1]], fill);
}

// The curve is kept in drawing order throughout, so that every part finds its own direction.
void EdgeBuilder::emitAt(Curve c, int depth, FillStyle* fillA, FillStyle* fillB, EdgeRule rule,
                         int16_t strokeWidth) {
    auto split = [&](Curve& first, Curve& second) {
        if (depth >= kMaxSplitDepth) {
            ++dropped_;
            return;
        }
        emitAt(first, depth + 1, fillA, fillB, rule, strokeWidth);
        emitAt(second, depth + 1, fillA, fillB, rule, strokeWidth);
    };

    int32_t top = c.p0.y < c.p1.y ? c.p0.y : c.p1.y;
    int32_t bottom = c.p0.y < c.p1.y ? c.p1.y : c.p0.y;
    // What lies wholly beyond the rows that are kept is dropped before it is split, so that a huge
    // curve costs splits only near them.
    int32_t low = c.isLine || c.control.y > top ? top : c.control.y;
    int32_t high = c.isLine || c.control.y < bottom ? bottom : c.control.y;
    int32_t kept = clipping ? kVisibleLimit : kClipLimit;
    if (high < -kept || low > kept) return;
    if (!c.isLine && (c.control.y < top || c.control.y > bottom)) {
        if (c.control.y < top && c.control.y >= top - kControlSlack) {
            c.control.y = top;
        } else if (c.control.y > bottom && c.control.y <= bottom + kControlSlack) {
            c.control.y = bottom;
        } else {
            // Split where the curve turns in y.
            int64_t denominator = int64_t{c.p0.y} + c.p1.y - 2 * int64_t{c.control.y};
            Fixed t = fixedDiv(static_cast<int32_t>(int64_t{c.p0.y} - c.control.y),
                               static_cast<int32_t>(denominator));
            Curve first, second;
            curveSplitAt(c, t, first, second);
            split(first, second);
            return;
        }
    }
    if (!c.isLine && int64_t{bottom} - top > kMaxEdgeHeight) {
        Curve first, second;
        curveSplitHalf(c, first, second);
        split(first, second);
        return;
    }
    if (c.p0.y == c.p1.y) return;

    // Coordinates are stored in 16 bits. Objects that reach beyond +-32000 are clipped; every edge is
    // checked on its own, so bounds that understate the shape cannot wrap a coordinate.
    Rect b = curveBounds(c);
    if (clipping || outOfRange(b)) {
        if (b.ymax < -kVisibleLimit || b.ymin > kVisibleLimit) return;
        if (outOfRange(b)) {
            if (b.xmax < -kVisibleLimit || b.xmin > kVisibleLimit) {
                int32_t x = b.xmax < -kVisibleLimit ? -kClipLimit : kClipLimit;
                auto clampY = [](int32_t y) {
                    return y < -kClipLimit ? -kClipLimit : (y > kClipLimit ? kClipLimit : y);
                };
                Curve vertical = curveFromLine(Point{x, clampY(c.p0.y)}, Point{x, clampY(c.p1.y)});
                store(vertical, 1, fillA, fillB, rule, strokeWidth);
                return;
            }
            Curve first, second;
            curveSplitHalf(c, first, second);
            split(first, second);
            return;
        }
    }
    store(c, 1, fillA, fillB, rule, strokeWidth);
}

void EdgeBuilder::store(const Curve& drawn, int direction, FillStyle* fillA, FillStyle* fillB, EdgeRule rule,
                        int16_t strokeWidth) {
    Curve c = drawn;
    if (c.p1.y < c.p0.y) {
        curveReverse(c);
        direction = -direction;
    }
    if (c.p0.y == c.p1.y) return;
    void* memory = pool_.allocate();
    if (!memory) {
        ++dropped_;
        return;
    }
    Edge* e = new (memory) Edge;
    e->x0 = static_cast<int16_t>(c.p0.x);
    e->y0 = static_cast<int16_t>(c.p0.y);
    e->cx = static_cast<int16_t>(c.control.x);
    e->cy = static_cast<int16_t>(c.control.y);
    e->x1 = static_cast<int16_t>(c.p1.x);
    e->y1 = static_cast<int16_t>(c.p1.y);
    e->isLine = curveFlatness(c) < 2;
    e->rule = rule;
    e->direction = static_cast<int8_t>(direction);
    e->strokeWidth = strokeWidth;
    e->fillA = fillA;
    e->fillB = fillB;
    e->next = list_;
    list_ = e;
}

void releaseEdges(BlockPool& edgePool, Edge*& list) {
    while (Edge* e = list) {
        list = e->next;
        edgePool.release(e);
    }
}

}  // namespace brainmark
