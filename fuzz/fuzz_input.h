#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brainmark {

constexpr uint32_t kLargestDeclaredLength = 1 << 20;

// A copy of a movie input whose declared length is kept near the input's size. The buffer is allocated
// at the declared length; lengths far beyond the input only cost the fuzzer memory (the out-of-memory
// path has its own test), so they are folded into a range that still leaves the movie cut short.
inline std::vector<uint8_t> foldDeclaredLength(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    if (input.size() >= 8) {
        uint32_t declared = input[4] | (input[5] << 8) | (input[6] << 16) | (uint32_t{input[7]} << 24);
        if (declared > kLargestDeclaredLength) {
            declared = static_cast<uint32_t>(declared % (input.size() + 256));
            for (int i = 0; i < 4; ++i)
                input[4 + i] = static_cast<uint8_t>(declared >> (8 * i));
        }
    }
    return input;
}

}  // namespace brainmark
