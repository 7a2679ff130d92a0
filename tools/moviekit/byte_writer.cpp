#include "tools/moviekit/byte_writer.h"

namespace brainmark {

ByteWriter& ByteWriter::u8(uint32_t value) {
    alignBits();
    data_.push_back(static_cast<uint8_t>(value));
    return *this;
}

ByteWriter& ByteWriter::u16(uint32_t value) {
    return u8(value).u8(value >> 8);
}

ByteWriter& ByteWriter::u32(uint32_t value) {
    return u16(value).u16(value >> 16);
}

ByteWriter& ByteWriter::bytes(std::span<const uint8_t> data) {
    alignBits();
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::string(std::string_view value) {
    return text(value).u8(0);
}

ByteWriter& ByteWriter::text(std::string_view value) {
    alignBits();
    data_.insert(data_.end(), value.begin(), value.end());
    return *this;
}

ByteWriter& ByteWriter::ubits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        bitBuffer_ = (bitBuffer_ << 1) | ((value >> i) & 1);
        if (++bitCount_ == 8) {
            data_.push_back(static_cast<uint8_t>(bitBuffer_));
            bitBuffer_ = 0;
            bitCount_ = 0;
        }
    }
    return *this;
}

ByteWriter& ByteWriter::sbits(int32_t value, int count) {
    return ubits(static_cast<uint32_t>(value), count);
}

ByteWriter& ByteWriter::alignBits() {
    if (bitCount_) ubits(0, 8 - bitCount_);
    return *this;
}

int ByteWriter::signedBits(std::initializer_list<int32_t> values) {
    int bits = 0;
    for (int32_t v : values) {
        int needed = 1;
        // Smallest n with -2^(n-1) <= v < 2^(n-1).
        while (needed < 32 && (v < -(int64_t{1} << (needed - 1)) || v >= (int64_t{1} << (needed - 1))))
            ++needed;
        if (v != 0 && needed > bits) bits = needed;
    }
    return bits;
}

int ByteWriter::unsignedBits(std::initializer_list<uint32_t> values) {
    int bits = 0;
    for (uint32_t v : values) {
        int needed = 0;
        while (needed < 32 && (v >> needed) != 0)
            ++needed;
        if (needed > bits) bits = needed;
    }
    return bits;
}

ByteWriter& ByteWriter::rect(const Rect& r, int bits) {
    alignBits();
    if (bits < 0) bits = signedBits({r.xmin, r.xmax, r.ymin, r.ymax});
    ubits(static_cast<uint32_t>(bits), 5);
    sbits(r.xmin, bits).sbits(r.xmax, bits).sbits(r.ymin, bits).sbits(r.ymax, bits);
    return alignBits();
}

ByteWriter& ByteWriter::matrix(const Matrix& m) {
    alignBits();
    bool scaled = m.a != kFixedOne || m.d != kFixedOne;
    ubits(scaled, 1);
    if (scaled) {
        int bits = signedBits({m.a, m.d});
        ubits(static_cast<uint32_t>(bits), 5).sbits(m.a, bits).sbits(m.d, bits);
    }
    bool rotated = m.b != 0 || m.c != 0;
    ubits(rotated, 1);
    if (rotated) {
        int bits = signedBits({m.b, m.c});
        ubits(static_cast<uint32_t>(bits), 5).sbits(m.b, bits).sbits(m.c, bits);
    }
    int bits = signedBits({m.tx, m.ty});
    ubits(static_cast<uint32_t>(bits), 5).sbits(m.tx, bits).sbits(m.ty, bits);
    return alignBits();
}

ByteWriter& ByteWriter::colorTransform(const ColorTransform& cx, bool hasAlpha) {
    alignBits();
    bool hasMul =
        cx.redMul != 256 || cx.greenMul != 256 || cx.blueMul != 256 || (hasAlpha && cx.alphaMul != 256);
    bool hasAdd = cx.redAdd != 0 || cx.greenAdd != 0 || cx.blueAdd != 0 || (hasAlpha && cx.alphaAdd != 0);
    int bits = 0;
    if (hasMul)
        bits = std::max(bits, signedBits({cx.redMul, cx.greenMul, cx.blueMul, hasAlpha ? cx.alphaMul : 0}));
    if (hasAdd)
        bits = std::max(bits, signedBits({cx.redAdd, cx.greenAdd, cx.blueAdd, hasAlpha ? cx.alphaAdd : 0}));
    ubits(hasAdd, 1).ubits(hasMul, 1).ubits(static_cast<uint32_t>(bits), 4);
    if (hasMul) {
        sbits(cx.redMul, bits).sbits(cx.greenMul, bits).sbits(cx.blueMul, bits);
        if (hasAlpha) sbits(cx.alphaMul, bits);
    }
    if (hasAdd) {
        sbits(cx.redAdd, bits).sbits(cx.greenAdd, bits).sbits(cx.blueAdd, bits);
        if (hasAlpha) sbits(cx.alphaAdd, bits);
    }
    return alignBits();
}

ByteWriter& ByteWriter::color(RGBA value, bool hasAlpha) {
    u8(value & 0xFF).u8((value >> 8) & 0xFF).u8((value >> 16) & 0xFF);
    if (hasAlpha) u8(value >> 24);
    return *this;
}

}  // namespace brainmark
