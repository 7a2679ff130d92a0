#include "render/painters.h"

#include <algorithm>

#include "render/bitmap_painters.h"
#include "render/gradient.h"
#include "render/rasterizer.h"
#include "render/supersample.h"

namespace brainmark {

namespace {

// ---- Solid ----

void solidDirect(FillStyle& style, Rasterizer& raster, int x0, int x1) {
    raster.ops->fillSolid(raster.target, style.pattern, x0, x1);
}

void solidComposite(FillStyle& style, Rasterizer&, int x0, int x1, Lanes* buffer) {
    Lanes c = style.lanes;
    int n = x1 - x0;
    if (!style.transparent) {
        std::fill(buffer, buffer + n, c);
        return;
    }
    for (int i = 0; i < n; ++i)
        buffer[i] = laneOver(c, buffer[i]);
}

Lanes solidEvaluate(FillStyle& style, Rasterizer&, int) {
    return style.lanes;
}

// ---- Gradient ----

void gradientDirect(FillStyle& style, Rasterizer& raster, int x0, int x1) {
    Lanes buffer[Rasterizer::kChunk];
    for (int x = x0; x < x1; x += Rasterizer::kChunk) {
        int end = std::min(x1, x + Rasterizer::kChunk);
        sampleGradient(style.gradient, raster.target.row, x, end, buffer);
        raster.ops->write(raster.target, x, end, buffer);
    }
}

void gradientComposite(FillStyle& style, Rasterizer& raster, int x0, int x1, Lanes* buffer) {
    if (!style.transparent) {
        sampleGradient(style.gradient, raster.target.row, x0, x1, buffer);
        return;
    }
    Lanes samples[Rasterizer::kChunk];
    sampleGradient(style.gradient, raster.target.row, x0, x1, samples);
    int n = x1 - x0;
    for (int i = 0; i < n; ++i)
        buffer[i] = laneOver(samples[i], buffer[i]);
}

Lanes gradientEvaluate(FillStyle& style, Rasterizer& raster, int x) {
    return sampleGradientPixel(style.gradient, raster.target.row, x);
}

void useSolidPainters(FillStyle& style, Rasterizer& raster) {
    style.kind = FillKind::Solid;
    raster.ops->buildSolid(raster.target, style.color, style.pattern);
    style.direct = solidDirect;
    style.composite = solidComposite;
    style.evaluate = solidEvaluate;
}

// The placeholder of fills that cannot be drawn: opaque red.
void usePlaceholder(FillStyle& style, Rasterizer& raster) {
    style.color = ColorChannels{0, 0, 255, 255};
    style.lanes = makeLanes(0, 0, 255, 255);
    style.transparent = false;
    useSolidPainters(style, raster);
}
}  // namespace

void makeSolidStyle(FillStyle& style, ColorChannels premultiplied) {
    style.kind = FillKind::Solid;
    style.color = premultiplied;
    style.transparent = premultiplied.alpha != 255;
}

void prepareFillStyle(FillStyle& style, Rasterizer& raster, const Matrix& deviceMatrix) {
    if (style.prepared) return;
    style.prepared = true;
    style.raster = &raster;
    style.lanes = makeLanes(style.color.blue, style.color.green, style.color.red, style.color.alpha);
    style.sampleKey = FillStyle::kNoSample;
    switch (style.kind) {
        case FillKind::Solid:
            useSolidPainters(style, raster);
            break;
        case FillKind::Gradient:
            if (!prepareGradient(style.gradient, supersamplePixelMatrix(deviceMatrix, raster.factor()),
                                 raster.rampPool())) {
                usePlaceholder(style, raster);
                break;
            }
            style.direct = gradientDirect;
            style.composite = gradientComposite;
            style.evaluate = gradientEvaluate;
            break;
        case FillKind::Bitmap:
            // A fill whose image did not decode shows the placeholder.
            if (!prepareBitmapFill(style, raster, deviceMatrix)) usePlaceholder(style, raster);
            break;
        case FillKind::Clip:
            break;
    }
}

void releaseFillStyle(FillStyle& style) {
    if (style.kind == FillKind::Gradient && style.gradient.ramp && style.raster) {
        releaseGradient(style.gradient, style.raster->rampPool());
    }
    if (style.kind == FillKind::Bitmap && style.prepared) releaseBitmapFill(style);
    style.prepared = false;
}

}  // namespace brainmark
