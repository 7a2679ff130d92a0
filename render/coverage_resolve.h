#pragma once

#include <cstddef>
#include <cstdint>

#include "render/fill_stack.h"
#include "render/lanes.h"
#include "render/pixel_format_32.h"
#include "render/scratch_array.h"

// Internal to the rasterizer. Turns what the scan saw into painter calls and pixels: at factor 1 each
// span with the visible layers of the stack; above it the spans each sub-scanline of a pixel row
// recorded, with the layer lists they name, resolved into coverage runs when the row is complete.

namespace brainmark {

class Rasterizer;
struct FillStyle;

// A span of one sub-scanline as the scan flushed it, with the visible list of the interval (kNoList when
// nothing shows); an empty span only marks a boundary.
struct ScanSpan {
    int32_t x0, x1;
    uint32_t list;
};

// The entries of one coverage run: the lists its sub-scanlines saw, in sub-scanline order.
struct RunEntries {
    uint32_t list[4];
    uint8_t count;
    bool identical;     // every entry holds the same layers as the first
    bool transparency;  // some entry holds a transparent layer
};

class CoverageResolve {
  public:
    static constexpr int kMaxFactor = 4;

    // Paints through the rasterizer's target and painters, with the lists of its fill stack.
    CoverageResolve(Rasterizer& raster, const FillStack& fills);
    ~CoverageResolve();
    CoverageResolve(const CoverageResolve&) = delete;
    CoverageResolve& operator=(const CoverageResolve&) = delete;

    // The log2 of the supersample factor the target was attached with.
    void setShift(int shift) { shift_ = shift; }

    // Factor 1: paints [from, to) of the current row, clipped, with the visible layers of the stack.
    void paintSpan(int32_t from, int32_t to);

    // ---- Recording the spans of a sub-scanline ----

    // Starts recording sub-scanline `sub` of a pixel row with room for `most` spans; false when memory
    // runs out (each span then checks for room).
    bool startSubScanline(int sub, size_t most);
    // The list the sub-scanline above saw at x, the spans asked about going left to right; kNoList
    // when it saw none there or this is the first sub-scanline.
    uint32_t hintAbove(int32_t x);
    void record(int32_t x0, int32_t x1, uint32_t list);
    void endSubScanline() { spanCount_[sub_] = static_cast<size_t>(spanEnd_ - spans_[sub_]); }
    int sub() const { return sub_; }
    // Every sub-scanline of this row would record exactly what the first one did.
    void markRepeated() { repeatedRow_ = true; }

    // ---- Resolving ----

    // Resolves the recorded row into pixel row `row`. The spans stay until the next row starts
    // recording: rows with the same edges repeat them.
    void resolveRow(int row);
    // `rows` more rows from `first` on that repeat the one resolved last; a row of one opaque colour
    // from edge to edge of the buffer is stored for all of them together, once the repeats end.
    void repeatRows(int first, int rows);
    void endRepeats() {
        fillDeferredRows();
        wholeRowFill_ = nullptr;
    }
    // After the scan: nothing recorded is kept.
    void finish();

  private:
    void paintEntries(const StackEntry* entries, int count, int x0, int x1);
    Lanes listColorAt(uint32_t index, int row, int column, bool forceOpaque);
    Lanes runColorAt(const RunEntries& run, int row, int column);
    void resolveRun(int32_t x0, int32_t x1, RunEntries& run, int row);
    template <int kFactor>
    void resolveMerged(int pixelRow, RunEntries& run);
    template <int kFactor>
    bool resolveSummed();
    FillStyle* wholeRowFill() const;
    void fillDeferredRows();
    void addPartial(int column, Lanes amount);
    void emitPending(int column, Lanes accumulated);

    static constexpr int kNoColumn = -32000;

    Rasterizer& raster_;
    const FillStack& fills_;
    LayerListView lists_;  // the fill stack's lists, while a row resolves
    int shift_ = 0;

    // The spans each sub-scanline of the pixel row recorded. A row whose sub-scanlines all saw the
    // same spans keeps only the first one's.
    ScanSpan* spans_[kMaxFactor] = {};
    size_t spanCount_[kMaxFactor] = {};
    size_t spanCapacity_[kMaxFactor] = {};
    bool repeatedRow_ = false;
    ScanSpan* spanEnd_ = nullptr;  // where the sub-scanline being scanned records its next span
    int sub_ = 0;                  // the sub-scanline being scanned
    size_t hintCursor_ = 0;        // into the spans of the sub-scanline above
    bool spansReserved_ = false;   // the sub-scanline's spans have room
    // Resolving by sums: one per pixel column up to the right of the clip and two past it, by column
    // (those left of the clip go unused), zero between rows.
    PixelSum* sums_ = nullptr;
    size_t sumCapacity_ = 0;
    // Rows after a repeated row that is one opaque colour from edge to edge, not yet filled.
    FillStyle* wholeRowFill_ = nullptr;
    int deferredFirst_ = 0;
    int deferredRows_ = 0;
    // Resolving: the partly covered pixel being summed.
    int pendingColumn_ = kNoColumn;
    Lanes accumulator_{};
};

[[gnu::always_inline]] inline uint32_t CoverageResolve::hintAbove(int32_t x) {
    if (sub_ == 0) return FillStack::kNoList;
    const ScanSpan* above = spans_[sub_ - 1];
    size_t count = spanCount_[sub_ - 1];
    size_t i = hintCursor_;
    while (i < count && above[i].x1 <= x)
        ++i;
    hintCursor_ = i;
    return i < count && above[i].x0 <= x ? above[i].list : FillStack::kNoList;
}

[[gnu::always_inline]] inline void CoverageResolve::record(int32_t x0, int32_t x1, uint32_t list) {
    if (!spansReserved_) {
        int k = sub_;
        spanCount_[k] = static_cast<size_t>(spanEnd_ - spans_[k]);
        if (!reserveScratch(spans_[k], spanCapacity_[k], spanCount_[k], spanCount_[k] + 1)) return;
        spanEnd_ = spans_[k] + spanCount_[k];
    }
    *spanEnd_++ = ScanSpan{x0, x1, list};
}

}  // namespace brainmark
