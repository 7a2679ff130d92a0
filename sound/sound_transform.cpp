#include "sound/sound_transform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace brainmark {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

int32_t saturate32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// a * b + c * d, saturated: two products of 32-bit values can pass the 64-bit range together.
int64_t sumOfProducts(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t sum;
    if (__builtin_add_overflow(a * b, c * d, &sum)) return a * b > 0 ? kInt64Max : kInt64Min;
    return sum;
}

int16_t transformSample(int64_t volume, int64_t mix) {
    int64_t product;
    if (__builtin_mul_overflow(volume, mix, &product)) return (volume > 0) == (mix > 0) ? 32767 : -32768;
    product /= 10000;
    return static_cast<int16_t>(product > 32767 ? 32767 : product < -32768 ? -32768 : product);
}

}  // namespace

SoundTransform SoundTransform::composedWith(const SoundTransform& b) const {
    const SoundTransform& a = *this;
    SoundTransform r;
    r.volume = saturate32(int64_t{a.volume} * b.volume / 100);
    r.leftToLeft = saturate32(sumOfProducts(b.leftToLeft, a.leftToLeft, b.leftToRight, a.rightToLeft) / 100);
    r.leftToRight =
        saturate32(sumOfProducts(b.leftToLeft, a.leftToRight, b.leftToRight, a.rightToRight) / 100);
    r.rightToLeft =
        saturate32(sumOfProducts(b.rightToLeft, a.leftToLeft, b.rightToRight, a.rightToLeft) / 100);
    r.rightToRight =
        saturate32(sumOfProducts(b.rightToLeft, a.leftToRight, b.rightToRight, a.rightToRight) / 100);
    return r;
}

void SoundTransform::apply(int16_t* samples, uint32_t frames) const {
    if (isIdentity()) return;
    // Usual transforms (a volume times a coefficient below 2^15, as percentages up to about 180 give)
    // multiply once per coefficient, sum in 32 bits and, clamped to where the quotient saturates anyway,
    // divide in 32 bits: the same as the general path, sample for sample.
    const int64_t ll = int64_t{volume} * leftToLeft, lr = int64_t{volume} * leftToRight;
    const int64_t rl = int64_t{volume} * rightToLeft, rr = int64_t{volume} * rightToRight;
    constexpr int64_t kSmall = 32767;
    if (std::max({std::abs(ll), std::abs(lr), std::abs(rl), std::abs(rr)}) <= kSmall) {
        constexpr int32_t kHighest = 32767 * 10000 + 9999, kLowest = -32768 * 10000 - 9999;
        const int32_t a = static_cast<int32_t>(ll), b = static_cast<int32_t>(lr);
        const int32_t c = static_cast<int32_t>(rl), d = static_cast<int32_t>(rr);
        for (uint32_t i = 0; i < 2 * frames; i += 2) {
            const int32_t left = samples[i], right = samples[i + 1];
            samples[i] = static_cast<int16_t>(std::clamp(a * left + b * right, kLowest, kHighest) / 10000);
            samples[i + 1] =
                static_cast<int16_t>(std::clamp(c * left + d * right, kLowest, kHighest) / 10000);
        }
        return;
    }
    // Each mix of a frame fits 64 bits (two 32-bit by 16-bit products); the volume's product may not.
    for (uint32_t i = 0; i < frames; ++i) {
        const int64_t left = samples[2 * i], right = samples[2 * i + 1];
        samples[2 * i] = transformSample(volume, int64_t{leftToLeft} * left + int64_t{leftToRight} * right);
        samples[2 * i + 1] =
            transformSample(volume, int64_t{rightToLeft} * left + int64_t{rightToRight} * right);
    }
}

}  // namespace brainmark
