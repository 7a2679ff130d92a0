#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brainmark {

// The polyphase synthesis filter bank of one channel: 32 (or, downsampled, 16 or 8) subband samples
// in, as many PCM samples out, in 16-bit units (full scale 32768) before rounding.
class Synthesis {
  public:
    void reset();

    // Runs the 18 time slots of a granule, in[subband][slot] (slots padded to 20), `subbands` samples
    // each; writes 18 * subbands samples.
    void run(const float in[32][20], int subbands, float* out);

  private:
    void window32(const float* x, float* out);
    void stepReduced(const float in[32][20], int t, int subbands, float* out);

    // The last 16 vectors of the matrixing (64 values each, or 2 * subbands), the newest at slot.
    alignas(16) float v[16][64] = {};
    int slot = 0;
};

// A synthesised value to the nearest integer (halves away from zero), clamped to 16 bits; a damaged
// frame's NaN becomes the lowest value rather than an undefined conversion.
inline int roundToPcm(float s) {
    s = s > -32768.0f ? s : -32768.0f;
    s = s < 32767.0f ? s : 32767.0f;
    return static_cast<int>(s + std::copysign(0.5f, s));
}

// The output conversions: 16-bit signed, or 8-bit unsigned from the top byte.
void toPcm16(const float* in, int16_t* out, size_t count);
void toPcm16Stereo(const float* left, const float* right, int16_t* out, size_t frames);
void toPcm8(const float* in, uint8_t* out, size_t count);

}  // namespace brainmark
