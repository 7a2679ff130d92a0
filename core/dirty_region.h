#pragma once

#include <cstdint>
#include <span>

#include "geometry/pixel_box.h"

namespace brainmark {

// What must be repainted, as at most three boxes of device sub-pixels. Each addition is grown by a
// margin for anti-aliased edges, widened to whole pixels and clipped to the stage. Then the pair whose
// union adds the least area becomes one when that union adds nothing, and in any case when there are
// four. finishMerging leaves boxes that share no pixel, so none is drawn twice.
class DirtyRegion {
  public:
    static constexpr int kMaxBoxes = 3;
    // Two pixels on every side: what anti-aliasing and rounding can reach beyond an object's bounds.
    static constexpr int kMarginPixels = 2;

    // The stage (sub-pixels) that boxes are clipped to, and the sub-pixels per pixel (1, 2 or 4) they
    // are aligned to. Boxes already held stay as they are.
    void setStage(const PixelBox& subpixels, int factor);
    const PixelBox& stage() const { return stage_; }

    // Adds the area something covers or covered. The margin is added first, so a box of no width (the
    // bounds of a vertical hairline) still marks the pixels around it.
    void add(const PixelBox& subpixels);
    void clear() { count_ = 0; }
    bool isEmpty() const { return count_ == 0; }
    // Merges what is cheaper drawn as one, then splits overlapping pairs into bands.
    void finishMerging();
    std::span<const PixelBox> boxes() const { return {boxes_, static_cast<size_t>(count_)}; }

  private:
    void mergeBestPair(bool force);
    void remove(int index);

    PixelBox stage_;
    int factor_ = 1;
    PixelBox boxes_[kMaxBoxes + 1];
    int count_ = 0;
};

}  // namespace brainmark
