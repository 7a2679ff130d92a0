#include "format/tag_reader.h"

#include <cstring>

namespace brainmark {

int TagReader::readTagHeader(uint32_t limit) {
    tagStart = position;
    if (position > limit || limit - position < 2) return kNotAvailable;
    uint32_t header = buffer[position] | (uint32_t{buffer[position + 1]} << 8);
    uint64_t bodyStart = uint64_t{position} + 2;
    uint64_t length = header & 0x3F;
    if (length == kLongLength) {
        if (limit - bodyStart < 4) return kNotAvailable;
        const uint8_t* p = buffer + bodyStart;
        length = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint64_t{p[3]} << 24);
        bodyStart += 4;
        if (length >= 0x80000000u) return kNotAvailable;
    }
    uint64_t bodyEnd = bodyStart + length;
    if (bodyEnd > limit) return kNotAvailable;
    position = static_cast<uint32_t>(bodyStart);
    tagEnd = end = static_cast<uint32_t>(bodyEnd);
    tagCode = static_cast<int>(header >> 6);
    bitsLeft = 0;
    bitBuffer = 0;
    overrun = false;  // each tag's records are judged on their own
    return tagCode;
}

uint8_t TagReader::readU8() {
    if (!has(1)) {
        markOverrun();
        return 0;
    }
    return buffer[position++];
}

uint16_t TagReader::readU16() {
    if (!has(2)) {
        markOverrun();
        return 0;
    }
    const uint8_t* p = buffer + position;
    position += 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t TagReader::readU32() {
    if (!has(4)) {
        markOverrun();
        return 0;
    }
    const uint8_t* p = buffer + position;
    position += 4;
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

size_t TagReader::readBytes(void* destination, size_t maximum) {
    size_t count = remaining();
    if (count > maximum) count = maximum;
    if (count) std::memcpy(destination, buffer + position, count);
    position += static_cast<uint32_t>(count);
    return count;
}

void TagReader::skip(uint32_t count) {
    if (!has(count)) {
        markOverrun();
        return;
    }
    position += count;
}

uint32_t TagReader::readUBits(int count) {
    uint32_t result = 0;
    while (count > bitsLeft) {
        // The unread bits of the current byte become the high part of the result.
        count -= bitsLeft;
        result |= static_cast<uint32_t>(static_cast<uint64_t>(bitBuffer) << count);
        bitBuffer = readU8();
        bitsLeft = 8;
    }
    bitsLeft -= count;
    result |= bitBuffer >> bitsLeft;
    bitBuffer &= (1u << bitsLeft) - 1;
    return result;
}

int32_t TagReader::readSBits(int count) {
    uint32_t value = readUBits(count);
    if (count > 0 && count < 32 && (value & (1u << (count - 1)))) value |= ~0u << count;
    return static_cast<int32_t>(value);
}

Rect TagReader::readRect() {
    alignBits();
    int bits = static_cast<int>(readUBits(5));
    Rect r;
    r.xmin = readSBits(bits);
    r.xmax = readSBits(bits);
    r.ymin = readSBits(bits);
    r.ymax = readSBits(bits);
    alignBits();
    return r;
}

Matrix TagReader::readMatrix() {
    alignBits();
    Matrix m;
    if (readUBits(1)) {
        int bits = static_cast<int>(readUBits(5));
        m.a = readSBits(bits);
        m.d = readSBits(bits);
    }
    if (readUBits(1)) {
        int bits = static_cast<int>(readUBits(5));
        m.b = readSBits(bits);
        m.c = readSBits(bits);
    }
    int bits = static_cast<int>(readUBits(5));
    m.tx = readSBits(bits);
    m.ty = readSBits(bits);
    alignBits();
    return m;
}

ColorTransform TagReader::readColorTransform(bool hasAlpha) {
    alignBits();
    ColorTransform cx;
    bool hasAdd = readUBits(1) != 0;
    bool hasMul = readUBits(1) != 0;
    cx.flags = (hasAdd ? ColorTransform::kHasAdd : 0) | (hasMul ? ColorTransform::kHasMultiply : 0);
    int bits = static_cast<int>(readUBits(4));
    // Terms are stored in 16 bits; wider fields keep their low 16 bits.
    auto term = [&] { return static_cast<int16_t>(readSBits(bits)); };
    if (hasMul) {
        cx.redMul = term();
        cx.greenMul = term();
        cx.blueMul = term();
        if (hasAlpha) cx.alphaMul = term();
    }
    if (hasAdd) {
        cx.redAdd = term();
        cx.greenAdd = term();
        cx.blueAdd = term();
        if (hasAlpha) cx.alphaAdd = term();
    }
    alignBits();
    return cx;
}

RGBA TagReader::readColor(bool hasAlpha) {
    uint32_t r = readU8();
    uint32_t g = readU8();
    uint32_t b = readU8();
    uint32_t a = hasAlpha ? readU8() : 255;
    return packRGBA(r, g, b, a);
}

ColorChannels TagReader::readColorChannels(bool hasAlpha) {
    ColorChannels c;
    c.red = readU8();
    c.green = readU8();
    c.blue = readU8();
    c.alpha = hasAlpha ? readU8() : 255;
    return c;
}

std::string_view TagReader::readString() {
    uint32_t start = position;
    if (start >= end) {
        markOverrun();
        return {};
    }
    const void* nul = std::memchr(buffer + start, 0, end - start);
    if (!nul) {
        position = end;
        overrun = true;
        return {reinterpret_cast<const char*>(buffer + start), end - start};
    }
    auto length = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (buffer + start));
    position = start + length + 1;
    return {reinterpret_cast<const char*>(buffer + start), length};
}

uint32_t TagReader::skipRecordList(const uint8_t* buffer, uint32_t start, uint32_t limit) {
    TagReader reader(buffer, start, limit);
    while (true) {
        int code = reader.readTagHeader(limit);
        if (code == kNotAvailable) return limit;
        if (code == 0) return reader.position;
        reader.position = reader.tagEnd;
    }
}

}  // namespace brainmark
