#include "render/rasterizer.h"

#include <algorithm>
#include <cstring>

#include "geometry/fixed.h"
#include "render/gradient.h"
#include "support/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // it closes usually holds the same layers. A hint while the lists since listsSince_ are kept.
    uint32_t lastList;
    int32_t listRow;
};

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

// A pixel of a row resolved by sums: the colours of the spans that cover part of it, weighted by the
// sub-pixels they cover, and the change, from the pixel before, of the colours covering whole pixels.
struct PixelSum {
    Lanes partial{0, 0};
    Lanes step{0, 0};
};

// A visible layer list as one flush saw it. The composed colour of an all-solid list is worked out
// once, when it is recorded, however many runs and pixels share it.
struct LayerList {
    uint32_t first;  // in the layer arena
    uint8_t count;
    bool solid;
    bool transparent;
    // Solid over an opaque bottom layer, composing to an opaque colour of lanes within 0..255: every
    // way of resolving a run of such lists comes to the sum of their colours over the sub-pixels.
    bool plain;
    Lanes color;
};

// A layer of the fill stack, with what the scan asks of it kept beside the pointer, so that walking
// the stack and composing a list touch one contiguous array.
struct StackEntry {
    static constexpr uint8_t kTransparent = 1;
    static constexpr uint8_t kHides = 2;     // opaque and unclipped: hides everything below
    static constexpr uint8_t kSpecial = 4;   // a clip layer or a clipped layer
    static constexpr uint8_t kNonSolid = 8;  // its colour varies across the span

    FillStyle* fill;
    uint32_t orderKey;
    uint8_t flags;
};

// An active edge in the scan order, with its column beside it so that sorting touches only the
// slots.
struct ActiveSlot {
    int32_t x;
    ActiveEdge* edge;
};

namespace {
ActiveEdge prefetchPad{};  // read ahead of the scan, never written

static_assert(sizeof(StackEntry) == 16, "two stack entries fill one 32-byte load pair");

// A recorded list copies the top of the stack; pairs of entries go per operation.
[[gnu::always_inline]] inline void copyStackFills(const StackEntry* stack, FillStyle** out, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stack + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stack + i + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(a, b));
    }
#endif
    for (; i < count; ++i)
        out[i] = stack[i].fill;
}

int shiftOf(int factor) {
    return factor == 4 ? 2 : factor == 2 ? 1 : 0;
}

// The layer stack must end at an opaque layer or at the destination; clip layers are never painted
// and a clipped layer shows only inside its whole clip chain.
bool clipChainInside(const FillStyle* style) {
    for (const FillStyle* clip = style->clipLink; clip && clip != FillStyle::outermostClip();
         clip = clip->clipLink) {
        if (clip->inside == 0) return false;
    }
    return true;
}

Lanes shiftLanes(Lanes c, int s) {
    return Lanes{(c.blueGreen >> s) & kLaneMask, (c.redAlpha >> s) & kLaneMask};
}
Lanes addLanes(Lanes a, Lanes b) {
    return Lanes{a.blueGreen + b.blueGreen, a.redAlpha + b.redAlpha};
}
Lanes scaleLanes(Lanes c, uint32_t k) {
    return Lanes{c.blueGreen * k, c.redAlpha * k};
}
}  // namespace

Rasterizer::Rasterizer()
    : activePool_(sizeof(ActiveEdge), 64, true),
      rampPool_(GradientFill::kRampSize * sizeof(uint32_t), kRampRecords, true),
      lookupPool_(1025, kLookupRecords, true) {}

Rasterizer::~Rasterizer() {
    systemFree(stack_);
    releaseActiveEdges();
    systemFree(active_);
    for (ScanSpan* spans : spans_)
        systemFree(spans);
    systemFree(layerArena_);
    systemFree(lists_);
    systemFree(buckets_);
    systemFree(target.errorRows[0]);
    systemFree(sums_);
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
    clip_ = Rect{std::max(bounds.xmin, update.xmin), std::min(bounds.xmax, update.xmax),
                 std::max(bounds.ymin, update.ymin), std::min(bounds.ymax, update.ymax)};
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
        usedBuckets_ = bucketCapacity_;
    }
    // Only buckets below the highest one filled since the last reset can hold edges.
    if (buckets_) std::memset(buckets_, 0, sizeof(Edge*) * static_cast<size_t>(usedBuckets_));
    usedBuckets_ = 0;
    releaseActiveEdges();
    clearStack();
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
            usedBuckets_ = std::max(usedBuckets_, bucket + 1);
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
    bool sameAsUniformRow = false;  // the row above was uniform and its edges all go on
    for (int32_t y = subClip_.ymin; y < subClip_.ymax; ++y) {
        bool rowStart = factor_ > 1 && (y & (factor_ - 1)) == 0;
        bool activated = activateBucket(y);
        if (rowStart && sameAsUniformRow && !activated && rowIsUniform(y)) {
            // The same vertical edges as the row above: its coverage runs hold for this row and for the
            // rows after it until an edge starts or ends.
            int32_t bound = std::min(subClip_.ymax, firstStartFrom(y + factor_));
            for (int i = 0; i < activeCount_; ++i)
                bound = std::min(bound, active_[i].edge->y1);
            // Every row that ends by the bound, and this one in any case.
            int rows = std::max(1, (bound - y) >> shift_);
            int32_t next = y + rows * factor_;
            if (wholeRowFill_) {
                if (!deferredRows_) deferredFirst_ = y >> shift_;
                deferredRows_ += rows;
            } else {
                for (int32_t row = y; row < next; row += factor_)
                    resolveRow(row >> shift_);
            }
            sameAsUniformRow = retireEdgesEndingBy(next) == 0;
            y = next - 1;
            continue;
        }
        fillDeferredRows();
        wholeRowFill_ = nullptr;
        sortActiveEdges();
        // Judged on the edges this sub-scanline sees: the scan retires those that end within it.
        bool uniform = rowStart && rowIsUniform(y);
        processScanline(y);
        sameAsUniformRow = false;
        if (uniform) {
            // Every sub-scanline of this row would record exactly what the first one did.
            repeatedRow_ = true;
            sameAsUniformRow = retireEdgesEndingBy(y + factor_) == 0;
            y += factor_ - 1;
        }
        if (factor_ > 1 && (y & (factor_ - 1)) == factor_ - 1) resolveRow(y >> shift_);
    }
    fillDeferredRows();
    wholeRowFill_ = nullptr;
    releaseActiveEdges();
    freeRuns();
    systemFree(target.errorRows[0]);
    target.errorRows[0] = target.errorRows[1] = nullptr;
    target.errorRowLength = 0;
    target.errorRow = -1;
}

bool Rasterizer::activateBucket(int y) {
    int bucket = y - subClip_.ymin;
    if (bucket >= std::min(bucketCount_, usedBuckets_) || !buckets_[bucket]) return false;
    int freshStart = activeCount_;
    for (Edge* e = buckets_[bucket]; e; e = e->scanLink) {
        if (!reserveSlots(activeCount_ + 1)) break;
        auto* a = static_cast<ActiveEdge*>(activePool_.allocate());
        if (!a) break;
        a->y1 = e->y1;
        a->isLine = e->isLine;
        a->rule = e->rule;
        a->direction = e->direction;
        a->fillA = e->fillA;
        a->fillB = e->fillB;
        a->listRow = INT32_MIN;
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
            if (e->y0 < y) {
                // A curve from above the clip reaches the first row as a scan from its start would: the
                // crossing is interpolated over the last row's stepping only.
                if (factor_ == 1 && e->y0 < y - 1) stepCurve(*a, y - 1);
                stepCurve(*a, y);
            }
        }
        active_[activeCount_++] = ActiveSlot{a->x, a};
    }
    if (activeCount_ > freshStart) {
        sortSlots(freshStart);
        mergeActive(freshStart);
        activeSorted_ = true;
    }
    return true;
}

bool Rasterizer::reserveSlots(int needed) {
    if (needed <= activeCapacity_) return true;
    int grown = activeCapacity_ ? activeCapacity_ * 2 : 512;
    while (grown < needed)
        grown *= 2;
    auto* slots =
        static_cast<ActiveSlot*>(systemAllocate(sizeof(ActiveSlot) * 2 * static_cast<size_t>(grown)));
    if (!slots) return false;
    if (activeCount_) std::memcpy(slots, active_, sizeof(ActiveSlot) * static_cast<size_t>(activeCount_));
    systemFree(active_);
    active_ = slots;
    mergeScratch_ = slots + grown;
    activeCapacity_ = grown;
    return true;
}

// Puts the edges activated at [fresh, count) among the older ones, sorted already, after every older
// edge of the same x: the order a stable sort of the older slots with the new ones appended after
// their neighbours would give.
void Rasterizer::mergeActive(int fresh) {
    ActiveSlot* added = active_ + fresh;
    int addedCount = activeCount_ - fresh;
    for (int i = 1; i < addedCount; ++i) {
        ActiveSlot e = added[i];
        int j = i;
        for (; j > 0 && added[j - 1].x > e.x; --j)
            added[j] = added[j - 1];
        added[j] = e;
    }
    std::memcpy(mergeScratch_, added, sizeof(ActiveSlot) * static_cast<size_t>(addedCount));
    int out = activeCount_;
    int older = fresh - 1;
    int newer = addedCount - 1;
    // Merge from the back, so the slots can be filled in place; the older slots that go after a new one
    // move as one block.
    while (newer >= 0) {
        int32_t x = mergeScratch_[newer].x;
        // The last older slot at or left of x: from the back in doubling steps, then halving.
        int stop = older;
        if (stop >= 0 && active_[stop].x > x) {
            int step = 1;
            int low = stop - 1;
            while (low >= 0 && active_[low].x > x) {
                stop = low;
                step *= 2;
                low = stop - step;
            }
            // active_[stop].x > x, and nothing in (low, stop) is left of it.
            low = std::max(low, -1);
            while (stop - low > 1) {
                int middle = low + (stop - low) / 2;
                if (active_[middle].x > x) {
                    stop = middle;
                } else {
                    low = middle;
                }
            }
            stop = low;
        }
        int moved = older - stop;
        if (moved) {
            out -= moved;
            std::memmove(active_ + out, active_ + stop + 1, sizeof(ActiveSlot) * static_cast<size_t>(moved));
        }
        older = stop;
        active_[--out] = mergeScratch_[newer--];
    }
}

// Whether edges start on a sub-scanline of [y0, y1).
bool Rasterizer::bucketsBetween(int32_t y0, int32_t y1) const {
    int end = std::min({bucketCount_, usedBuckets_, y1 - subClip_.ymin});
    for (int bucket = y0 - subClip_.ymin; bucket < end; ++bucket) {
        if (buckets_[bucket]) return true;
    }
    return false;
}

// The first sub-scanline at or below y where edges start; past the clip when there is none.
int32_t Rasterizer::firstStartFrom(int32_t y) const {
    int end = std::min(bucketCount_, usedBuckets_);
    for (int bucket = std::max(0, y - subClip_.ymin); bucket < end; ++bucket) {
        if (buckets_[bucket]) return bucket + subClip_.ymin;
    }
    return subClip_.ymax;
}

// True when the rest of the pixel row starting at sub-scanline y sees the same edges at the same
// columns: no edge starts or ends inside the row and every active edge is vertical.
bool Rasterizer::rowIsUniform(int32_t y) const {
    if (bucketsBetween(y + 1, y + factor_)) return false;
    for (int i = 0; i < activeCount_; ++i) {
        const ActiveEdge* e = active_[i].edge;
        if (!e->isLine || e->slope != 0 || e->y1 < y + factor_) return false;
    }
    return true;
}

int Rasterizer::retireEdgesEndingBy(int32_t y) {
    int kept = 0;
    for (int i = 0; i < activeCount_; ++i) {
        if (active_[i].edge->y1 <= y) {
            activePool_.release(active_[i].edge);
        } else {
            active_[kept++] = active_[i];
        }
    }
    int retired = activeCount_ - kept;
    activeCount_ = kept;
    return retired;
}

void Rasterizer::sortActiveEdges() {
    if (activeSorted_) {
        activeSorted_ = false;  // the scan moves the edges on
        return;
    }
    sortSlots(activeCount_);
}

// A stable insertion sort of the first `count` slots: they are nearly in order from the last
// scanline, so each edge moves back only past the edges it crossed.
void Rasterizer::sortSlots(int count) {
    for (int i = 1; i < count; ++i) {
        if (active_[i - 1].x <= active_[i].x) continue;
        ActiveSlot e = active_[i];
        int j = i;
        for (; j > 0 && active_[j - 1].x > e.x; --j)
            active_[j] = active_[j - 1];
        active_[j] = e;
    }
}

// One forward-difference step along a curve.
[[gnu::always_inline]] static inline void forwardStep(ActiveEdge& e) {
    e.y16 += e.dy >> 8;
    e.dy += e.ddy;
    e.x16 += e.dx >> 8;
    e.dx += e.ddx;
    --e.steps;
}

// Lines step by their slope in the scan loop; curves by forward differences here.
[[gnu::always_inline]] inline void Rasterizer::stepCurve(ActiveEdge& e, int32_t scanline) {
    if (factor_ > 1) {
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

void Rasterizer::processScanline(int y) {
    if (factor_ == 1) {
        setTargetRow(target, y);
    } else {
        startSubScanline(y);
    }
    clearStack();
    int kept = 0;
    // Slots past the last edge name a blank record, so fetching ahead needs no test. The slot array
    // has room for them: it is followed by the merge scratch, unused until the next activation.
    if (activeCount_) {
        std::fill(active_ + activeCount_, active_ + activeCount_ + kPrefetch, ActiveSlot{0, &prefetchPad});
    }
    for (int i = 0; i < activeCount_; ++i) {
        ActiveEdge* e = active_[i].edge;
        // The records lie in the pool in activation order, not in x order: fetch a few ahead, and the fill
        // of an edge already fetched.
        __builtin_prefetch(active_[i + kPrefetch].edge);
        __builtin_prefetch(active_[i + 4].edge->fillA);
        crossing_ = e;
        applyRule(*e);
        if (y + 1 < e->y1) {
            if (e->isLine) {
                e->x16 += e->slope;
                e->x = static_cast<int32_t>((e->x16 + 0x8000) >> 16);
            } else {
                stepCurve(*e, y + 1);
            }
            active_[kept++] = ActiveSlot{e->x, e};
        } else {
            activePool_.release(e);
        }
    }
    activeCount_ = kept;
    if (factor_ > 1) spanCount_[sub_] = static_cast<size_t>(spanEnd_ - spans_[sub_]);
}

void Rasterizer::releaseActiveEdges() {
    for (int i = 0; i < activeCount_; ++i)
        activePool_.release(active_[i].edge);
    activeCount_ = 0;
    activeSorted_ = false;
}

// ---- The fill stack ----------------------------------------------------------------------------------

// The stack is an array sorted by order key, highest first. A change under an opaque, unclipped
// layer cannot show, so it does not even cut the span; the topmost such layer is tracked, so that
// test is a comparison of order keys.
namespace {
[[gnu::always_inline]] inline StackEntry stackEntryOf(FillStyle* fill) {
    uint8_t flags = 0;
    if (fill->transparent) flags |= StackEntry::kTransparent;
    if (!fill->transparent && !fill->clipLink) flags |= StackEntry::kHides;
    if (fill->kind == FillKind::Clip || fill->clipLink) flags |= StackEntry::kSpecial;
    if (fill->kind != FillKind::Solid) flags |= StackEntry::kNonSolid;
    return StackEntry{fill, fill->orderKey, flags};
}
}  // namespace

void Rasterizer::clearStack() {
    for (int i = 0; i < stackSize_; ++i)
        stack_[i].fill->inside = 0;
    stackSize_ = 0;
    topOpaque_ = -1;
    specialLayers_ = 0;
    nonSolidLayers_ = 0;
    clippedOpaque_ = 0;
}

namespace {
constexpr int kShortStack = 8;

// Moves the stack entries [from, from + count) by one place. A short move goes as one fixed block of
// kShortStack entries through registers, however many of them count: the stack keeps that much room
// past its last entry.
[[gnu::always_inline]] inline void shiftEntries(StackEntry* to, const StackEntry* from, int count) {
#if defined(__SSE2__)
    if (count <= kShortStack) {
        __m128i block[kShortStack];
        for (int i = 0; i < kShortStack; ++i) {
            block[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        }
        for (int i = 0; i < kShortStack; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block[i]);
        return;
    }
#endif
    std::memmove(to, from, sizeof(StackEntry) * static_cast<size_t>(count));
}

// The first index whose key is below `key` (strict) or at most `key`; branch-free, since order keys
// are not predictable.
template <bool kAfterEqual>
int stackSearch(const StackEntry* stack, int size, uint32_t key) {
    if (size <= kShortStack) {
        // Shallow stacks, the usual ones: count the entries before, without a branch per entry.
        int at = 0;
        for (int i = 0; i < size; ++i) {
            uint32_t k = stack[i].orderKey;
            at += (kAfterEqual ? k >= key : k > key) ? 1 : 0;
        }
        return at;
    }
    const StackEntry* base = stack;
    int n = size;
    while (n > 1) {
        int half = n / 2;
        uint32_t k = base[half - 1].orderKey;
        bool before = kAfterEqual ? k >= key : k > key;
        base = before ? base + half : base;
        n -= half;
    }
    int at = static_cast<int>(base - stack);
    if (n == 1) {
        uint32_t k = base->orderKey;
        at += (kAfterEqual ? k >= key : k > key) ? 1 : 0;
    }
    return at;
}
}  // namespace

[[gnu::always_inline]] inline int Rasterizer::findInStack(const FillStyle* fill) const {
    int low = stackSearch<false>(stack_, stackSize_, fill->orderKey);
    for (int i = low; i < stackSize_ && stack_[i].orderKey == fill->orderKey; ++i) {
        if (stack_[i].fill == fill) return i;
    }
    return -1;
}

[[gnu::always_inline]] inline bool Rasterizer::hiddenAbove(const FillStyle* fill) const {
    if (topOpaque_ < 0) return false;
    const StackEntry& top = stack_[topOpaque_];
    if (top.fill == fill || top.orderKey < fill->orderKey) return false;
    if (top.orderKey > fill->orderKey) return true;
    return findInStack(fill) > topOpaque_;
}

bool Rasterizer::hiddenAboveInsertion(const FillStyle* fill) const {
    return topOpaque_ >= 0 && stack_[topOpaque_].orderKey >= fill->orderKey;
}

// Whether a layer entering or leaving the stack at `index` changes the visible list of a stack without
// clips (`visible` layers down to the first opaque one, counted with the layer in place): not when it
// lies under the first opaque layer, nor when a full list drops it (between its 11th and bottom slots).
bool Rasterizer::showsInList(int index, int visible) const {
    if (topOpaque_ >= 0 && index > topOpaque_) return false;
    return index < kListLayers - 1 || index >= visible - 1;
}

[[gnu::always_inline]] inline void Rasterizer::insertFill(FillStyle* fill) {
    if (stackSize_ + kShortStack + 1 >= stackCapacity_) {
        int grown = stackCapacity_ ? stackCapacity_ * 2 : 256;
        auto* bigger =
            static_cast<StackEntry*>(systemAllocate(sizeof(StackEntry) * static_cast<size_t>(grown)));
        if (!bigger) return;  // the layer goes undrawn on this scanline
        if (stackSize_) std::memcpy(bigger, stack_, sizeof(StackEntry) * static_cast<size_t>(stackSize_));
        systemFree(stack_);
        stack_ = bigger;
        stackCapacity_ = grown;
    }
    int specialBefore = specialLayers_;
    // After every layer whose order key is at least its own.
    int low = stackSearch<true>(stack_, stackSize_, fill->orderKey);
    shiftEntries(stack_ + low + 1, stack_ + low, stackSize_ - low);
    StackEntry entry = stackEntryOf(fill);
    stack_[low] = entry;
    ++stackSize_;
    if (topOpaque_ >= low) ++topOpaque_;
    if ((entry.flags & StackEntry::kHides) && (topOpaque_ < 0 || low < topOpaque_)) topOpaque_ = low;
    if (entry.flags & StackEntry::kSpecial) ++specialLayers_;
    if (entry.flags & StackEntry::kNonSolid) ++nonSolidLayers_;
    if (!fill->transparent && fill->clipLink) ++clippedOpaque_;
    if (specialBefore || specialLayers_ || showsInList(low, topOpaque_ >= 0 ? topOpaque_ + 1 : stackSize_)) {
        listDirty_ = true;
    }
}

[[gnu::always_inline]] inline void Rasterizer::removeFill(FillStyle* fill) {
    int at = findInStack(fill);
    if (at < 0) return;
    uint8_t flags = stack_[at].flags;
    if (specialLayers_ || showsInList(at, topOpaque_ >= 0 ? topOpaque_ + 1 : stackSize_)) listDirty_ = true;
    shiftEntries(stack_ + at, stack_ + at + 1, stackSize_ - at - 1);
    --stackSize_;
    if (at == topOpaque_) {
        topOpaque_ = -1;
        for (int i = at; i < stackSize_; ++i) {
            if (stack_[i].flags & StackEntry::kHides) {
                topOpaque_ = i;
                break;
            }
        }
    } else if (at < topOpaque_) {
        --topOpaque_;
    }
    if (flags & StackEntry::kSpecial) --specialLayers_;
    if (flags & StackEntry::kNonSolid) --nonSolidLayers_;
    if (!fill->transparent && fill->clipLink) --clippedOpaque_;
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

[[gnu::always_inline]] inline void Rasterizer::applyRule(ActiveEdge& e) {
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

int Rasterizer::collectLayers(StackEntry* layers, int capacity) const {
    if (specialLayers_ == 0) {
        // No clips: the visible layers are the stack down to its first opaque layer.
        int visible = topOpaque_ >= 0 ? topOpaque_ + 1 : stackSize_;
        if (visible <= capacity) {
            std::memcpy(layers, stack_, sizeof(StackEntry) * static_cast<size_t>(visible));
            return visible;
        }
        // Past the capacity the last slot is overwritten, so the bottom layer always ends the list.
        std::memcpy(layers, stack_, sizeof(StackEntry) * static_cast<size_t>(capacity - 1));
        layers[capacity - 1] = stack_[visible - 1];
        return capacity;
    }
    int count = 0;
    for (int i = 0; i < stackSize_; ++i) {
        const StackEntry& l = stack_[i];
        if (l.fill->kind == FillKind::Clip) continue;
        if (l.fill->clipLink && !clipChainInside(l.fill)) continue;
        if (count == capacity - 1 && clippedOpaque_ == 0 && topOpaque_ >= i) {
            // The list is full and no clipped opaque layer can end it early: its bottom is the
            // topmost unclipped opaque layer.
            layers[count++] = stack_[topOpaque_];
            return count;
        }
        layers[count < capacity ? count++ : capacity - 1] = l;
        if (!(l.flags & StackEntry::kTransparent)) break;
    }
    return count;
}

// Every crossing that shows comes here: recording stays in line, painting at factor 1 does not.
[[gnu::always_inline]] inline void Rasterizer::flush(int32_t x) {
    int32_t from = pendingX_;
    pendingX_ = x;
    if (stackSize_ == 0) return;
    if (factor_ > 1) {
        recordSpan(from, x);
        return;
    }
    paintSpan(from, x);
}

void Rasterizer::paintSpan(int32_t from, int32_t x) {
    from = std::max(from, subClip_.xmin);
    int32_t to = std::min(x, subClip_.xmax);
    if (to <= from) return;
    StackEntry entries[kMaxLayers];
    int count = collectLayers(entries, kMaxLayers);
    if (count) paintEntries(entries, count, from, to);
}

void Rasterizer::paintEntries(const StackEntry* entries, int count, int x0, int x1) {
    FillStyle* layers[kMaxLayers];
    for (int i = 0; i < count; ++i)
        layers[i] = entries[i].fill;
    paintLayers(layers, count, x0, x1);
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
            Lanes merged = bottom->lanes;
            for (--i; i >= 0 && layers[i]->kind == FillKind::Solid; --i)
                merged = laneOver(layers[i]->lanes, merged);
            std::fill(buffer, buffer + n, merged);
        }
        for (; i >= 0; --i)
            layers[i]->composite(*layers[i], *this, x, end, buffer);
        ops->write(target, x, end, buffer);
    }
}

// ---- Supersampling: coverage runs --------------------------------------------------------------------

namespace {
// Grows a scratch array to hold `needed` items; false when memory runs out.
template <class T>
bool reserveScratch(T*& items, size_t& capacity, size_t size, size_t needed) {
    if (needed <= capacity) return true;
    size_t grown = capacity ? capacity * 2 : 1024;
    while (grown < needed)
        grown *= 2;
    T* bigger = static_cast<T*>(systemAllocate(grown * sizeof(T)));
    if (!bigger) return false;
    if (size) std::memcpy(bigger, items, size * sizeof(T));
    systemFree(items);
    items = bigger;
    capacity = grown;
    return true;
}
}  // namespace

// Each sub-scanline of the pixel row records its spans in x order: where it flushed, with the visible
// list of the interval. The coverage runs of the row are the intervals between the ends of all of them,
// worked out when the row is resolved.
void Rasterizer::startSubScanline(int32_t y) {
    sub_ = y & (factor_ - 1);
    scanRow_ = y;
    if (sub_ == 0) {
        for (size_t& count : spanCount_)
            count = 0;
        // The lists stay from row to row while they are few and all plain: an edge's list on the last
        // sub-scanline of the row above is then a hint for the first one of this row, and a row that
        // records no list that is not plain names none in its spans.
        if (listCount_ == 0 || listCount_ > kKeptLists || layerCount_ > kKeptLists * 4 || nonPlainLists_) {
            layerCount_ = 0;
            listCount_ = 0;
            listsSince_ = y;
            nonPlainLists_ = 0;
        }
        repeatedRow_ = false;
    }
    spanCount_[sub_] = 0;
    hintCursor_ = 0;
    listDirty_ = true;
    // A sub-scanline flushes at most twice per edge, and records at most one list per span: room for
    // all of them up front spares a check per span.
    size_t most = 2 * static_cast<size_t>(activeCount_) + 2;
    int k = sub_;
    size_t layers = layerCount_ + most * kListLayers;
    scratchReserved_ = reserveScratch(spans_[k], spanCapacity_[k], spanCount_[k], most) &&
                       reserveScratch(lists_, listCapacity_, listCount_, listCount_ + most) &&
                       reserveScratch(layerArena_, layerCapacity_, layerCount_, layers);
    spanEnd_ = spans_[k];
}

void Rasterizer::freeRuns() {
    for (size_t& count : spanCount_)
        count = 0;
    layerCount_ = 0;
    listCount_ = 0;
    repeatedRow_ = false;
}

// Where the scan flushes [a, b) on a sub-scanline with fills in the stack. Within the clip the ends cut
// the row's runs, even when nothing is visible or the interval is empty.
[[gnu::always_inline]] inline void Rasterizer::recordSpan(int32_t a, int32_t b) {
    int32_t x0 = std::max(a, subClip_.xmin);
    int32_t x1 = std::min(b, subClip_.xmax);
    uint32_t list = kNoList;
    if (x0 >= x1) {
        if (a != b || a <= subClip_.xmin || a >= subClip_.xmax) return;
        x0 = x1 = a;
    } else {
        list = recordList(x0);
    }
    if (!scratchReserved_) {
        int k = sub_;
        spanCount_[k] = static_cast<size_t>(spanEnd_ - spans_[k]);
        if (!reserveScratch(spans_[k], spanCapacity_[k], spanCount_[k], spanCount_[k] + 1)) return;
        spanEnd_ = spans_[k] + spanCount_[k];
    }
    *spanEnd_++ = ScanSpan{x0, x1, list};
}

// The visible list of the current stack, recorded unless it is the one the last span of this
// sub-scanline saw, the one the crossing edge closed on the sub-scanline before or else the one the
// sub-scanline above saw at x; kNoList when it is empty or memory runs out.
[[gnu::always_inline]] inline uint32_t Rasterizer::recordList(int32_t x) {
    if (!listDirty_) return currentList_;
    uint32_t hint = kNoList;
    ActiveEdge* edge = crossing_;
    if (edge->listRow >= listsSince_) {
        hint = edge->lastList;
    } else if (sub_ > 0) {
        const ScanSpan* above = spans_[sub_ - 1];
        size_t count = spanCount_[sub_ - 1];
        size_t i = hintCursor_;
        while (i < count && above[i].x1 <= x)
            ++i;
        hintCursor_ = i;
        if (i < count && above[i].x0 <= x) hint = above[i].list;
    }
    if (hint != kNoList && specialLayers_ == 0 && topOpaque_ >= 0 && topOpaque_ < kListLayers) {
        // The common case in line: a short list ending at an opaque layer, the one seen above.
        const LayerList& previous = lists_[hint];
        int count = topOpaque_ + 1;
        if (previous.count == count) {
            FillStyle* const* old = layerArena_ + previous.first;
            int i = 0;
            while (i < count && old[i] == stack_[i].fill)
                ++i;
            if (i == count) {
                currentList_ = hint;
                listDirty_ = false;
                edge->lastList = hint;
                edge->listRow = scanRow_;
                return hint;
            }
        }
        hint = kNoList;  // compared already
    }
    uint32_t recorded = newList(hint);
    currentList_ = recorded;
    listDirty_ = false;
    edge->lastList = recorded;
    edge->listRow = scanRow_;
    return recorded;
}

uint32_t Rasterizer::newList(uint32_t hint) {
    constexpr int kCap = kListLayers;
    if (!scratchReserved_ && (!reserveScratch(layerArena_, layerCapacity_, layerCount_, layerCount_ + kCap) ||
                              !reserveScratch(lists_, listCapacity_, listCount_, listCount_ + 1))) {
        return kNoList;
    }
    FillStyle** layers = layerArena_ + layerCount_;
    int count = 0;
    bool transparent = false;
    bool solid = true;
    if (specialLayers_ == 0) {
        // Without clips the visible list is the stack down to its first opaque layer, the bottom one
        // taking the last slot when there are more: compare it in place with the list above.
        int visible = topOpaque_ >= 0 ? topOpaque_ + 1 : stackSize_;
        if (visible == 0) return kNoList;
        count = std::min(visible, kCap);
        if (hint != kNoList) {
            const LayerList& previous = lists_[hint];
            if (previous.count == count) {
                FillStyle* const* old = layerArena_ + previous.first;
                int i = 0;
                while (i < count - 1 && old[i] == stack_[i].fill)
                    ++i;
                if (i == count - 1 && old[i] == stack_[visible - 1].fill) return hint;
            }
        }
        copyStackFills(stack_, layers, count - 1);
        layers[count - 1] = stack_[visible - 1].fill;
        // Every layer above the last is transparent, or the walk would have stopped there.
        transparent = count > 1 || (stack_[visible - 1].flags & StackEntry::kTransparent);
        if (nonSolidLayers_) {
            for (int i = 0; i < count; ++i)
                solid &= layers[i]->kind == FillKind::Solid;
        }
    } else {
        StackEntry entries[kCap];
        count = collectLayers(entries, kCap);
        if (!count) return kNoList;
        uint8_t flags = 0;
        for (int i = 0; i < count; ++i) {
            layers[i] = entries[i].fill;
            flags |= entries[i].flags;
        }
        transparent = flags & StackEntry::kTransparent;
        solid = !(flags & StackEntry::kNonSolid);
        if (hint != kNoList) {
            const LayerList& previous = lists_[hint];
            size_t bytes = sizeof(FillStyle*) * static_cast<size_t>(count);
            if (previous.count == count && std::memcmp(layerArena_ + previous.first, layers, bytes) == 0) {
                return hint;
            }
        }
    }
    LayerList& list = lists_[listCount_];
    list.first = static_cast<uint32_t>(layerCount_);
    list.count = static_cast<uint8_t>(count);
    list.solid = solid;
    list.transparent = transparent;
    if (solid) {
        // Nearly every list is needed at some pixel; composing it now keeps resolving to plain loads.
        Lanes c = layers[count - 1]->lanes;
        for (int i = count - 2; i >= 0; --i)
            c = laneOver(layers[i]->lanes, c);
        list.color = c;
    } else {
        list.color = Lanes{};
    }
    const bool lanesInRange = ((list.color.blueGreen | list.color.redAlpha) & 0xFF00FF00) == 0;
    list.plain = solid && !layers[count - 1]->transparent && lanesInRange && laneAlpha(list.color) == 255;
    nonPlainLists_ += !list.plain;
    layerCount_ += static_cast<size_t>(count);
    return static_cast<uint32_t>(listCount_++);
}

bool Rasterizer::sameList(uint32_t a, uint32_t b) const {
    if (a == b) return true;
    const LayerList& x = lists_[a];
    const LayerList& y = lists_[b];
    return x.count == y.count &&
           std::memcmp(layerArena_ + x.first, layerArena_ + y.first, sizeof(FillStyle*) * x.count) == 0;
}

namespace {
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

Lanes Rasterizer::listColorAt(uint32_t index, int row, int column, bool forceOpaque) {
    const LayerList& list = lists_[index];
    if (list.solid) return list.color;
    return entryAt(layerArena_ + list.first, list.count, *this, row, column, forceOpaque);
}

// The sum of a run's entries at a pixel column.
Lanes Rasterizer::runColorAt(const RunEntries& run, int row, int column) {
    bool forceOpaque = !run.transparency;
    if (run.identical) return scaleLanes(listColorAt(run.list[0], row, column, forceOpaque), run.count);
    Lanes sum{};
    for (int k = 0; k < run.count; ++k) {
        sum = addLanes(sum, listColorAt(run.list[k], row, column, forceOpaque));
    }
    return sum;
}

void Rasterizer::emitPending(int column, Lanes accumulated) {
    if (laneAlpha(accumulated) == 0) return;
    Lanes c = shiftLanes(accumulated, 2 * shift_);
    if (target.format == PixelFormat::Bgra32 || target.format == PixelFormat::Bgra32Alt) {
        // Edge pixels come one at a time: the 32-bit read and write in line.
        if (!target.rowAddress) return;
        uint8_t* p = target.rowAddress + 4 * (column + target.xOffset);
        if (laneAlpha(c) != 255) {
            Lanes destination =
                destinationRead ? makeLanes(p[0], p[1], p[2], p[3]) : makeLanes(255, 255, 255, 0);
            c = laneOver(c, destination);
        }
        const auto clamp = [](uint32_t lane) { return static_cast<uint8_t>(lane < 255 ? lane : 255); };
        p[0] = clamp(laneBlue(c));
        p[1] = clamp(laneGreen(c));
        p[2] = clamp(laneRed(c));
        p[3] = clamp(laneAlpha(c));
        return;
    }
    if (laneAlpha(c) != 255) {
        Lanes destination;
        readRow(column, column + 1, &destination);
        c = laneOver(c, destination);
    }
    ops->write(target, column, column + 1, &c);
}

void Rasterizer::addPartial(int column, Lanes amount) {
    if (column != pendingColumn_) {
        if (pendingColumn_ != kNoColumn) emitPending(pendingColumn_, accumulator_);
        pendingColumn_ = column;
        accumulator_ = Lanes{};
    }
    accumulator_ = addLanes(accumulator_, amount);
}

// One coverage run [x0, x1) of the row with its entries (one per sub-scanline that saw a list there).
[[gnu::always_inline]] inline void Rasterizer::resolveRun(int32_t x0, int32_t x1, RunEntries& run, int row) {
    const int s = shift_;
    const int mask = factor_ - 1;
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
                (!list.solid || !first.solid || list.color == first.color) && sameList(run.list[0], index);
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
        addPartial(p0, scaleLanes(colorAt(p0), static_cast<uint32_t>(factor_ - e0)));
        start = p0 + 1;
    }
    if (start < p1) {
        FillStyle* const* layers = layerArena_ + first.first;
        if (run.identical && run.count == factor_ && first.solid && first.count > 1 &&
            !layers[first.count - 1]->transparent) {
            // Solid layers over an opaque solid: the stack composes to the list's colour, worked out
            // when it was recorded.
            Lanes chunk[kChunk];
            std::fill(chunk, chunk + std::min(kChunk, p1 - start), first.color);
            for (int x = start; x < p1; x += kChunk)
                ops->write(target, x, std::min(p1, x + kChunk), chunk);
        } else if (run.identical && run.count == factor_) {
            paintLayers(layers, first.count, start, p1);
        } else {
            Lanes chunk[kChunk];
            Lanes destination[kChunk];
            bool compose = run.transparency || run.count < factor_;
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
                    readRow(x, end, destination);
                    for (int i = 0; i < n; ++i)
                        chunk[i] = laneOver(chunk[i], destination[i]);
                }
                ops->write(target, x, end, chunk);
            }
        }
    }
    if (e1 > 0) addPartial(p1, scaleLanes(colorAt(p1), static_cast<uint32_t>(e1)));
}

// The opaque solid fill a repeated row is one direct span of, edge to edge of rows that lie one after
// another in memory, with a pattern the same at every pixel; nullptr otherwise.
FillStyle* Rasterizer::wholeRowFill() const {
    bool wide = target.format == PixelFormat::Bgra32 || target.format == PixelFormat::Bgra32Alt;
    if (spanCount_[0] != 1 || !wide) return nullptr;
    const ScanSpan& span = spans_[0][0];
    if (span.list == kNoList || span.x0 != subClip_.xmin || span.x1 != subClip_.xmax) return nullptr;
    bool wholeRows = clip_.xmin == 0 && clip_.xmax == target.width && target.xOffset == 0;
    if (!wholeRows || target.stride != 4 * target.width) return nullptr;
    const LayerList& list = lists_[span.list];
    FillStyle* fill = layerArena_[list.first];
    if (list.count != 1 || fill->kind != FillKind::Solid || fill->transparent) return nullptr;
    const uint32_t* cells = &fill->pattern.cells[0][0];
    for (int i = 1; i < 16; ++i) {
        if (cells[i] != cells[0]) return nullptr;
    }
    return fill;
}

void Rasterizer::fillDeferredRows() {
    if (!deferredRows_) return;
    int last = deferredFirst_ + deferredRows_ - 1;
    setTargetRow(target, last);
    uint8_t* lastAddress = target.rowAddress;
    setTargetRow(target, deferredFirst_);
    if (target.rowAddress && lastAddress < target.rowAddress) target.rowAddress = lastAddress;
    ops->fillSolid(target, wholeRowFill_->pattern, 0, target.width * deferredRows_);
    deferredRows_ = 0;
}

// The runs of a row whose sub-scanlines saw different spans: the intervals between the ends of all of
// them, swept across the sub-scanlines' arrays. Each sub-scanline keeps the list it contributes and
// where that changes, and the sum of the contributions is kept up to date, so an interval costs only
// the sub-scanlines whose span ends there. The factor is a constant so that the loops unroll.
template <int kFactor>
void Rasterizer::resolveMerged(int row, RunEntries& run) {
    const int s = kFactor == 4 ? 2 : 1;
    const ScanSpan* spans[kFactor];
    const ScanSpan* ends[kFactor];
    int32_t bound[kFactor];   // where the sub-scanline's contribution changes next
    uint32_t entry[kFactor];  // its list up to there, kNoList for none
    Lanes sum{};
    int count = 0;
    int notSolid = 0;
    int32_t x = subClip_.xmin;
    const int32_t xmax = subClip_.xmax;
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
bool Rasterizer::resolveSummed() {
    const int s = kFactor == 4 ? 2 : 1;
    const int mask = kFactor - 1;
    if (!summedRows || nonPlainLists_ != 0 ||
        (target.format != PixelFormat::Bgra32 && target.format != PixelFormat::Bgra32Alt)) {
        return false;
    }
    const int first = clip_.xmin;
    const size_t width = static_cast<size_t>(clip_.xmax - clip_.xmin) + 2;
    if (width > sumCapacity_) {
        auto* grown = static_cast<PixelSum*>(systemAllocate(sizeof(PixelSum) * width));
        if (!grown) return false;
        std::memset(static_cast<void*>(grown), 0, sizeof(PixelSum) * width);
        systemFree(sums_);
        sums_ = grown;
        sumCapacity_ = width;
    }
    PixelSum* sums = sums_ - first;  // indexed by pixel column
    int low = clip_.xmax, high = first;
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
            const Lanes c = lists_[span.list].color;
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
    high = std::min(high, clip_.xmax - 1);
    uint8_t* row = target.rowAddress;
    // A pixel goes out as a partly covered pixel would.
    const auto emit = [&](int p, Lanes sum) {
        if (laneAlpha(sum) == 0 || !row) return;
        Lanes c = shiftLanes(sum, 2 * s);
        uint8_t* out = row + 4 * (p + target.xOffset);
        if (laneAlpha(c) != 255) {
            const Lanes destination =
                destinationRead ? makeLanes(out[0], out[1], out[2], out[3]) : makeLanes(255, 255, 255, 0);
            c = laneOver(c, destination);
        }
        const auto clamp = [](uint32_t lane) { return static_cast<uint8_t>(lane < 255 ? lane : 255); };
        out[0] = clamp(laneBlue(c));
        out[1] = clamp(laneGreen(c));
        out[2] = clamp(laneRed(c));
        out[3] = clamp(laneAlpha(c));
    };
    Lanes whole{0, 0};
    int p = low;
#if defined(__SSE2__)
    if (row) {
        // Two pixels at a time; pairs that come out opaque are stored as they are.
        static_assert(sizeof(PixelSum) == 16, "a pixel's sums fill one 16-byte load");
        const __m128i alphaLanes =
            _mm_setr_epi32(0, static_cast<int>(0xFFFF0000), 0, static_cast<int>(0xFFFF0000));
        const __m128i opaque = _mm_setr_epi32(0, 0x00FF0000, 0, 0x00FF0000);
        const __m128i laneMask = _mm_set1_epi32(static_cast<int>(kLaneMask));
        const __m128i zero = _mm_setzero_si128();
        __m128i wholeBoth = zero;  // the running sum, in both halves
        for (; p + 1 <= high; p += 2) {
            auto* cells = reinterpret_cast<__m128i*>(sums + p);
            const __m128i a = _mm_loadu_si128(cells);
            const __m128i b = _mm_loadu_si128(cells + 1);
            const __m128i steps = _mm_unpackhi_epi64(a, b);
            const __m128i running = _mm_add_epi32(wholeBoth, _mm_add_epi32(steps, _mm_slli_si128(steps, 8)));
            wholeBoth = _mm_unpackhi_epi64(running, running);
            const __m128i sum = _mm_add_epi32(running, _mm_unpacklo_epi64(a, b));
            _mm_storeu_si128(cells, zero);
            _mm_storeu_si128(cells + 1, zero);
            const __m128i c = _mm_and_si128(_mm_srli_epi32(sum, 2 * s), laneMask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(c, alphaLanes), opaque)) == 0xFFFF) {
                auto* out = reinterpret_cast<__m128i*>(row + 4 * (p + target.xOffset));
                _mm_storel_epi64(out, _mm_packus_epi16(c, c));
                continue;
            }
            Lanes pair[2];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pair), sum);
            emit(p, pair[0]);
            emit(p + 1, pair[1]);
        }
        Lanes last[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), wholeBoth);
        whole = last[0];
    }
#endif
    for (; p <= high; ++p) {
        PixelSum& cell = sums[p];
        whole = addLanes(whole, cell.step);
        const Lanes sum = addLanes(whole, cell.partial);
        cell = PixelSum{};
        emit(p, sum);
    }
    for (p = std::max(p, low); p <= touched; ++p)
        sums[p] = PixelSum{};
    return true;
}

void Rasterizer::resolveRow(int row) {
    setTargetRow(target, row);
    pendingColumn_ = kNoColumn;
    accumulator_ = Lanes{};
    RunEntries run;
    // The spans stay until the next row starts scanning: a following row with the same edges reuses them.
    if (repeatedRow_) {
        // Every sub-scanline recorded what the first one did.
        const ScanSpan* spans = spans_[0];
        wholeRowFill_ = wholeRowFill();
        for (size_t i = 0, n = spanCount_[0]; i < n; ++i) {
            const ScanSpan& span = spans[i];
            if (span.list == kNoList) continue;
            run.count = static_cast<uint8_t>(factor_);
            for (int k = 0; k < factor_; ++k)
                run.list[k] = span.list;
            resolveRun(span.x0, span.x1, run, row);
        }
    } else if (factor_ == 4) {
        if (!resolveSummed<4>()) resolveMerged<4>(row, run);
    } else {
        if (!resolveSummed<2>()) resolveMerged<2>(row, run);
    }
    if (pendingColumn_ != kNoColumn) emitPending(pendingColumn_, accumulator_);
}

}  // namespace brainmark
