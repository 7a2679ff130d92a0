#include "render/rasterizer.h"

#include <algorithm>

#include "render/gradient.h"
#include "support/memory.h"

namespace brainmark {

namespace {
int shiftOf(int factor) {
    return factor == 4 ? 2 : factor == 2 ? 1 : 0;
}
}  // namespace

Rasterizer::Rasterizer()
    : rampPool_(GradientFill::kRampSize * sizeof(uint32_t), kRampRecords, true),
      lookupPool_(1025, kLookupRecords, true) {}

Rasterizer::~Rasterizer() {
    systemFree(target.errorRows[0]);
}

void Rasterizer::attachTarget(FrameBuffer* frame, const PixelBox& pixels, int factor) {
    if (factor) setFactor(factor);
    shift_ = shiftOf(factor_);
    coverage_.setShift(shift_);
    buffer_ = frame;
    clip_ = subClip_ = PixelBox{};
    edges_.clearRows();
    if (!frame || !frame->pixels) return;
    PixelTarget fresh = frame->target();
    fresh.dither = dither;
    fresh.errorRows[0] = target.errorRows[0];
    fresh.errorRows[1] = target.errorRows[1];
    fresh.errorRowLength = target.errorRowLength;
    target = fresh;
    ops = &pixelFormatOps(frame->format);
    clip_ = intersect(PixelBox::ofSize(frame->width, frame->height), pixels);
    if (clip_.isEmpty()) return;
    subClip_ = scaled(clip_, factor_);
    edges_.setRows(subClip_.top, subClip_.bottom);
}

void Rasterizer::resetEdges() {
    edges_.reset();
    fills_.clear();
    pendingWork_ = false;
    layerCounter_ = 0;
}

void Rasterizer::registerObject(Edge* edges, FillStyle* styles, FillStyle* clipLink) {
    if (!clip_.isEmpty()) {
        edges_.add(edges);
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

// ---- The scan ---------------------------------------------------------------------------------------

void Rasterizer::render() {
    if (clip_.isEmpty() || !edges_.hasBuckets()) return;
    bool sameAsUniformRow = false;  // the row above was uniform and its edges all go on
    for (int32_t y = subClip_.top; y < subClip_.bottom; ++y) {
        bool rowStart = factor_ > 1 && (y & (factor_ - 1)) == 0;
        bool activated = edges_.activate(y, factor_);
        if (rowStart && sameAsUniformRow && !activated && edges_.rowIsUniform(y, factor_)) {
            // The same vertical edges as the row above: its coverage runs hold for this row and for the
            // rows after it until an edge starts or ends.
            int32_t bound = edges_.steadyUntil(y + factor_);
            // Every row that ends by the bound, and this one in any case.
            int rows = std::max(1, (bound - y) >> shift_);
            int32_t next = y + rows * factor_;
            coverage_.repeatRows(y >> shift_, rows);
            sameAsUniformRow = edges_.retireEndingBy(next) == 0;
            y = next - 1;
            continue;
        }
        coverage_.endRepeats();
        edges_.sort();
        // Judged on the edges this sub-scanline sees: the scan retires those that end within it.
        bool uniform = rowStart && edges_.rowIsUniform(y, factor_);
        processScanline(y);
        sameAsUniformRow = false;
        if (uniform) {
            // Every sub-scanline of this row would record exactly what the first one did.
            coverage_.markRepeated();
            sameAsUniformRow = edges_.retireEndingBy(y + factor_) == 0;
            y += factor_ - 1;
        }
        if (factor_ > 1 && (y & (factor_ - 1)) == factor_ - 1) coverage_.resolveRow(y >> shift_);
    }
    coverage_.endRepeats();
    edges_.release();
    coverage_.finish();
    fills_.dropLists();
    systemFree(target.errorRows[0]);
    target.errorRows[0] = target.errorRows[1] = nullptr;
    target.errorRowLength = 0;
    target.errorRow = -1;
}

void Rasterizer::processScanline(int32_t y) {
    if (factor_ == 1) {
        setTargetRow(target, y);
    } else {
        startSubScanline(y);
    }
    fills_.clear();
    edges_.crossScanline(
        y, factor_, [this](ActiveEdge & e) __attribute__((always_inline)) {
            crossing_ = &e;
            applyRule(e);
        });
    if (factor_ > 1) coverage_.endSubScanline();
}

void Rasterizer::startSubScanline(int32_t y) {
    const int sub = y & (factor_ - 1);
    scanRow_ = y;
    if (sub == 0) fills_.startRow(y);
    fills_.markDirty();
    // A sub-scanline flushes at most twice per edge, and records at most one list per span.
    const size_t most = 2 * static_cast<size_t>(edges_.activeCount()) + 2;
    if (coverage_.startSubScanline(sub, most)) {
        fills_.reserveLists(most);
    } else {
        fills_.dropReservation();
    }
}

// ---- Crossing edges ----------------------------------------------------------------------------------

void Rasterizer::toggle(FillStyle* fill, int32_t x) {
    if (fill->inside == 0) {
        if (!fills_.hiddenAboveInsertion(fill)) flush(x);
        fills_.insert(fill);
        fill->inside = 1;
    } else {
        if (!fills_.hiddenAbove(fill)) flush(x);
        fills_.remove(fill);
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
                    if (!fills_.hiddenAbove(fill)) flush(e.x);
                    fills_.remove(fill);
                }
                fill->inside += e.direction;
            } else {
                if (!fills_.hiddenAboveInsertion(fill)) flush(e.x);
                fills_.insert(fill);
                fill->inside = e.direction;
            }
            break;
        }
    }
}

// Every crossing that shows comes here: recording stays in line, painting at factor 1 does not.
[[gnu::always_inline]] inline void Rasterizer::flush(int32_t x) {
    int32_t from = pendingX_;
    pendingX_ = x;
    if (fills_.empty()) return;
    if (factor_ > 1) {
        recordSpan(from, x);
        return;
    }
    coverage_.paintSpan(from, x);
}

// Where the scan flushes [a, b) on a sub-scanline with fills in the stack. Within the clip the ends cut
// the row's runs, even when nothing is visible or the interval is empty.
[[gnu::always_inline]] inline void Rasterizer::recordSpan(int32_t a, int32_t b) {
    int32_t x0 = std::max(a, subClip_.left);
    int32_t x1 = std::min(b, subClip_.right);
    uint32_t list = FillStack::kNoList;
    if (x0 >= x1) {
        if (a != b || a <= subClip_.left || a >= subClip_.right) return;
        x0 = x1 = a;
    } else {
        list = recordList(x0);
    }
    coverage_.record(x0, x1, list);
}

// The visible list of the current stack, recorded unless it is the one the last span of this
// sub-scanline saw, the one the crossing edge closed on the sub-scanline before or else the one the
// sub-scanline above saw at x; kNoList when it is empty or memory runs out.
[[gnu::always_inline]] inline uint32_t Rasterizer::recordList(int32_t x) {
    if (!fills_.listChanged()) return fills_.currentList();
    ActiveEdge* edge = crossing_;
    const uint32_t hint = edge->listRow >= fills_.listsSince() ? edge->lastList : coverage_.hintAbove(x);
    const uint32_t recorded = fills_.recordList(hint);
    edge->lastList = recorded;
    edge->listRow = scanRow_;
    return recorded;
}

}  // namespace brainmark
