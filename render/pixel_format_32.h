#pragma once

#include <cstdint>

#include "render/lanes.h"
#include "render/pixel_format.h"

// The 32-bit formats (bytes blue, green, red, alpha) by the pixel rather than by the row: the resolve
// of supersampled rows writes their edge pixels one at a time, and rows summed per pixel straight from
// their sums, without going through the format's row routines. Each gives the bytes the row routines
// would.

namespace brainmark {

constexpr bool isBgra32(PixelFormat format) {
    return format == PixelFormat::Bgra32 || format == PixelFormat::Bgra32Alt;
}

// Lanes to bytes, each lane saturating at 255.
[[gnu::always_inline]] inline void storeBgra32(uint8_t* out, Lanes c) {
    const auto clamp = [](uint32_t lane) { return static_cast<uint8_t>(lane < 255 ? lane : 255); };
    out[0] = clamp(laneBlue(c));
    out[1] = clamp(laneGreen(c));
    out[2] = clamp(laneRed(c));
    out[3] = clamp(laneAlpha(c));
}

// A pixel from the sum of the colours of its samples, 2^sampleShift of them: composed over the pixel
// there (over white with alpha 0 when destination reads are off) unless it comes out opaque. Nothing
// when no sample shows or the target has no row.
[[gnu::always_inline]] inline void writeSampledBgra32(const PixelTarget& target, int column, Lanes sum,
                                                      int sampleShift, bool destinationRead) {
    if (laneAlpha(sum) == 0 || !target.rowAddress) return;
    Lanes c{(sum.blueGreen >> sampleShift) & kLaneMask, (sum.redAlpha >> sampleShift) & kLaneMask};
    uint8_t* out = target.rowAddress + 4 * (column + target.xOffset);
    if (laneAlpha(c) != 255) {
        const Lanes destination =
            destinationRead ? makeLanes(out[0], out[1], out[2], out[3]) : makeLanes(255, 255, 255, 0);
        c = laneOver(c, destination);
    }
    storeBgra32(out, c);
}

// A pixel of a row summed per pixel: the colours of the spans that cover part of it, weighted by the
// sub-pixels they cover, and the change, from the pixel before, of the colours covering whole pixels.
struct PixelSum {
    Lanes partial{0, 0};
    Lanes step{0, 0};
};

// Writes `count` pixels of the target's current row from `column` on, pixel i from the running sum of
// the steps of sums[0..i] plus its partial sum, as writeSampledBgra32 would (2^sampleShift samples a
// pixel, 2 or 4), and zeroes the sums. Within each lane a pixel's sum must be the true sum of its
// samples' colours, 0 to 16 * 255.
void writeSummedBgra32(const PixelTarget& target, int column, PixelSum* sums, int count, int sampleShift,
                       bool destinationRead);

}  // namespace brainmark
