#pragma once

#include <cstdint>

#include "geometry/matrix.h"
#include "geometry/rect.h"
#include "render/curve.h"
#include "render/edge.h"

namespace brainmark {

class BlockPool;

// Turns device-space curves into stored edges: oriented downward, split to be monotonic in y and
// at most 256 rows high, clipped into the 16-bit range when the object reaches beyond +-32000, and
// pushed at the head of an edge list. The shape builder, the stroker and the rectangle helper all
// emit through one of these.
class EdgeBuilder {
  public:
    static constexpr int kMaxSplitDepth = 16;
    static constexpr int32_t kClipLimit = 32000;

    EdgeBuilder(BlockPool& edgePool, Edge*& list) : pool_(edgePool), list_(list) {}

    // True when coordinates must be clipped (the object's device bounds reach beyond +-32000).
    bool clipping = false;

    void emit(const Curve& curve, FillStyle* fillA, FillStyle* fillB, EdgeRule rule, int16_t strokeWidth = 0);
    // A straight edge from p0 to p1 (nothing when they share a y).
    void emitLine(Point p0, Point p1, FillStyle* fillA, EdgeRule rule = EdgeRule::Winding);
    // The four sides of a rectangle under a matrix, as winding edges of one fill (backgrounds of
    // text fields, focus frames).
    void emitRectangle(const Rect& rect, const Matrix& matrix, FillStyle* fill);

    // Edges that could not be stored because the pool ran dry or the split depth ran out.
    int dropped() const { return dropped_; }

  private:
    void emitAt(Curve curve, int depth, FillStyle* fillA, FillStyle* fillB, EdgeRule rule,
                int16_t strokeWidth);
    void store(const Curve& curve, int direction, FillStyle* fillA, FillStyle* fillB, EdgeRule rule,
               int16_t strokeWidth);

    BlockPool& pool_;
    Edge*& list_;
    int dropped_ = 0;
};

// Returns every edge of a list to its pool.
void releaseEdges(BlockPool& edgePool, Edge*& list);

}  // namespace brainmark
