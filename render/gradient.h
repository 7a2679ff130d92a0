#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/color.h"
#include "geometry/matrix.h"
#include "render/lanes.h"

namespace brainmark {

class BlockPool;

// A gradient fill as read from a shape: up to 8 entries of (ratio, colour), and the 257-entry ramp of
// premultiplied colours (bytes blue, green, red, alpha) built when the fill is prepared.
struct GradientFill {
    static constexpr int kMaxEntries = 8;
    static constexpr int kRampSize = 257;
    static constexpr size_t kRampBytes = kRampSize * sizeof(uint32_t);  // record size of the ramp pool
    static constexpr uint8_t kLinear = 0x10;
    static constexpr uint8_t kRadial = 0x12;

    uint8_t type = kLinear;
    uint8_t entryCount = 0;
    uint8_t ratios[kMaxEntries] = {};
    RGBA colors[kMaxEntries] = {};  // packed, not premultiplied; the colour transform already applied
    Matrix matrix;                  // gradient square to twips
    Matrix deviceToGradient;        // pixel (x * 256, row * 256) to gradient coordinates * 256
    uint32_t* ramp = nullptr;       // from the rasterizer's ramp pool
};

// Fills a ramp of kRampSize entries from the gradient's entries (at most kMaxEntries are used). With
// no entries every ramp entry is the placeholder colour, opaque red.
void buildGradientRamp(const GradientFill& gradient, uint32_t* ramp);

// Computes the device-to-gradient matrix for a pixel matrix (the object's device matrix divided by
// the supersample factor), takes a ramp from the pool (keeping one it already has) and builds it.
// False when the pool has no ramp to give.
bool prepareGradient(GradientFill& gradient, const Matrix& pixelMatrix, BlockPool& rampPool);
// Returns the ramp to the pool; a gradient without one is left alone.
void releaseGradient(GradientFill& gradient, BlockPool& rampPool);

// Samples pixels [x0, x1) of a row into out[0 .. x1 - x0). A pixel gets exactly the colour that
// sampleGradientPixel gives it, wherever the span starts. Without a ramp the placeholder colour.
void sampleGradient(const GradientFill& gradient, int row, int x0, int x1, Lanes* out);
// One pixel, for anti-aliased edge pixels.
Lanes sampleGradientPixel(const GradientFill& gradient, int row, int x);

}  // namespace brainmark
