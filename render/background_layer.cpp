#include "render/background_layer.h"

#include "geometry/matrix.h"
#include "geometry/pixel_box.h"
#include "render/painters.h"
#include "render/rasterizer.h"

namespace brainmark {

BackgroundLayer::~BackgroundLayer() {
    if (prepared_) releaseFillStyle(style_);
}

void BackgroundLayer::registerWith(Rasterizer& raster, RGBA color) {
    const PixelBox& sub = raster.subClip();
    raster.destinationRead = color == 0;
    if (color == 0 || sub.isEmpty()) return;
    if (prepared_) releaseFillStyle(style_);
    makeSolidStyle(style_, ColorChannels{static_cast<uint16_t>((color >> 16) & 0xFF),
                                         static_cast<uint16_t>((color >> 8) & 0xFF),
                                         static_cast<uint16_t>(color & 0xFF), 255});
    prepareFillStyle(style_, raster, Matrix::identity());
    prepared_ = true;
    int16_t xs[2] = {static_cast<int16_t>(sub.left), static_cast<int16_t>(sub.right)};
    for (int i = 0; i < 2; ++i) {
        Edge& e = sides_[i];
        e.x0 = e.cx = e.x1 = xs[i];
        e.y0 = static_cast<int16_t>(sub.top);
        e.y1 = static_cast<int16_t>(sub.bottom);
        e.cy = static_cast<int16_t>((sub.top + sub.bottom) / 2);
        e.isLine = true;
        e.rule = EdgeRule::ToggleA;
        e.direction = 0;
        e.fillA = &style_;
        e.next = i == 0 ? &sides_[1] : nullptr;
    }
    raster.registerObject(&sides_[0], &style_, nullptr);
}

}  // namespace brainmark
