#include "geometry/color_transform.h"

namespace brainmark {

namespace {

constexpr int32_t addOnly(int32_t value, int32_t add) {
    const int32_t u = value + add;
    return u < 0 ? 0 : (u > 255 ? 255 : u);
}

constexpr int16_t concatAdd(int16_t add, int16_t mul, int16_t innerAdd) {
    return static_cast<int16_t>(add + ((int32_t{mul} * innerAdd) >> 8));
}

constexpr int16_t concatMul(int16_t mul, int16_t innerMul) {
    return static_cast<int16_t>((int32_t{mul} * innerMul) >> 8);
}

}  // namespace

RGBA cxformApply(const ColorTransform& cx, RGBA color) {
    if (cx.flags == 0) return color;
    const auto channel = [color](int shift) { return static_cast<int32_t>((color >> shift) & 0xFF); };
    return packRGBA(static_cast<uint32_t>(cxformApply(channel(0), cx.redMul, cx.redAdd)),
                    static_cast<uint32_t>(cxformApply(channel(8), cx.greenMul, cx.greenAdd)),
                    static_cast<uint32_t>(cxformApply(channel(16), cx.blueMul, cx.blueAdd)),
                    static_cast<uint32_t>(cxformApply(channel(24), cx.alphaMul, cx.alphaAdd)));
}

ColorChannels cxformApply(const ColorTransform& cx, ColorChannels color) {
    if (cx.flags == 0) return color;
    return {static_cast<uint16_t>(cxformApply(color.blue, cx.blueMul, cx.blueAdd)),
            static_cast<uint16_t>(cxformApply(color.green, cx.greenMul, cx.greenAdd)),
            static_cast<uint16_t>(cxformApply(color.red, cx.redMul, cx.redAdd)),
            static_cast<uint16_t>(cxformApply(color.alpha, cx.alphaMul, cx.alphaAdd))};
}

void cxformApply(const ColorTransform& cx, std::span<ColorChannels> colors) {
    if (cx.flags == 0) return;
    if ((cx.flags & ColorTransform::kHasMultiply) != 0) {
        for (ColorChannels& color : colors)
            color = cxformApply(cx, color);
        return;
    }
    for (ColorChannels& color : colors) {
        color.blue = static_cast<uint16_t>(addOnly(color.blue, cx.blueAdd));
        color.green = static_cast<uint16_t>(addOnly(color.green, cx.greenAdd));
        color.red = static_cast<uint16_t>(addOnly(color.red, cx.redAdd));
        color.alpha = static_cast<uint16_t>(addOnly(color.alpha, cx.alphaAdd));
    }
}

void cxformApply(const ColorTransform& cx, std::span<RGBA> colors) {
    if (cx.flags == 0) return;
    for (RGBA& color : colors)
        color = cxformApply(cx, color);
}

void cxformConcat(ColorTransform& outer, const ColorTransform& inner) {
    if (inner.flags == 0) return;
    if (outer.flags == 0) {
        outer = inner;
        return;
    }
    outer.alphaAdd = concatAdd(outer.alphaAdd, outer.alphaMul, inner.alphaAdd);
    outer.redAdd = concatAdd(outer.redAdd, outer.redMul, inner.redAdd);
    outer.greenAdd = concatAdd(outer.greenAdd, outer.greenMul, inner.greenAdd);
    outer.blueAdd = concatAdd(outer.blueAdd, outer.blueMul, inner.blueAdd);
    outer.alphaMul = concatMul(outer.alphaMul, inner.alphaMul);
    outer.redMul = concatMul(outer.redMul, inner.redMul);
    outer.greenMul = concatMul(outer.greenMul, inner.greenMul);
    outer.blueMul = concatMul(outer.blueMul, inner.blueMul);
    cxformUpdateFlags(outer);
}

void cxformUpdateFlags(ColorTransform& cx) {
    cx.flags = 0;
    if (cx.alphaMul != 256 || cx.redMul != 256 || cx.greenMul != 256 || cx.blueMul != 256) {
        cx.flags |= ColorTransform::kHasMultiply;
    }
    if (cx.alphaAdd != 0 || cx.redAdd != 0 || cx.greenAdd != 0 || cx.blueAdd != 0) {
        cx.flags |= ColorTransform::kHasAdd;
    }
}

bool cxformEqual(const ColorTransform& cx1, const ColorTransform& cx2) {
    return cx1 == cx2;
}

}  // namespace brainmark
