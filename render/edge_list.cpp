#include "render/edge_list.h"

#include <cstring>

#include "support/memory.h"

namespace brainmark {

ActiveEdge edgePrefetchPad{};

EdgeList::EdgeList() : activePool_(sizeof(ActiveEdge), 64, true) {}

EdgeList::~EdgeList() {
    release();
    systemFree(active_);
    systemFree(buckets_);
}

void EdgeList::setRows(int32_t top, int32_t bottom) {
    top_ = top;
    bottom_ = bottom;
    bucketCount_ = bottom - top + 1;
}

void EdgeList::reset() {
    if (bucketCount_ > bucketCapacity_) {
        systemFree(buckets_);
        buckets_ = static_cast<Edge**>(systemAllocate(sizeof(Edge*) * static_cast<size_t>(bucketCount_)));
        bucketCapacity_ = buckets_ ? bucketCount_ : 0;
        usedBuckets_ = bucketCapacity_;
    }
    // Only buckets below the highest one filled since the last reset can hold edges.
    if (buckets_) std::memset(buckets_, 0, sizeof(Edge*) * static_cast<size_t>(usedBuckets_));
    usedBuckets_ = 0;
    release();
}

void EdgeList::add(Edge* edges) {
    int limit = std::min(bucketCount_, bucketCapacity_);
    for (Edge* e = edges; e; e = e->next) {
        if (e->y1 <= top_ || e->y0 >= bottom_) continue;
        int bucket = std::max(0, e->y0 - top_);
        if (bucket >= limit) continue;
        e->scanLink = buckets_[bucket];
        buckets_[bucket] = e;
        usedBuckets_ = std::max(usedBuckets_, bucket + 1);
    }
}

bool EdgeList::activate(int32_t y, int factor) {
    int bucket = y - top_;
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
                if (factor == 1 && e->y0 < y - 1) stepCurve(*a, y - 1, factor);
                stepCurve(*a, y, factor);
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

bool EdgeList::reserveSlots(int needed) {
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
void EdgeList::mergeActive(int fresh) {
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
bool EdgeList::bucketsBetween(int32_t y0, int32_t y1) const {
    int end = std::min({bucketCount_, usedBuckets_, y1 - top_});
    for (int bucket = y0 - top_; bucket < end; ++bucket) {
        if (buckets_[bucket]) return true;
    }
    return false;
}

// The first sub-scanline at or below y where edges start; past the rows when there is none.
int32_t EdgeList::firstStartFrom(int32_t y) const {
    int end = std::min(bucketCount_, usedBuckets_);
    for (int bucket = std::max(0, y - top_); bucket < end; ++bucket) {
        if (buckets_[bucket]) return bucket + top_;
    }
    return bottom_;
}

int32_t EdgeList::steadyUntil(int32_t y) const {
    int32_t bound = std::min(bottom_, firstStartFrom(y));
    for (int i = 0; i < activeCount_; ++i)
        bound = std::min(bound, active_[i].edge->y1);
    return bound;
}

bool EdgeList::rowIsUniform(int32_t y, int factor) const {
    if (bucketsBetween(y + 1, y + factor)) return false;
    for (int i = 0; i < activeCount_; ++i) {
        const ActiveEdge* e = active_[i].edge;
        if (!e->isLine || e->slope != 0 || e->y1 < y + factor) return false;
    }
    return true;
}

int EdgeList::retireEndingBy(int32_t y) {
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

void EdgeList::sort() {
    if (activeSorted_) {
        activeSorted_ = false;  // the scan moves the edges on
        return;
    }
    sortSlots(activeCount_);
}

// A stable insertion sort of the first `count` slots: they are nearly in order from the last
// scanline, so each edge moves back only past the edges it crossed.
void EdgeList::sortSlots(int count) {
    for (int i = 1; i < count; ++i) {
        if (active_[i - 1].x <= active_[i].x) continue;
        ActiveSlot e = active_[i];
        int j = i;
        for (; j > 0 && active_[j - 1].x > e.x; --j)
            active_[j] = active_[j - 1];
        active_[j] = e;
    }
}

void EdgeList::release() {
    for (int i = 0; i < activeCount_; ++i)
        activePool_.release(active_[i].edge);
    activeCount_ = 0;
    activeSorted_ = false;
}

}  // namespace brainmark
