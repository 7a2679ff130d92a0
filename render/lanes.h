#pragma once

#include <cstdint>

#include "geometry/color.h"

namespace brainmark {

// One composed pixel: four premultiplied 16-bit lanes blue, green, red, alpha, each holding 0..255,
// as two 32-bit words so that two lanes are processed with one operation (mask 0x00FF00FF).
// Left uninitialised by default, so that composition buffers on the stack cost nothing to declare;
// write Lanes{} for transparent black.
struct Lanes {
    uint32_t blueGreen;  // blue in bits 0-15, green in bits 16-31
    uint32_t redAlpha;   // red in bits 0-15, alpha in bits 16-31

    friend bool operator==(const Lanes&, const Lanes&) = default;
};

constexpr uint32_t kLaneMask = 0x00FF00FF;

constexpr Lanes makeLanes(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return Lanes{blue | (green << 16), red | (alpha << 16)};
}
constexpr uint32_t laneBlue(Lanes c) {
    return c.blueGreen & 0xFFFF;
}
constexpr uint32_t laneGreen(Lanes c) {
    return c.blueGreen >> 16;
}
constexpr uint32_t laneRed(Lanes c) {
    return c.redAlpha & 0xFFFF;
}
constexpr uint32_t laneAlpha(Lanes c) {
    return c.redAlpha >> 16;
}

// A premultiplied packed colour (bytes blue, green, red, alpha from the low byte; gradient ramps use
// this form) as lanes, and back.
constexpr Lanes lanesFromBGRA(uint32_t bgra) {
    return Lanes{(bgra & 0xFF) | ((bgra & 0xFF00) << 8), ((bgra >> 16) & 0xFF) | ((bgra >> 8) & 0xFF0000)};
}
constexpr uint32_t bgraFromLanes(Lanes c) {
    return laneBlue(c) | (laneGreen(c) << 8) | (laneRed(c) << 16) | (laneAlpha(c) << 24);
}

// s over d: d := s + ((d * (256 - s.alpha)) >> 8) per lane.
constexpr Lanes laneOver(Lanes s, Lanes d) {
    uint32_t k = 256 - laneAlpha(s);
    return Lanes{s.blueGreen + (((d.blueGreen * k) >> 8) & kLaneMask),
                 s.redAlpha + (((d.redAlpha * k) >> 8) & kLaneMask)};
}

}  // namespace brainmark
