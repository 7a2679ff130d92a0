#include "script/random_generator.h"

namespace brainmark {

void RandomGenerator::seed(uint32_t clockMs) {
    seed_ = clockMs & 0x7FFFFFFFu;
}

uint32_t RandomGenerator::draw(uint32_t clockMs) {
    if (!seed_) seed(clockMs);
    seed_ = (seed_ & 1) ? (seed_ >> 1) ^ kMask : seed_ >> 1;
    // The scramble is signed 32-bit arithmetic with arithmetic shifts; unsigned wrapping gives the same
    // bits without overflow.
    const auto sar = [](uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); };
    uint32_t x = seed_ * 71u;
    x = (x ^ (x << 13)) - sar(x, 21);
    x = x + ((x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    x = (x ^ (x << 13)) - sar(x, 21);
    return x & 0x7FFFFFFFu;
}

}  // namespace brainmark
