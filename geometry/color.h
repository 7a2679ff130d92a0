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

// Translucent colours are drawn premultiplied: each channel becomes (alpha + 1) * channel / 256.
constexpr ColorChannels premultiplied(ColorChannels c) {
    if (c.alpha == 255) return c;
    const uint32_t a = c.alpha + 1u;
    c.blue = static_cast<uint16_t>((a * c.blue) >> 8);
    c.green = static_cast<uint16_t>((a * c.green) >> 8);
    c.red = static_cast<uint16_t>((a * c.red) >> 8);
    return c;
}

}  // namespace brainmark
