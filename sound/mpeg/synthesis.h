#pragma once

namespace brainmark {

// The polyphase synthesis filter bank of one channel: 32 (or, downsampled, 16 or 8) subband samples
// in, as many PCM samples out, in 16-bit units (full scale 32768) before rounding.
class Synthesis {
  public:
    void reset();

    // Runs 18 time slots of `subbands` samples each; writes 18 * subbands samples, `stride` apart.
    void run(const float in[18][32], int subbands, float* out, int stride);

  private:
    void step32(const float* in, float* out, int stride);
    void stepReduced(const float* in, int subbands, float* out, int stride);

    // The last 16 vectors of the matrixing (64 values each, or 2 * subbands), the newest at slot.
    alignas(16) float v[16][64] = {};
    int slot = 0;
};

}  // namespace brainmark
