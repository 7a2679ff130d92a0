#pragma once

#include <cstdint>

namespace brainmark {

// Packed colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
using RGBA = uint32_t;

constexpr RGBA packRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Channel form used by the shape style tables; each field holds 0..255.
struct ColorChannels {
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t alpha = 255;

    friend bool operator==(const ColorChannels&, const ColorChannels&) = default;
};

}  // namespace brainmark
