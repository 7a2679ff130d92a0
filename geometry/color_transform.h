#pragma once

#include <cstdint>
#include <span>

#include "geometry/color.h"

namespace brainmark {

// Multiply terms are 8.8 (256 is 1.0); add terms are in 0..255 channel units.
struct ColorTransform {
    static constexpr uint32_t kHasMultiply = 1;
    static constexpr uint32_t kHasAdd = 2;

    uint32_t flags = 0;
    int16_t alphaMul = 256;
    int16_t alphaAdd = 0;
    int16_t redMul = 256;
    int16_t redAdd = 0;
    int16_t greenMul = 256;
    int16_t greenAdd = 0;
    int16_t blueMul = 256;
    int16_t blueAdd = 0;

    static constexpr ColorTransform identity() { return ColorTransform{}; }

    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

// add + ((value * mul) >> 8), clamped to 0..255.
constexpr int32_t cxformApply(int32_t value, int32_t mul, int32_t add) {
    const int64_t u = add + ((int64_t{value} * mul) >> 8);
    return u < 0 ? 0 : (u > 255 ? 255 : static_cast<int32_t>(u));
}

// Whole colours are left alone when flags is 0.
RGBA cxformApply(const ColorTransform& cx, RGBA color);
ColorChannels cxformApply(const ColorTransform& cx, ColorChannels color);

// In place. Without a multiply (flags bit 0 clear) only the add terms are applied, which is cheaper and
// gives the same result.
void cxformApply(const ColorTransform& cx, std::span<ColorChannels> colors);

// The packed colours of a gradient's entries, in place.
void cxformApply(const ColorTransform& cx, std::span<RGBA> colors);

// outer becomes "inner, then outer".
void cxformConcat(ColorTransform& outer, const ColorTransform& inner);

void cxformUpdateFlags(ColorTransform& cx);

bool cxformEqual(const ColorTransform& cx1, const ColorTransform& cx2);

}  // namespace brainmark
