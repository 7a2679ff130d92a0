#include "render/coverage_resolve.h"

#include <algorithm>
#include <cstring>

#include "render/rasterizer.h"
#include "support/memory.h"

namespace brainmark {

namespace {

constexpr uint32_t kNoList = FillStack::kNoList;
constexpr int kChunk = Rasterizer::kChunk;

Lanes shiftLanes(Lanes c, int s) {
    return Lanes{(c.blueGreen >> s) & kLaneMask, (c.redAlpha >> s) & kLaneMask};
}
Lanes addLanes(Lanes a, Lanes b) {
    return Lanes{a.blueGreen + b.blueGreen, a.redAlpha + b.redAlpha};
}
Lanes scaleLanes(Lanes c, uint32_t k) {
    return Lanes{c.blueGreen * k, c.redAlpha * k};
}

// Reads [x0, x1) of the current row as the composition sees it (white when destination reads are off).
void readRow(const Rasterizer& raster, int x0, int x1, Lanes* colors) {
    if (raster.destinationRead) {
        raster.ops->read(raster.target, x0, x1, colors);
    } else {
        readTransparentWhite(raster.target, x0, x1, colors);
    }
}

// Composes a stack of layers (top first; the last one is opaque or the list reaches the destination)
// for [x0, x1) of the current row and writes it. Used for the spans of the scan at factor 1 and for
// supersampled runs covered alike on every sub-scanline.
void paintLayers(Rasterizer& raster, FillStyle* const* layers, int count, int x0, int x1) {
    FillStyle* top = layers[0];
    if (count == 1 && !top->transparent) {
        top->direct(*top, raster, x0, x1);
        return;
    }
    FillStyle* bottom = layers[count - 1];
    Lanes buffer[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        int end = std::min(x1, x + kChunk);
        int n = end - x;
        int i = count - 1;
        if (bottom->transparent) {
            readRow(raster, x, end, buffer);
        } else if (bottom->kind == FillKind::Solid) {
            // Solid layers right above an opaque solid merge into one colour.
            Lanes merged = bottom->lanes;
            for (--i; i >= 0 && layers[i]->kind == FillKind::Solid; --i)
                merged = laneOver(layers[i]->lanes, merged);
            std::fill(buffer, buffer + n, merged);
        }
        for (; i >= 0; --i)
            layers[i]->composite(*layers[i], raster, x, end, buffer);
        raster.ops->write(raster.target, x, end, buffer);
    }
}

// The colour of a layer at a pixel; per-pixel fills cache their last sample.
Lanes layerAt(FillStyle& style, Rasterizer& raster, int row, int column) {
    if (style.kind == FillKind::Solid) return style.lanes;
    uint32_t key = (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(column) & 0xFFFF);
    if (style.sampleKey != key) {
        style.sample = style.evaluate(style, raster, column);
        style.sampleKey = key;
    }
    return style.sample;
}

Lanes entryAt(FillStyle* const* layers, int count, Rasterizer& raster, int row, int column,
              bool forceOpaque) {
    Lanes c = layerAt(*layers[count - 1], raster, row, column);
    for (int i = count - 2; i >= 0; --i)
        c = laneOver(layerAt(*layers[i], raster, row, column), c);
    if (forceOpaque) c.redAlpha = (c.redAlpha & 0xFFFF) | (255u << 16);
    return c;
}

}  // namespace

CoverageResolve::CoverageResolve(Rasterizer& raster, const FillStack& fills)
    : raster_(raster), fills_(fills) {}

CoverageResolve::~CoverageResolve() {
    for (ScanSpan* spans : spans_)
        systemFree(spans);
    systemFree(sums_);
}

// ---- Factor 1 ----------------------------------------------------------------------------------------

void CoverageResolve::paintSpan(int32_t from, int32_t x) {
    const PixelBox& clip = raster_.subClip();
    from = std::max(from, clip.left);
    int32_t to = std::min(x, clip.right);
    if (to <= from) return;
    StackEntry entries[Rasterizer::kMaxLayers];
    int count = fills_.collect(entries, Rasterizer::kMaxLayers);
    if (count) paintEntries(entries, count, from, to);
}

void CoverageResolve::paintEntries(const StackEntry* entries, int count, int x0, int x1) {
    FillStyle* layers[Rasterizer::kMaxLayers];
    for (int i = 0; i < count; ++i)
        layers[i] = entries[i].fill;
    paintLayers(raster_, layers, count, x0, x1);
}

// ---- Supersampling: recording ------------------------------------------------------------------------

// Each sub-scanline of the pixel row records its spans in x order: where it flushed, with the visible
// list of the interval. The coverage runs of the row are the intervals between the ends of all of them,
// worked out when the row is resolved.
bool CoverageResolve::startSubScanline(int sub, size_t most) {
    sub_ = sub;
    if (sub == 0) {
        for (size_t& count : spanCount_)
            count = 0;
        repeatedRow_ = false;
    }
    spanCount_[sub] = 0;
    hintCursor_ = 0;
    // A sub-scanline flushes at most twice per edge: room for all of its spans up front spares a check
    // per span.
    spansReserved_ = reserveScratch(spans_[sub], spanCapacity_[sub], spanCount_[sub], most);
    spanEnd_ = spans_[sub];
    return spansReserved_;
}

void CoverageResolve::finish() {
    for (size_t& count : spanCount_)
        count = 0;
    repeatedRow_ = false;
}

// ---- Supersampling: resolving ------------------------------------------------------------------------

Lanes CoverageResolve::listColorAt(uint32_t index, int row, int column, bool forceOpaque) {
    const LayerList& list = lists_[index];
    if (list.solid) return list.color;
    return entryAt(lists_.layersOf(list), list.count, raster_, row, column, forceOpaque);
}

// The sum of a run's entries at a pixel column.
Lanes CoverageResolve::runColorAt(const RunEntries& run, int row, int column) {
    bool forceOpaque = !run.transparency;
    if (run.identical) return scaleLanes(listColorAt(run.list[0], row, column, forceOpaque), run.count);
    Lanes sum{};
    for (int k = 0; k < run.count; ++k) {
        sum = addLanes(sum, listColorAt(run.list[k], row, column, forceOpaque));
    }
    return sum;
}

void CoverageResolve::emitPending(int column, Lanes accumulated) {
    const PixelTarget& target = raster_.target;
    if (isBgra32(target.format)) {
        // Edge pixels come one at a time: the 32-bit read and write in line.
        writeSampledBgra32(target, column, accumulated, 2 * shift_, raster_.destinationRead);
        return;
    }
    if (laneAlpha(accumulated) == 0) return;
    Lanes c = shiftLanes(accumulated, 2 * shift_);
    if (laneAlpha(c) != 255) {
        Lanes destination;
        readRow(raster_, column, column + 1, &destination);
        c = laneOver(c, destination);
    }
    raster_.ops->write(raster_.target, column, column + 1, &c);
}

void CoverageResolve::addPartial(int column, Lanes amount) {
    if (column != pendingColumn_) {
        if (pendingColumn_ != kNoColumn) emitPending(pendingColumn_, accumulator_);
        pendingColumn_ = column;
        accumulator_ = Lanes{};
    }
    accumulator_ = addLanes(accumulator_, amount);
}

// One coverage run [x0, x1) of the row with its entries (one per sub-scanline that saw a list there).
[[gnu::always_inline]] inline void CoverageResolve::resolveRun(int32_t x0, int32_t x1, RunEntries& run,
                                                               int row) {
    const int s = shift_;
    const int factor = raster_.factor();
    const int mask = factor - 1;
    // The flags of the entries and, for a run of solid lists, its colour, the same at every column.
    const LayerList& first = lists_[run.list[0]];
    run.identical = true;
    run.transparency = first.transparent;
    bool notSolid = !first.solid;
    Lanes solidColor = first.color;
    for (int k = 1; k < run.count; ++k) {
        uint32_t index = run.list[k];
        const LayerList& list = lists_[index];
        run.transparency |= list.transparent;
        notSolid |= !list.solid;
        solidColor = addLanes(solidColor, list.color);
        if (run.identical && index != run.list[0]) {
            // Solid lists of different colours cannot hold the same layers.
            run.identical =
                (!list.solid || !first.solid || list.color == first.color) && lists_.same(run.list[0], index);
        }
    }
    auto colorAt = [&](int column) { return notSolid ? runColorAt(run, row, column) : solidColor; };
    int p0 = x0 >> s, e0 = x0 & mask;
    int p1 = x1 >> s, e1 = x1 & mask;
    if (p0 == p1) {
        addPartial(p0, scaleLanes(colorAt(p0), static_cast<uint32_t>(e1 - e0)));
        return;
    }
    int start = p0;
    if (e0 > 0) {
        addPartial(p0, scaleLanes(colorAt(p0), static_cast<uint32_t>(factor - e0)));
        start = p0 + 1;
    }
    if (start < p1) {
        FillStyle* const* layers = lists_.layersOf(first);
        PixelTarget& target = raster_.target;
        if (run.identical && run.count == factor && first.solid && first.count > 1 &&
            !layers[first.count - 1]->transparent) {
            // Solid layers over an opaque solid: the stack composes to the list's colour, worked out
            // when it was recorded.
            Lanes chunk[kChunk];
            std::fill(chunk, chunk + std::min(kChunk, p1 - start), first.color);
            for (int x = start; x < p1; x += kChunk)
                raster_.ops->write(target, x, std::min(p1, x + kChunk), chunk);
        } else if (run.identical && run.count == factor) {
            paintLayers(raster_, layers, first.count, start, p1);
        } else {
            Lanes chunk[kChunk];
            Lanes destination[kChunk];
            bool compose = run.transparency || run.count < factor;
            for (int x = start; x < p1; x += kChunk) {
                int end = std::min(p1, x + kChunk);
                int n = end - x;
                if (!notSolid) {
                    std::fill(chunk, chunk + n, shiftLanes(solidColor, s));
                } else {
                    for (int i = 0; i < n; ++i)
                        chunk[i] = shiftLanes(runColorAt(run, row, x + i), s);
                }
                if (compose) {
                    readRow(raster_, x, end, destination);
                    for (int i = 0; i < n; ++i)
                        chunk[i] = laneOver(chunk[i], destination[i]);
                }
                raster_.ops->write(target, x, end, chunk);
            }
        }
    }
    if (e1 > 0) addPartial(p1, scaleLanes(colorAt(p1), static_cast<uint32_t>(e1)));
}

// The opaque solid fill a repeated row is one direct span of, edge to edge of rows that lie one after
// another in memory, with a pattern the same at every pixel; nullptr otherwise.
FillStyle* CoverageResolve::wholeRowFill() const {
    const PixelTarget& target = raster_.target;
    if (spanCount_[0] != 1 || !isBgra32(target.format)) return nullptr;
    const ScanSpan& span = spans_[0][0];
    const PixelBox& subClip = raster_.subClip();
    if (span.list == kNoList || span.x0 != subClip.left || span.x1 != subClip.right) return nullptr;
    const PixelBox& clip = raster_.clip();
    bool wholeRows = clip.left == 0 && clip.right == target.width && target.xOffset == 0;
    if (!wholeRows || target.stride != 4 * target.width) return nullptr;
    const LayerList& list = lists_[span.list];
    FillStyle* fill = lists_.layersOf(list)[0];
    if (list.count != 1 || fill->kind != FillKind::Solid || fill->transparent) return nullptr;
    const uint32_t* cells = &fill->pattern.cells[0][0];
    for (int i = 1; i < 16; ++i) {
        if (cells[i] != cells[0]) return nullptr;
    }
    return fill;
}

void CoverageResolve::fillDeferredRows() {
    if (!deferredRows_) return;
    PixelTarget& target = raster_.target;
    int last = deferredFirst_ + deferredRows_ - 1;
    setTargetRow(target, last);
    uint8_t* lastAddress = target.rowAddress;
    setTargetRow(target, deferredFirst_);
    if (target.rowAddress && lastAddress < target.rowAddress) target.rowAddress = lastAddress;
    raster_.ops->fillSolid(target, wholeRowFill_->pattern, 0, target.width * deferredRows_);
    deferredRows_ = 0;
}

void CoverageResolve::repeatRows(int first, int rows) {
    if (wholeRowFill_) {
        if (!deferredRows_) deferredFirst_ = first;
        deferredRows_ += rows;
        return;
    }
    for (int row = first; row < first + rows; ++row)
        resolveRow(row);
}

// The runs of a row whose sub-scanlines saw different spans: the intervals between the ends of all of
// them, swept across the sub-scanlines' arrays. Each sub-scanline keeps the list it contributes and
// where that changes, and the sum of the contributions is kept up to date, so an interval costs only
// the sub-scanlines whose span ends there. The factor is a constant so that the loops unroll.
template <int kFactor>
void CoverageResolve::resolveMerged(int row, RunEntries& run) {
    const int s = kFactor == 4 ? 2 : 1;
    const ScanSpan* spans[kFactor];
    const ScanSpan* ends[kFactor];
    int32_t bound[kFactor];   // where the sub-scanline's contribution changes next
    uint32_t entry[kFactor];  // its list up to there, kNoList for none
    Lanes sum{};
    int count = 0;
    int notSolid = 0;
    const PixelBox& subClip = raster_.subClip();
    int32_t x = subClip.left;
    const int32_t xmax = subClip.right;
    // The sub-scanline's span at x: the first one that ends after it, covering x or still ahead.
    auto enter = [&](int k) {
        const ScanSpan* i = spans[k];
        while (i < ends[k] && i->x1 <= x)
            ++i;
        spans[k] = i;
        uint32_t list = kNoList;
        if (i == ends[k]) {
            bound[k] = INT32_MAX;
        } else if (i->x0 > x) {
            bound[k] = i->x0;
        } else {
            bound[k] = i->x1;
            list = i->list;
        }
        entry[k] = list;
        if (list != kNoList) {
            const LayerList& l = lists_[list];
            sum = addLanes(sum, l.color);
            ++count;
            notSolid += !l.solid;
        }
    };
    for (int k = 0; k < kFactor; ++k) {
        spans[k] = spans_[k];
        ends[k] = spans_[k] + spanCount_[k];
        enter(k);
    }
    while (x < xmax) {
        int32_t next = xmax;
        for (int k = 0; k < kFactor; ++k)
            next = std::min(next, bound[k]);
        if (count) {
            if (!notSolid && (x >> s) == (next >> s)) {
                // Inside one pixel only the sum of the entries counts.
                addPartial(x >> s, scaleLanes(sum, static_cast<uint32_t>(next - x)));
            } else {
                run.count = 0;
                for (int k = 0; k < kFactor; ++k) {
                    run.list[run.count] = entry[k];
                    run.count = static_cast<uint8_t>(run.count + (entry[k] != kNoList));
                }
                resolveRun(x, next, run, row);
            }
        }
        x = next;
        for (int k = 0; k < kFactor; ++k) {
            if (bound[k] != next) continue;
            if (entry[k] != kNoList) {
                // The sum holds this colour, so taking it out borrows across no lane.
                const LayerList& l = lists_[entry[k]];
                sum = Lanes{sum.blueGreen - l.color.blueGreen, sum.redAlpha - l.color.redAlpha};
                --count;
                notSolid -= !l.solid;
            }
            enter(k);
        }
    }
}

// The row's pixels as sums over the sub-pixels, when every list its spans name is plain and pixels are
// 32-bit: each span adds its colour to the pixels it covers, weighted by the sub-pixels it covers
// there, and each pixel then goes out as a partly covered pixel would. For such lists that is exactly
// what the run-by-run resolve gives, without sweeping the sub-scanlines' spans together. False when
// the row does not qualify or memory runs out.
template <int kFactor>
bool CoverageResolve::resolveSummed() {
    const int s = kFactor == 4 ? 2 : 1;
    const int mask = kFactor - 1;
    if (!raster_.summedRows || fills_.nonPlainLists() != 0 || !isBgra32(raster_.target.format)) return false;
    const PixelBox& clip = raster_.clip();
    const int first = clip.left;
    const size_t width = static_cast<size_t>(clip.right) + 2;
    if (width > sumCapacity_) {
        auto* grown = static_cast<PixelSum*>(systemAllocate(sizeof(PixelSum) * width));
        if (!grown) return false;
        std::memset(static_cast<void*>(grown), 0, sizeof(PixelSum) * width);
        systemFree(sums_);
        sums_ = grown;
        sumCapacity_ = width;
    }
    PixelSum* const sums = sums_;
    const LayerListView lists = lists_;
    int low = clip.right, high = first;
    const auto add = [](Lanes& to, Lanes c, uint32_t k) {
        to = Lanes{to.blueGreen + c.blueGreen * k, to.redAlpha + c.redAlpha * k};
    };
    for (int k = 0; k < kFactor; ++k) {
        const ScanSpan* spans = spans_[k];
        const size_t n = spanCount_[k];
        if (!n) continue;
        // The spans lie in x order.
        low = std::min(low, spans[0].x0 >> s);
        high = std::max(high, spans[n - 1].x1 >> s);
        for (size_t i = 0; i < n; ++i) {
            const ScanSpan& span = spans[i];
            if (span.list == kNoList) continue;
            const Lanes c = lists[span.list].color;
            const int p0 = span.x0 >> s, e0 = span.x0 & mask;
            const int p1 = span.x1 >> s, e1 = span.x1 & mask;
            // Pixels p0 + 1 to p1 as whole, then p0 and p1 set right, with no branch however the
            // span falls: for p0 == p1 the steps cancel and p0 keeps e1 - e0 sub-pixels.
            add(sums[p0].partial, c, static_cast<uint32_t>(kFactor - e0));
            add(sums[p1].partial, c, static_cast<uint32_t>(e1 - kFactor));
            add(sums[p0 + 1].step, c, kFactor);
            add(sums[p1 + 1].step, c, static_cast<uint32_t>(-kFactor));
        }
    }
    // Within each lane the sum of a pixel's partial weights and of the steps up to it is the true sum
    // of its colours, never below 0 nor above 16 * 255, so the words' wrapping arithmetic gives it
    // exactly.
    const int touched = high + 1;
    high = std::min(high, clip.right - 1);
    if (low <= high) {
        writeSummedBgra32(raster_.target, low, sums + low, high - low + 1, 2 * s, raster_.destinationRead);
    }
    for (int p = std::max(high + 1, low); p <= touched; ++p)
        sums[p] = PixelSum{};
    return true;
}

void CoverageResolve::resolveRow(int row) {
    lists_ = fills_.lists();
    setTargetRow(raster_.target, row);
    pendingColumn_ = kNoColumn;
    accumulator_ = Lanes{};
    RunEntries run;
    // The spans stay until the next row starts scanning: a following row with the same edges reuses them.
    if (repeatedRow_) {
        // Every sub-scanline recorded what the first one did.
        const ScanSpan* spans = spans_[0];
        const int factor = raster_.factor();
        wholeRowFill_ = wholeRowFill();
        for (size_t i = 0, n = spanCount_[0]; i < n; ++i) {
            const ScanSpan& span = spans[i];
            if (span.list == kNoList) continue;
            run.count = static_cast<uint8_t>(factor);
            for (int k = 0; k < factor; ++k)
                run.list[k] = span.list;
            resolveRun(span.x0, span.x1, run, row);
        }
    } else if (raster_.factor() == 4) {
        if (!resolveSummed<4>()) resolveMerged<4>(row, run);
    } else {
        if (!resolveSummed<2>()) resolveMerged<2>(row, run);
    }
    if (pendingColumn_ != kNoColumn) emitPending(pendingColumn_, accumulator_);
}

}  // namespace brainmark
