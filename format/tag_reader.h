#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/color.h"
#include "geometry/color_transform.h"
#include "geometry/matrix.h"
#include "geometry/rect.h"

namespace brainmark {

// Cursor over a movie buffer or over a body inside one. Every read stops at `end`: a read that would
// pass it yields 0, leaves the position at `end` and sets `overrun`, so a malformed record can never
// read beyond its tag. After readTagHeader, `end` is the end of that tag's body.
class TagReader {
  public:
    static constexpr int kNotAvailable = -1;
    static constexpr uint32_t kLongLength = 0x3F;

    TagReader() = default;
    TagReader(const uint8_t* bytes, uint32_t start, uint32_t readEnd)
        : buffer(bytes), position(start), end(readEnd) {}
    // A reader over [data, dataEnd).
    TagReader(const uint8_t* data, const uint8_t* dataEnd)
        : buffer(data), position(0), end(static_cast<uint32_t>(dataEnd - data)) {}

    // Reads the header of the tag at the position. Returns its code, or kNotAvailable (position kept)
    // when the header or body does not lie wholly before `limit`, or the length is 2^31 or more.
    int readTagHeader(uint32_t limit);

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    int16_t readS16() { return static_cast<int16_t>(readU16()); }
    // Copies min(maximum, end - position) bytes and returns the count.
    size_t readBytes(void* destination, size_t maximum);
    void skip(uint32_t count);
    uint32_t remaining() const { return position < end ? end - position : 0; }
    const uint8_t* here() const { return buffer + position; }

    void alignBits() { bitsLeft = 0, bitBuffer = 0; }
    uint32_t readUBits(int count);
    int32_t readSBits(int count);

    Rect readRect();
    Matrix readMatrix();
    ColorTransform readColorTransform(bool hasAlpha);
    RGBA readColor(bool hasAlpha);
    ColorChannels readColorChannels(bool hasAlpha);
    // The bytes before the next NUL, which the position then passes. A string that is not terminated
    // before `end` returns the bytes up to `end` and sets `overrun`.
    std::string_view readString();
    std::string readStringCopy() { return std::string(readString()); }

    // Steps over a list of tag-framed records that ends with a code-0 header, never past `limit`;
    // returns the offset after that header, or `limit` when the list is not terminated.
    static uint32_t skipRecordList(const uint8_t* buffer, uint32_t start, uint32_t limit);

    const uint8_t* buffer = nullptr;
    uint32_t position = 0;
    uint32_t end = 0;
    uint32_t bitBuffer = 0;
    int bitsLeft = 0;
    uint32_t tagStart = 0;
    uint32_t tagEnd = 0;
    int tagCode = 0;
    bool overrun = false;

  private:
    bool has(uint32_t count) const { return position <= end && end - position >= count; }
    void markOverrun() { position = end > position ? end : position, overrun = true; }
};

}  // namespace brainmark
