#include "core/dirty_region.h"

#include <algorithm>
#include <climits>

namespace brainmark {

namespace {

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
}

// The area their union adds to theirs: below zero when they overlap enough to share pixels.
int64_t mergeCost(const PixelBox& a, const PixelBox& b) {
    return unite(a, b).area() - a.area() - b.area();
}

}  // namespace

void DirtyRegion::setStage(const PixelBox& subpixels, int factor) {
    stage_ = subpixels;
    factor_ = factor;
}

void DirtyRegion::add(const PixelBox& subpixels) {
    const int32_t grow = kMarginPixels * factor_;
    PixelBox r{saturate(int64_t{subpixels.left} - grow), saturate(int64_t{subpixels.top} - grow),
               saturate(int64_t{subpixels.right} + grow), saturate(int64_t{subpixels.bottom} + grow)};
    // Whole pixels, so the bands that overlapping boxes become never share a pixel row.
    const int32_t mask = ~(factor_ - 1);
    r = PixelBox{r.left & mask, r.top & mask, saturate((int64_t{r.right} + factor_ - 1) & mask),
                 saturate((int64_t{r.bottom} + factor_ - 1) & mask)};
    // A left edge aligned down to INT32_MIN has always been dropped: it is Rect's mark of emptiness,
    // which the region read its boxes with.
    if (r.left == INT32_MIN) return;
    r = intersect(r, stage_);
    if (r.isEmpty()) return;
    boxes_[count_++] = r;
    mergeBestPair(count_ > kMaxBoxes);
}

void DirtyRegion::mergeBestPair(bool force) {
    if (count_ < 2) return;
    int bestI = 0, bestJ = 1;
    int64_t best = INT64_MAX;
    for (int i = 0; i < count_; ++i) {
        for (int j = i + 1; j < count_; ++j) {
            int64_t cost = mergeCost(boxes_[i], boxes_[j]);
            if (cost < best) {
                best = cost;
                bestI = i;
                bestJ = j;
            }
        }
    }
    if (!force && best > 0) return;
    boxes_[bestI] = unite(boxes_[bestI], boxes_[bestJ]);
    remove(bestJ);
}

void DirtyRegion::remove(int index) {
    for (int k = index; k + 1 < count_; ++k)
        boxes_[k] = boxes_[k + 1];
    --count_;
}

void DirtyRegion::finishMerging() {
    while (count_ >= 2) {
        bool negative = false;
        for (int i = 0; i < count_ && !negative; ++i) {
            for (int j = i + 1; j < count_; ++j) {
                if (mergeCost(boxes_[i], boxes_[j]) < 0) {
                    negative = true;
                    break;
                }
            }
        }
        if (!negative) break;
        mergeBestPair(true);
    }
    // Overlapping pairs become bands, so no pixel is rendered twice. Each split strictly shrinks the
    // overlap; a pair that still overlaps after a few rounds is merged.
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        for (int i = 0; i < count_; ++i) {
            for (int j = i + 1; j < count_; ++j) {
                PixelBox& a = boxes_[i];
                PixelBox& b = boxes_[j];
                if (!overlap(a, b)) continue;
                any = true;
                const PixelBox& upper = a.top <= b.top ? a : b;
                const PixelBox& other = &upper == &a ? b : a;
                const PixelBox& lower = a.bottom >= b.bottom ? a : b;
                const PixelBox& otherLow = &lower == &a ? b : a;
                const PixelBox top{upper.left, upper.top, upper.right, other.top};
                const PixelBox middle{std::min(a.left, b.left), std::max(a.top, b.top),
                                      std::max(a.right, b.right), std::min(a.bottom, b.bottom)};
                const PixelBox bottom{lower.left, otherLow.bottom, lower.right, lower.bottom};
                PixelBox first, second;
                if (mergeCost(top, middle) <= mergeCost(middle, bottom)) {
                    first = unite(top, middle);
                    second = bottom;
                } else {
                    first = top;
                    second = unite(middle, bottom);
                }
                if (first.isEmpty() || second.isEmpty()) {
                    // One band is all that is left: the pair becomes one box.
                    a = first.isEmpty() ? second : first;
                    remove(j--);
                    continue;
                }
                a = first;
                b = second;
            }
        }
        if (!any) return;
    }
    while (true) {
        bool merged = false;
        for (int i = 0; i < count_ && !merged; ++i) {
            for (int j = i + 1; j < count_; ++j) {
                if (overlap(boxes_[i], boxes_[j])) {
                    boxes_[i] = unite(boxes_[i], boxes_[j]);
                    remove(j);
                    merged = true;
                    break;
                }
            }
        }
        if (!merged) return;
    }
}

}  // namespace brainmark
