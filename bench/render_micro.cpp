// brainmark-bench-micro: the inner loops of the painters on their own, where a change to one shows
// without the noise of a whole scene.

#include <vector>

#include <benchmark/benchmark.h>

#include "render/fill_style.h"
#include "render/frame_buffer.h"
#include "render/gradient.h"
#include "render/lanes.h"
#include "render/painters.h"
#include "render/pixel_format.h"
#include "render/rasterizer.h"
#include "support/block_pool.h"

namespace brainmark {
namespace {

constexpr int kRow = 800;

// A 32-bit frame buffer of one row, freed at the end of the benchmark.
struct Row {
    Row() { createOffscreenFrameBuffer(frame, 32, nullptr, kRow, 1, false); }
    ~Row() { releaseFrameBuffer(frame); }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    FrameBuffer frame;
};

void BM_SolidSpanFill(benchmark::State& state) {
    Row row;
    PixelTarget target = row.frame.target();
    const PixelFormatOps& ops = pixelFormatOps(PixelFormat::Bgra32);
    SolidPattern pattern;
    ops.buildSolid(target, ColorChannels{200, 120, 40, 255}, pattern);
    for (auto _ : state) {
        ops.fillSolid(target, pattern, 0, kRow);
        benchmark::DoNotOptimize(row.frame.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}
BENCHMARK(BM_SolidSpanFill);

void BM_ComposeTransparentSolid(benchmark::State& state) {
    constexpr int kSpan = 256;
    Row row;
    Rasterizer raster;
    raster.attachTarget(&row.frame, PixelBox::ofSize(kRow, 1), 1);
    FillStyle style;
    makeSolidStyle(style, ColorChannels{100, 60, 20, 128});  // premultiplied, alpha 128
    prepareFillStyle(style, raster, Matrix::identity());
    std::vector<Lanes> buffer(kSpan, makeLanes(255, 255, 255, 255));
    for (auto _ : state) {
        style.composite(style, raster, 0, kSpan, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    releaseFillStyle(style);
    state.SetItemsProcessed(state.iterations() * kSpan);
}
BENCHMARK(BM_ComposeTransparentSolid);

// A gradient whose square spans the row, centred on it.
void sampleGradientRow(benchmark::State& state, uint8_t type) {
    GradientFill gradient;
    gradient.type = type;
    const RGBA colors[4] = {packRGBA(255, 0, 0, 255), packRGBA(0, 255, 0, 200), packRGBA(0, 0, 255, 255),
                            packRGBA(255, 255, 0, 128)};
    const uint8_t ratios[4] = {0, 80, 170, 255};
    gradient.entryCount = 4;
    for (int i = 0; i < 4; ++i) {
        gradient.colors[i] = colors[i];
        gradient.ratios[i] = ratios[i];
    }
    // Twips are pixels here: the square's 32768 units over the 800 pixels, so the radial one's radius
    // is half the row.
    const Fixed scale = kRow * kFixedOne / 32768;
    gradient.matrix = Matrix{scale, 0, 0, scale, kRow / 2, 0};
    BlockPool ramps(GradientFill::kRampBytes, 1, true);
    if (!prepareGradient(gradient, Matrix::identity(), ramps)) {
        state.SkipWithError("no ramp");
        return;
    }
    std::vector<Lanes> out(kRow);
    for (auto _ : state) {
        sampleGradient(gradient, 0, 0, kRow, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    releaseGradient(gradient, ramps);
    state.SetItemsProcessed(state.iterations() * kRow);
}

void BM_SampleLinearGradient(benchmark::State& state) {
    sampleGradientRow(state, GradientFill::kLinear);
}
BENCHMARK(BM_SampleLinearGradient);

void BM_SampleRadialGradient(benchmark::State& state) {
    sampleGradientRow(state, GradientFill::kRadial);
}
BENCHMARK(BM_SampleRadialGradient);

}  // namespace
}  // namespace brainmark

BENCHMARK_MAIN();
