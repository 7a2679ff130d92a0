#include "render/rasterizer.h"

#include <algorithm>
#include <cstring>

#include "render/fixed.h"
#include "render/gradient.h"
#include "support/memory.h"

namespace brainmark {

// An edge while the scan crosses it. Lines step x by their slope; curves by forward differences.
// Stepping terms are 64-bit: wide, shallow edges overflow 32 bits.
struct ActiveEdge {
    ActiveEdge* next;
    ActiveEdge* previous;
    int32_t x;   // the sub-pixel column where the edge crosses the current scanline
    int32_t y1;  // active while y < y1
    int64_t x16;
    int64_t slope;  // lines
    int64_t y16, dx, dy, ddx, ddy;  // curves, differences in 8.24
    int32_t steps;
    bool isLine;
    EdgeRule rule;
    int8_t direction;
    FillStyle* fillA;
    FillStyle* fillB;
};

// The sub-pixel intervals of one pixel row over which the recorded layer lists do not change.
struct CoverageRun {
    static constexpr int kMaxEntries = 4;
    static constexpr int kMaxLayers = 12;

    int32_t x0, x1;
    CoverageRun* next;
    uint8_t entryCount;
    bool notSolid;
    bool identical;
    bool transparency;
    uint8_t layerCount[kMaxEntries];
    FillStyle* layers[kMaxEntries][kMaxLayers];
};

namespace {
int shiftOf(int factor) { return factor == 4 ? 2 : factor == 2 ? 1 : 0; }

Lanes solidLanes(const FillStyle& s) { return makeLanes(s.color.blue, s.color.green, s.color.red, s.color.alpha); }

// The layer stack must end at an opaque layer or at the destination; clip layers are never painted
// and a clipped layer shows only inside its whole clip chain.
bool clipChainInside(const FillStyle* style) {
    for (const FillStyle* clip = style->clipLink; clip && clip != FillStyle::outermostClip(); clip = clip->clipLink) {
        if (clip->inside == 0) return false;
    }
    return true;
}

Lanes shiftLanes(Lanes c, int s) { return Lanes{(c.blueGreen >> s) & kLaneMask, (c.redAlpha >> s) & kLaneMask}; }
Lanes addLanes(Lanes a, Lanes b) { return Lanes{a.blueGreen + b.blueGreen, a.redAlpha + b.redAlpha}; }
Lanes scaleLanes(Lanes c, uint32_t k) { return Lanes{c.blueGreen * k, c.redAlpha * k}; }
}  // namespace

Rasterizer::Rasterizer()
    : activePool_(sizeof(ActiveEdge), 64, true),
      runPool_(sizeof(CoverageRun), 128, true),
      rampPool_(GradientFill::kRampSize * sizeof(uint32_t), kRampRecords, true),
      lookupPool_(1025, kLookupRecords, true) {}

Rasterizer::~Rasterizer() {
    releaseActiveEdges();
    freeRuns();
    systemFree(buckets_);
    systemFree(target.errorRows[0]);
}

void Rasterizer::attachTarget(FrameBuffer* frame, const Rect& update, int factor) {
    if (factor) setFactor(factor);
    shift_ = shiftOf(factor_);
    buffer_ = frame;
    if (!frame || !frame->pixels) {
        clip_ = subClip_ = Rect::empty();
        bucketCount_ = 0;
        return;
    }
    PixelTarget fresh = frame->target();
    fresh.dither = dither;
    fresh.errorRows[0] = target.errorRows[0];
    fresh.errorRows[1] = target.errorRows[1];
    fresh.errorRowLength = target.errorRowLength;
    target = fresh;
    ops = &pixelFormatOps(frame->format);
    Rect bounds{0, frame->width, 0, frame->height};
    clip_ = Rect{std::max(bounds.xmin, update.xmin), std::min(bounds.xmax, update.xmax), std::max(bounds.ymin, update.ymin),
                 std::min(bounds.ymax, update.ymax)};
    if (clip_.xmax <= clip_.xmin || clip_.ymax <= clip_.ymin) {
        clip_ = subClip_ = Rect::empty();
        bucketCount_ = 0;
        return;
    }
    subClip_ = Rect{clip_.xmin * factor_, clip_.xmax * factor_, clip_.ymin * factor_, clip_.ymax * factor_};
    bucketCount_ = subClip_.ymax - subClip_.ymin + 1;
}

void Rasterizer::resetEdges() {
    if (bucketCount_ > bucketCapacity_) {
        systemFree(buckets_);
        buckets_ = static_cast<Edge**>(systemAllocate(sizeof(Edge*) * static_cast<size_t>(bucketCount_)));
        bucketCapacity_ = buckets_ ? bucketCount_ : 0;
    }
    if (buckets_) std::memset(buckets_, 0, sizeof(Edge*) * static_cast<size_t>(bucketCapacity_));
    releaseActiveEdges();
    for (FillStyle* f = stackHead_; f; f = f->stackNext) f->inside = 0;
    stackHead_ = nullptr;
    pendingWork_ = false;
    layerCounter_ = 0;
}

void Rasterizer::registerObject(Edge* edges, FillStyle* styles, FillStyle* clipLink) {
    if (!clip_.isEmpty()) {
        int limit = std::min(bucketCount_, bucketCapacity_);
        for (Edge* e = edges; e; e = e->next) {
            if (e->y1 <= subClip_.ymin || e->y0 >= subClip_.ymax) continue;
            int bucket = std::max(0, e->y0 - subClip_.ymin);
            if (bucket >= limit) continue;
            e->scanLink = buckets_[bucket];
            buckets_[bucket] = e;
        }
        pendingWork_ = true;
    }
    for (FillStyle* s = styles; s; s = s->next) {
        s->clipLink = clipLink;
        s->orderKey = (s->orderKey & 0xFFFF) | layerCounter_;
    }
    layerCounter_ += 0x10000;
}

void Rasterizer::flushPending() {
    if (!pendingWork_) return;
    render();
    resetEdges();
    destinationRead = true;
}

void Rasterizer::readRow(int x0, int x1, Lanes* colors) const {
    if (destinationRead) {
        ops->read(target, x0, x1, colors);
    } else {
        readTransparentWhite(target, x0, x1, colors);
    }
}

// ---- The scan ---------------------------------------------------------------------------------------

void Rasterizer::render() {
    if (clip_.isEmpty() || !buckets_) return;
    for (int32_t y = subClip_.ymin; y < subClip_.ymax; ++y) {
        scanY_ = y;
        activateBucket(y);
        sortActiveEdges();
        processScanline(y);
        if (factor_ > 1 && (y & (factor_ - 1)) == factor_ - 1) resolveRow(y >> shift_);
    }
    releaseActiveEdges();
    freeRuns();
    systemFree(target.errorRows[0]);
    target.errorRows[0] = target.errorRows[1] = nullptr;
    target.errorRowLength = 0;
    target.errorRow = -1;
}

void Rasterizer::activateBucket(int y) {
    int bucket = y - subClip_.ymin;
    if (bucket >= std::min(bucketCount_, bucketCapacity_)) return;
    ActiveEdge* previousInserted = nullptr;
    for (Edge* e = buckets_[bucket]; e; e = e->scanLink) {
        auto* a = static_cast<ActiveEdge*>(activePool_.allocate());
        if (!a) break;
        a->y1 = e->y1;
        a->isLine = e->isLine;
        a->rule = e->rule;
        a->direction = e->direction;
        a->fillA = e->fillA;
        a->fillB = e->fillB;
        int32_t height = e->y1 - e->y0;
        if (e->isLine) {
            a->slope = (int64_t{e->x1 - e->x0} * 65536) / height;
            a->x16 = int64_t{e->x0} * 65536;
            if (y != e->y0) a->x16 += (y - e->y0) * a->slope;
            a->x = static_cast<int32_t>((a->x16 + 0x8000) >> 16);
        } else {
            int32_t n = 2 * height;
            a->steps = n;
            int64_t h = 0x1000000 / n;
            int64_t hh = h * h;
            int64_t h2 = (hh >> 24) + ((hh >> 23) & 1);
            a->dx = h * 2 * (e->cx - e->x0);
            a->dy = h * 2 * (e->cy - e->y0);
            a->ddx = 2 * (int64_t{e->x0} + e->x1 - 2 * e->cx) * h2;
            a->ddy = 2 * (int64_t{e->y0} + e->y1 - 2 * e->cy) * h2;
            a->x16 = int64_t{e->x0} * 65536;
            a->y16 = int64_t{e->y0} * 65536;
            a->x = e->x0;
            if (e->y0 < y) stepEdge(*a, y);
        }
        // Insert near its x, starting from the edge inserted before it; the sort finishes the order.
        ActiveEdge* at = previousInserted ? previousInserted : activeHead_;
        if (!at) {
            a->previous = a->next = nullptr;
            activeHead_ = a;
        } else {
            while (at->next && at->next->x < a->x) at = at->next;
            while (at->previous && at->previous->x > a->x) at = at->previous;
            a->previous = at;
            a->next = at->next;
            if (at->next) at->next->previous = a;
            at->next = a;
        }
        previousInserted = a;
    }
}

void Rasterizer::sortActiveEdges() {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (ActiveEdge* a = activeHead_; a && a->next;) {
            ActiveEdge* b = a->next;
            if (b->x < a->x) {
                // Swap a and b in the list.
                ActiveEdge* before = a->previous;
                ActiveEdge* after = b->next;
                if (before) {
                    before->next = b;
                } else {
                    activeHead_ = b;
                }
                b->previous = before;
                b->next = a;
                a->previous = b;
                a->next = after;
                if (after) after->previous = a;
                swapped = true;
            } else {
                a = b;
            }
        }
    }
}

void Rasterizer::stepEdge(ActiveEdge& e, int32_t scanline) {
    if (e.isLine) {
        e.x16 += e.slope;
        e.x = static_cast<int32_t>((e.x16 + 0x8000) >> 16);
        return;
    }
    int64_t target16 = int64_t{scanline} * 65536;
    int64_t xa = e.x16, ya = e.y16;
    bool stepped = false;
    while (e.y16 < target16 && e.steps >= 0) {
        e.y16 += e.dy >> 8;
        e.dy += e.ddy;
        e.x16 += e.dx >> 8;
        e.dx += e.ddx;
        --e.steps;
        stepped = true;
    }
    int64_t x16 = e.x16;
    if (factor_ == 1 && stepped && e.y16 != ya) {
        // Interpolate the crossing between the points before and after this step. The stepping state
        // itself stays on the curve.
        int32_t run = static_cast<int32_t>(e.x16 - xa);
        int32_t back = static_cast<int32_t>(target16 - e.y16);
        x16 = e.x16 + fixedDiv(fixedMul(run, back), static_cast<int32_t>(e.y16 - ya));
    }
    e.x = static_cast<int32_t>((x16 + 0x8000) >> 16);
}

void Rasterizer::processScanline(int y) {
    if (factor_ == 1) {
        setTargetRow(target, y);
    } else {
        startRow(y >> shift_);
    }
    for (FillStyle* f = stackHead_; f; f = f->stackNext) f->inside = 0;
    stackHead_ = nullptr;
    for (ActiveEdge* e = activeHead_; e;) {
        ActiveEdge* next = e->next;
        applyRule(*e);
        if (y + 1 < e->y1) {
            stepEdge(*e, y + 1);
        } else {
            if (e->previous) {
                e->previous->next = e->next;
            } else {
                activeHead_ = e->next;
            }
            if (e->next) e->next->previous = e->previous;
            activePool_.release(e);
        }
        e = next;
    }
}

void Rasterizer::releaseActiveEdges() {
    while (ActiveEdge* e = activeHead_) {
        activeHead_ = e->next;
        activePool_.release(e);
    }
}

// ---- The fill stack ----------------------------------------------------------------------------------

// A change under an opaque, unclipped layer cannot show, so it does not even cut the span.
bool Rasterizer::hiddenAbove(const FillStyle* fill) const {
    for (const FillStyle* l = stackHead_; l && l != fill; l = l->stackNext) {
        if (!l->transparent && !l->clipLink) return true;
    }
    return false;
}

bool Rasterizer::hiddenAboveInsertion(const FillStyle* fill) const {
    for (const FillStyle* l = stackHead_; l && l->orderKey >= fill->orderKey; l = l->stackNext) {
        if (!l->transparent && !l->clipLink) return true;
    }
    return false;
}

void Rasterizer::insertFill(FillStyle* fill) {
    FillStyle* previous = nullptr;
    FillStyle* at = stackHead_;
    while (at && at->orderKey >= fill->orderKey) {
        previous = at;
        at = at->stackNext;
    }
    fill->stackPrevious = previous;
    fill->stackNext = at;
    if (at) at->stackPrevious = fill;
    if (previous) {
        previous->stackNext = fill;
    } else {
        stackHead_ = fill;
    }
}

void Rasterizer::removeFill(FillStyle* fill) {
    if (fill->stackPrevious) {
        fill->stackPrevious->stackNext = fill->stackNext;
    } else {
        stackHead_ = fill->stackNext;
    }
    if (fill->stackNext) fill->stackNext->stackPrevious = fill->stackPrevious;
    fill->stackNext = fill->stackPrevious = nullptr;
}

void Rasterizer::toggle(FillStyle* fill, int32_t x) {
    if (fill->inside == 0) {
        if (!hiddenAboveInsertion(fill)) flush(x);
        insertFill(fill);
        fill->inside = 1;
    } else {
        if (!hiddenAbove(fill)) flush(x);
        removeFill(fill);
        fill->inside = 0;
    }
}

void Rasterizer::applyRule(ActiveEdge& e) {
    switch (e.rule) {
        case EdgeRule::ToggleBoth:
            if (e.fillA) toggle(e.fillA, e.x);
            if (e.fillB) toggle(e.fillB, e.x);
            break;
        case EdgeRule::ToggleA:
            if (e.fillA) toggle(e.fillA, e.x);
            break;
        case EdgeRule::Winding: {
            FillStyle* fill = e.fillA;
            if (!fill) break;
            if (fill->inside != 0) {
                if (fill->inside + e.direction == 0) {
                    if (!hiddenAbove(fill)) flush(e.x);
                    removeFill(fill);
                }
                fill->inside += e.direction;
            } else {
                if (!hiddenAboveInsertion(fill)) flush(e.x);
                insertFill(fill);
                fill->inside = e.direction;
            }
            break;
        }
    }
}

int Rasterizer::collectLayers(FillStyle** layers, int capacity) const {
    int count = 0;
    for (FillStyle* l = stackHead_; l; l = l->stackNext) {
        if (l->kind == FillKind::Clip) continue;
        if (l->clipLink && !clipChainInside(l)) continue;
        // Past the capacity the last slot is overwritten, so the bottom layer always ends the list.
        layers[count < capacity ? count++ : capacity - 1] = l;
        if (!l->transparent) break;
    }
    return count;
}

void Rasterizer::flush(int32_t x) {
    int32_t from = pendingX_;
    pendingX_ = x;
    if (!stackHead_) return;
    if (factor_ > 1) {
        recordRuns(from, x);
        return;
    }
    from = std::max(from, subClip_.xmin);
    int32_t to = std::min(x, subClip_.xmax);
    if (to <= from) return;
    FillStyle* layers[kMaxLayers];
    int count = collectLayers(layers, kMaxLayers);
    if (count) paintLayers(layers, count, from, to);
}

void Rasterizer::paintLayers(FillStyle* const* layers, int count, int x0, int x1) {
    FillStyle* top = layers[0];
    if (count == 1 && !top->transparent) {
        top->direct(*top, *this, x0, x1);
        return;
    }
    FillStyle* bottom = layers[count - 1];
    Lanes buffer[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        int end = std::min(x1, x + kChunk);
        int n = end - x;
        int i = count - 1;
        if (bottom->transparent) {
            readRow(x, end, buffer);
        } else if (bottom->kind == FillKind::Solid) {
            // Solid layers right above an opaque solid merge into one colour.
            Lanes merged = solidLanes(*bottom);
            for (--i; i >= 0 && layers[i]->kind == FillKind::Solid; --i) merged = laneOver(solidLanes(*layers[i]), merged);
            std::fill(buffer, buffer + n, merged);
        }
        for (; i >= 0; --i) layers[i]->composite(*layers[i], *this, x, end, buffer);
        ops->write(target, x, end, buffer);
    }
}

// ---- Supersampling: coverage runs --------------------------------------------------------------------

void Rasterizer::startRow(int pixelRow) {
    if (!runs_ || runsRow_ != pixelRow) {
        freeRuns();
        runsRow_ = pixelRow;
        auto* run = static_cast<CoverageRun*>(runPool_.allocate());
        if (run) {
            run->x0 = subClip_.xmin;
            run->x1 = subClip_.xmax;
            run->next = nullptr;
            run->entryCount = 0;
            run->notSolid = false;
            run->identical = true;
            run->transparency = false;
        }
        runs_ = run;
    }
    cursor_ = runs_;
}

void Rasterizer::freeRuns() {
    while (CoverageRun* r = runs_) {
        runs_ = r->next;
        runPool_.release(r);
    }
    cursor_ = nullptr;
    runsRow_ = -1;
}

namespace {
// Splits a run at x; the new second part follows it. Runs without transparency hold one layer per
// entry, so only those are copied.
CoverageRun* splitRun(BlockPool& pool, CoverageRun* run, int32_t x) {
    auto* copy = static_cast<CoverageRun*>(pool.allocate());
    if (!copy) return nullptr;
    if (run->transparency) {
        std::memcpy(copy, run, sizeof(CoverageRun));
    } else {
        std::memcpy(copy, run, offsetof(CoverageRun, layers));
        for (int k = 0; k < run->entryCount; ++k) copy->layers[k][0] = run->layers[k][0];
    }
    copy->x0 = x;
    run->x1 = x;
    run->next = copy;
    return copy;
}
}  // namespace

void Rasterizer::recordRuns(int32_t a, int32_t b) {
    CoverageRun* run = cursor_;
    if (!run || run->x0 >= b) return;
    while (run && run->x1 <= a) run = run->next;
    cursor_ = run;
    if (!run) return;
    if (run->x0 < a) {
        run = splitRun(runPool_, run, a);
        cursor_ = run;
        if (!run) return;
    }
    FillStyle* layers[CoverageRun::kMaxLayers];
    int count = collectLayers(layers, CoverageRun::kMaxLayers);
    bool transparent = false;
    bool notSolid = false;
    for (int i = 0; i < count; ++i) {
        transparent |= layers[i]->transparent;
        notSolid |= layers[i]->kind != FillKind::Solid;
    }
    while (run && run->x0 < b) {
        bool last = false;
        if (run->x1 > b) {
            CoverageRun* second = splitRun(runPool_, run, b);
            if (!second) {
                cursor_ = nullptr;
                return;
            }
            last = true;
        }
        if (count && run->entryCount < CoverageRun::kMaxEntries) {
            int k = run->entryCount++;
            run->layerCount[k] = static_cast<uint8_t>(count);
            std::copy(layers, layers + count, run->layers[k]);
            run->notSolid |= notSolid;
            run->transparency |= transparent;
            if (k > 0 && run->identical) {
                run->identical = run->layerCount[0] == count && std::equal(layers, layers + count, run->layers[0]);
            }
        }
        run = run->next;
        if (last) break;
    }
    cursor_ = run;
}

namespace {
// The colour of a layer at a pixel; per-pixel fills cache their last sample.
Lanes layerAt(FillStyle& style, Rasterizer& raster, int row, int column) {
    if (style.kind == FillKind::Solid) return solidLanes(style);
    uint32_t key = (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(column) & 0xFFFF);
    if (style.sampleKey != key) {
        style.sample = style.evaluate(style, raster, column);
        style.sampleKey = key;
    }
    return style.sample;
}

Lanes entryAt(FillStyle* const* layers, int count, Rasterizer& raster, int row, int column, bool forceOpaque) {
    Lanes c = layerAt(*layers[count - 1], raster, row, column);
    for (int i = count - 2; i >= 0; --i) c = laneOver(layerAt(*layers[i], raster, row, column), c);
    if (forceOpaque) c.redAlpha = (c.redAlpha & 0xFFFF) | (255u << 16);
    return c;
}

Lanes runColorAt(CoverageRun& run, Rasterizer& raster, int row, int column) {
    bool forceOpaque = !run.transparency;
    if (run.identical) {
        return scaleLanes(entryAt(run.layers[0], run.layerCount[0], raster, row, column, forceOpaque), run.entryCount);
    }
    Lanes sum;
    for (int k = 0; k < run.entryCount; ++k) {
        sum = addLanes(sum, entryAt(run.layers[k], run.layerCount[k], raster, row, column, forceOpaque));
    }
    return sum;
}
}  // namespace

void Rasterizer::emitPending(int column, Lanes accumulated) {
    if (laneAlpha(accumulated) == 0) return;
    Lanes c = shiftLanes(accumulated, 2 * shift_);
    if (laneAlpha(c) != 255) {
        Lanes destination;
        readRow(column, column + 1, &destination);
        c = laneOver(c, destination);
    }
    ops->write(target, column, column + 1, &c);
}

void Rasterizer::resolveRow(int row) {
    setTargetRow(target, row);
    const int s = shift_;
    const int mask = factor_ - 1;
    int pendingColumn = -32000;
    Lanes accumulator;
    auto startPixel = [&](int column) {
        if (column != pendingColumn) {
            if (pendingColumn != -32000) emitPending(pendingColumn, accumulator);
            pendingColumn = column;
            accumulator = Lanes{};
        }
    };
    Lanes chunk[kChunk];
    Lanes destination[kChunk];
    while (CoverageRun* run = runs_) {
        runs_ = run->next;
        if (run->entryCount) {
            int p0 = run->x0 >> s, e0 = run->x0 & mask;
            int p1 = run->x1 >> s, e1 = run->x1 & mask;
            if (p0 == p1) {
                startPixel(p0);
                accumulator = addLanes(accumulator, scaleLanes(runColorAt(*run, *this, row, p0), static_cast<uint32_t>(e1 - e0)));
            } else {
                int start = p0;
                if (e0 > 0) {
                    startPixel(p0);
                    accumulator = addLanes(accumulator, scaleLanes(runColorAt(*run, *this, row, p0), static_cast<uint32_t>(factor_ - e0)));
                    start = p0 + 1;
                }
                if (start < p1) {
                    if (run->identical && run->entryCount == factor_) {
                        paintLayers(run->layers[0], run->layerCount[0], start, p1);
                    } else {
                        bool compose = run->transparency || run->entryCount < factor_;
                        for (int x = start; x < p1; x += kChunk) {
                            int end = std::min(p1, x + kChunk);
                            int n = end - x;
                            if (!run->notSolid) {
                                std::fill(chunk, chunk + n, shiftLanes(runColorAt(*run, *this, row, x), s));
                            } else {
                                for (int i = 0; i < n; ++i) chunk[i] = shiftLanes(runColorAt(*run, *this, row, x + i), s);
                            }
                            if (compose) {
                                readRow(x, end, destination);
                                for (int i = 0; i < n; ++i) chunk[i] = laneOver(chunk[i], destination[i]);
                            }
                            ops->write(target, x, end, chunk);
                        }
                    }
                }
                if (e1 > 0) {
                    startPixel(p1);
                    accumulator = addLanes(accumulator, scaleLanes(runColorAt(*run, *this, row, p1), static_cast<uint32_t>(e1)));
                }
            }
        }
        runPool_.release(run);
    }
    if (pendingColumn != -32000) emitPending(pendingColumn, accumulator);
    cursor_ = nullptr;
    runsRow_ = -1;
}

}  // namespace brainmark
