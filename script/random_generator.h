#pragma once

#include <cstdint>

namespace brainmark {

// The one generator behind the random action and Math.random: a Galois shift register seeded from the
// clock on first use, scrambled into 31-bit draws.
class RandomGenerator {
  public:
    static constexpr uint32_t kMask = 0xA3000000u;

    bool seeded() const { return seed_ != 0; }
    // Seeds from a clock reading; a reading of 0 leaves it unseeded, to be seeded at the next draw.
    void seed(uint32_t clockMs);
    // A draw in 0 .. 2^31 - 1; seeds from `clockMs` when the generator has not run yet.
    uint32_t draw(uint32_t clockMs);

  private:
    uint32_t seed_ = 0;
};

}  // namespace brainmark
