#pragma once

#include "geometry/pixel_box.h"
#include "geometry/rect.h"
#include "render/edge.h"
#include "render/fill_style.h"

namespace brainmark {

class Rasterizer;

// The keyboard focus frame: a yellow border three pixels wide inside a device rectangle, as one layer
// above everything registered before it. Lives until the render that uses it has finished.
class FocusFrameLayer {
  public:
    static constexpr int kWidth = 3;

    FocusFrameLayer() = default;
    ~FocusFrameLayer();
    FocusFrameLayer(const FocusFrameLayer&) = delete;
    FocusFrameLayer& operator=(const FocusFrameLayer&) = delete;

    // `area` is what the rasterizer draws, in its sub-pixels; `pixels` is inclusive; `factor` the
    // sub-pixels per pixel of the rasterizer.
    void registerWith(Rasterizer& raster, const PixelBox& area, const Rect& pixels, int factor);

  private:
    FillStyle style_;
    Edge sides_[4];
    bool prepared_ = false;
};

}  // namespace brainmark
