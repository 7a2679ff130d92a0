#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry/fixed.h"
#include "render/edge.h"
#include "support/block_pool.h"

// Internal to the rasterizer. The edges of one scan: bucketed by the sub-scanline they start on, then,
// while the scan crosses them, kept in x order and stepped down one sub-scanline at a time. Knows
// nothing of fills or pixels; the rasterizer says what a crossing does.

namespace brainmark {

// An edge while the scan crosses it. Lines step x by their slope; curves by forward differences.
// Stepping terms are 64-bit: wide, shallow edges overflow 32 bits.
struct ActiveEdge {
    int32_t x;   // the sub-pixel column where the edge crosses the current scanline
    int32_t y1;  // active while y < y1
    int64_t x16;
    int64_t slope;                  // lines
    int64_t y16, dx, dy, ddx, ddy;  // curves, differences in 8.24
    int32_t steps;
    bool isLine;
    EdgeRule rule;
    int8_t direction;
    FillStyle* fillA;
    FillStyle* fillB;
    // The list of the span this edge closed on sub-scanline listRow: on the next sub-scanline the span
    // it closes usually holds the same layers. A hint while the fill stack keeps its lists; written by
    // whoever records the lists, never by the edge list.
    uint32_t lastList;
    int32_t listRow;
};

// An active edge in the scan order, with its column beside it so that sorting touches only the
// slots.
struct ActiveSlot {
    int32_t x;
    ActiveEdge* edge;
};

class EdgeList {
  public:
    EdgeList();
    ~EdgeList();
    EdgeList(const EdgeList&) = delete;
    EdgeList& operator=(const EdgeList&) = delete;

    // The sub-scanlines [top, bottom) the next scan covers; none after clearRows().
    void setRows(int32_t top, int32_t bottom);
    void clearRows() { bucketCount_ = 0; }
    // Empties the buckets, grown to the rows set, and drops the active edges.
    void reset();
    // Buckets the edges that cross the rows, each by the row it starts on (the first row for those
    // starting above).
    void add(Edge* edges);
    bool hasBuckets() const { return buckets_ != nullptr; }

    // Makes the edges that start on sub-scanline y active, merged into x order; false when none start
    // there. `factor` is the supersample factor the scan steps curves for.
    bool activate(int32_t y, int factor);
    // Puts the active edges in x order for the next crossing, unless an activation has just done so.
    void sort();
    // Calls cross(edge) for each active edge of sub-scanline y in x order, then steps it on to y + 1;
    // edges that end there are dropped.
    template <class Cross>
    void crossScanline(int32_t y, int factor, Cross&& cross);

    // True when the rest of the pixel row starting at sub-scanline y sees the same edges at the same
    // columns: no edge starts or ends inside the row and every active edge is vertical.
    bool rowIsUniform(int32_t y, int factor) const;
    // The first sub-scanline at or below y where an edge starts or an active one ends; at most the
    // bottom row.
    int32_t steadyUntil(int32_t y) const;
    // Drops the active edges that end by sub-scanline y; how many there were.
    int retireEndingBy(int32_t y);
    void release();

    int activeCount() const { return activeCount_; }

  private:
    static constexpr int kPrefetch = 8;  // active edges fetched ahead of the scan

    bool reserveSlots(int needed);
    void mergeActive(int fresh);
    void sortSlots(int count);
    bool bucketsBetween(int32_t y0, int32_t y1) const;
    int32_t firstStartFrom(int32_t y) const;

    int32_t top_ = 0;
    int32_t bottom_ = 0;
    Edge** buckets_ = nullptr;
    int bucketCapacity_ = 0;
    int bucketCount_ = 0;
    int usedBuckets_ = 0;  // buckets at and above this one are empty

    // The active edges in x order, and scratch room of the same size for merging new ones in.
    ActiveSlot* active_ = nullptr;
    ActiveSlot* mergeScratch_ = nullptr;
    int activeCount_ = 0;
    int activeCapacity_ = 0;
    bool activeSorted_ = false;  // set by an activation, which leaves the slots in x order
    BlockPool activePool_;
};

// Read ahead of the scan, never written.
extern ActiveEdge edgePrefetchPad;

// One forward-difference step along a curve.
[[gnu::always_inline]] inline void forwardStep(ActiveEdge& e) {
    e.y16 += e.dy >> 8;
    e.dy += e.ddy;
    e.x16 += e.dx >> 8;
    e.dx += e.ddx;
    --e.steps;
}

// Moves a curve on to `scanline`. Lines step by their slope in the scan loop.
[[gnu::always_inline]] inline void stepCurve(ActiveEdge& e, int32_t scanline, int factor) {
    if (factor > 1) {
        // Sub-pixel scans take the point reached as it is.
        int64_t target16 = int64_t{scanline} * 65536;
        while (e.y16 < target16 && e.steps >= 0)
            forwardStep(e);
        e.x = static_cast<int32_t>((e.x16 + 0x8000) >> 16);
        return;
    }
    int64_t target16 = int64_t{scanline} * 65536;
    int64_t xa = e.x16, ya = e.y16;
    bool stepped = false;
    while (e.y16 < target16 && e.steps >= 0) {
        forwardStep(e);
        stepped = true;
    }
    int64_t x16 = e.x16;
    if (stepped && e.y16 != ya) {
        // At factor 1, interpolate the crossing between the points before and after this step. The
        // stepping state itself stays on the curve.
        int32_t run = static_cast<int32_t>(e.x16 - xa);
        int32_t back = static_cast<int32_t>(target16 - e.y16);
        x16 = e.x16 + fixedDiv(fixedMul(run, back), static_cast<int32_t>(e.y16 - ya));
    }
    e.x = static_cast<int32_t>((x16 + 0x8000) >> 16);
}

template <class Cross>
[[gnu::always_inline]] inline void EdgeList::crossScanline(int32_t y, int factor, Cross&& cross) {
    int kept = 0;
    // Slots past the last edge name a blank record, so fetching ahead needs no test. The slot array
    // has room for them: it is followed by the merge scratch, unused until the next activation.
    if (activeCount_) {
        std::fill(active_ + activeCount_, active_ + activeCount_ + kPrefetch,
                  ActiveSlot{0, &edgePrefetchPad});
    }
    for (int i = 0; i < activeCount_; ++i) {
        ActiveEdge* e = active_[i].edge;
        // The records lie in the pool in activation order, not in x order: fetch a few ahead, and the fill
        // of an edge already fetched.
        __builtin_prefetch(active_[i + kPrefetch].edge);
        __builtin_prefetch(active_[i + 4].edge->fillA);
        cross(*e);
        if (y + 1 < e->y1) {
            if (e->isLine) {
                e->x16 += e->slope;
                e->x = static_cast<int32_t>((e->x16 + 0x8000) >> 16);
            } else {
                stepCurve(*e, y + 1, factor);
            }
            active_[kept++] = ActiveSlot{e->x, e};
        } else {
            activePool_.release(e);
        }
    }
    activeCount_ = kept;
}

}  // namespace brainmark
