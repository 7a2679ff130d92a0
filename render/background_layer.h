#pragma once

#include "geometry/color.h"
#include "render/edge.h"
#include "render/fill_style.h"

namespace brainmark {

class Rasterizer;

// The stage colour as one opaque layer below everything: two vertical edges at the sides of the
// rasterizer's clip. Lives until the render that uses it has finished.
class BackgroundLayer {
  public:
    BackgroundLayer() = default;
    ~BackgroundLayer();
    BackgroundLayer(const BackgroundLayer&) = delete;
    BackgroundLayer& operator=(const BackgroundLayer&) = delete;

    // Registers the colour (packed, alpha ignored) below what is registered later. A colour of 0 means
    // no background: the render composes over what the frame buffer holds.
    void registerWith(Rasterizer& raster, RGBA color);

  private:
    FillStyle style_;
    Edge sides_[2];
    bool prepared_ = false;
};

}  // namespace brainmark
