#pragma once

#include <cstdint>

namespace brainmark {

// The volume and pan a clip gives its sounds: integer percentages, applied as a 2 x 2 matrix on
// (left, right) scaled by the volume. Scripts can set any value, so every product saturates.
struct SoundTransform {
    int32_t volume = 100;
    int32_t leftToLeft = 100;
    int32_t leftToRight = 0;
    int32_t rightToLeft = 0;
    int32_t rightToRight = 100;

    bool isIdentity() const {
        return volume == 100 && leftToLeft == 100 && leftToRight == 0 && rightToLeft == 0 &&
               rightToRight == 100;
    }
    // This transform inside `outer` (a clip's own, then its parent's): outer after inner.
    SoundTransform composedWith(const SoundTransform& outer) const;
    // Transforms `frames` interleaved 16-bit stereo frames in place.
    void apply(int16_t* samples, uint32_t frames) const;

    friend bool operator==(const SoundTransform&, const SoundTransform&) = default;
};

}  // namespace brainmark
