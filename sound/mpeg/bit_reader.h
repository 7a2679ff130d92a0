#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brainmark {

// Reads a byte string most significant bit first through a 64-bit cache. Reading past the end gives
// zero bits, so a damaged frame cannot read outside its buffer.
class BitReader {
  public:
    BitReader(const uint8_t* bytes, size_t length, uint64_t startBit = 0) : data(bytes), size(length) {
        next = static_cast<size_t>(startBit >> 3);
        refill();
        skip(static_cast<int>(startBit & 7));
    }

    // Keeps at least 56 bits in the cache.
    void refill() {
        if (count >= 56) return;
        if (next + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + next, 8);
            cache |= __builtin_bswap64(word) >> count;
            next += static_cast<size_t>(63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            const uint64_t byte = next < size ? data[next] : 0;
            ++next;
            cache |= byte << (56 - count);
            count += 8;
        }
    }

    // n from 1 to 32, with n bits in the cache.
    uint32_t peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }
    void skip(int n) {
        cache <<= n;
        count -= n;
    }
    uint32_t read(int n) {
        if (n == 0) return 0;
        if (count < n) refill();
        const uint32_t value = peek(n);
        skip(n);
        return value;
    }
    // Only with a bit in the cache.
    uint32_t bit() {
        const uint32_t value = static_cast<uint32_t>(cache >> 63);
        skip(1);
        return value;
    }
    uint64_t position() const { return static_cast<uint64_t>(next) * 8 - static_cast<uint64_t>(count); }

  private:
    const uint8_t* data;
    size_t size;
    size_t next = 0;
    uint64_t cache = 0;
    int count = 0;
};

}  // namespace brainmark
