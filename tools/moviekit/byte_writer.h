#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/color.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"

namespace brainmark {

// Writes the movie's record encodings: little-endian integers, bit fields most significant bit
// first, and the rectangle, matrix, colour-transform, colour and string records. Bit-packed records
// start and end on a byte boundary, as the reader expects.
class ByteWriter {
  public:
    ByteWriter& u8(uint32_t value);
    ByteWriter& u16(uint32_t value);
    ByteWriter& u32(uint32_t value);
    ByteWriter& s16(int32_t value) { return u16(static_cast<uint16_t>(value)); }
    ByteWriter& bytes(std::span<const uint8_t> data);
    ByteWriter& bytes(const ByteWriter& other) { return bytes(other.data()); }
    // The text and its terminating NUL.
    ByteWriter& string(std::string_view text);
    // The text without terminator (length-prefixed names write their length themselves).
    ByteWriter& text(std::string_view text);

    ByteWriter& ubits(uint32_t value, int count);
    ByteWriter& sbits(int32_t value, int count);
    ByteWriter& alignBits();

    // Each record uses the smallest bit count that holds its fields, unless one is given. Bit counts
    // are 5-bit fields, so values must fit in 31 bits.
    ByteWriter& rect(const Rect& r, int bits = -1);
    ByteWriter& matrix(const Matrix& m);
    ByteWriter& colorTransform(const ColorTransform& cx, bool hasAlpha);
    ByteWriter& color(RGBA color, bool hasAlpha);

    const std::vector<uint8_t>& data() const { return data_; }
    std::vector<uint8_t>& data() { return data_; }
    size_t size() const { return data_.size(); }

    // Bits needed for a field holding every value given (signed: with its sign bit).
    static int signedBits(std::initializer_list<int32_t> values);
    static int unsignedBits(std::initializer_list<uint32_t> values);

  private:
    std::vector<uint8_t> data_;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace brainmark
