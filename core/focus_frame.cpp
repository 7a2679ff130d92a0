#include "core/focus_frame.h"

#include <algorithm>

#include "geometry/matrix.h"
#include "render/painters.h"
#include "render/rasterizer.h"

namespace brainmark {

FocusFrameLayer::~FocusFrameLayer() {
    if (prepared_) releaseFillStyle(style_);
}

void FocusFrameLayer::registerWith(Rasterizer& raster, const Rect& pixels, int factor) {
    const PixelBox& sub = raster.subClip();
    if (pixels.isEmpty() || sub.isEmpty()) return;
    // Edges are 16-bit: everything is clamped to the clip, which keeps the toggles right inside it.
    auto clampX = [&](int64_t x) {
        return static_cast<int16_t>(std::clamp<int64_t>(x, sub.left, sub.right));
    };
    auto clampY = [&](int64_t y) {
        return static_cast<int16_t>(std::clamp<int64_t>(y, sub.top, sub.bottom));
    };
    const int64_t left = int64_t{pixels.xmin} * factor;
    const int64_t right = (int64_t{pixels.xmax} + 1) * factor;
    const int64_t top = int64_t{pixels.ymin} * factor;
    const int64_t bottom = (int64_t{pixels.ymax} + 1) * factor;
    const int64_t inset = int64_t{kWidth} * factor;
    struct Side {
        int64_t x, y0, y1;
    };
    Side sides[4] = {{left, top, bottom}, {right, top, bottom}, {0, 0, 0}, {0, 0, 0}};
    int count = 2;
    // A rectangle too small for a hole is filled whole.
    if (right - left > 2 * inset && bottom - top > 2 * inset) {
        sides[2] = {left + inset, top + inset, bottom - inset};
        sides[3] = {right - inset, top + inset, bottom - inset};
        count = 4;
    }
    if (prepared_) releaseFillStyle(style_);
    ColorChannels yellow;
    yellow.red = yellow.green = 255;
    yellow.blue = 0;
    makeSolidStyle(style_, yellow);
    prepareFillStyle(style_, raster, Matrix::identity());
    prepared_ = true;
    Edge* first = nullptr;
    for (int i = count - 1; i >= 0; --i) {
        Edge& e = sides_[i];
        e = Edge{};
        e.x0 = e.cx = e.x1 = clampX(sides[i].x);
        e.y0 = clampY(sides[i].y0);
        e.y1 = clampY(sides[i].y1);
        e.cy = static_cast<int16_t>((e.y0 + e.y1) / 2);
        e.isLine = true;
        e.rule = EdgeRule::ToggleA;
        e.direction = 0;
        e.fillA = &style_;
        e.next = first;
        first = &e;
    }
    raster.registerObject(first, &style_, nullptr);
}

}  // namespace brainmark
