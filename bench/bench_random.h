#pragma once

#include <cstdint>

#include "geometry/color.h"

namespace brainmark {

// Deterministic random numbers (splitmix64): the same scenes on every machine and library.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1p-53;
    }
    int integer(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(double p) { return uniform(0, 1) < p; }
    RGBA color(uint32_t alpha = 255) {
        return packRGBA(static_cast<uint32_t>(integer(0, 255)), static_cast<uint32_t>(integer(0, 255)),
                        static_cast<uint32_t>(integer(0, 255)), alpha);
    }

  private:
    uint64_t state_;
};

}  // namespace brainmark
