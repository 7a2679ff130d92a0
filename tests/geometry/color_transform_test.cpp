#include "geometry/color_transform.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

ColorTransform makeTransform(int16_t mul, int16_t add) {
    ColorTransform cx{0, mul, add, mul, add, mul, add, mul, add};
    cxformUpdateFlags(cx);
    return cx;
}

TEST(ColorTransform, ChannelRoundsDownAndClamps) {
    struct Case {
        int32_t value, mul, add, expected;
    };
    const Case cases[] = {
        {100, 256, 0, 100},
        {100, -256, 255, 155},
        {0, -256, 255, 255},
        {255, -256, 255, 0},
        {200, 256, 300, 255},
        {10, 256, -20, 0},
        {255, 128, 0, 127},
        {255, 512, 0, 255},
        {1, -128, 1, 0},  // -128 >> 8 is -1 (arithmetic), not 0
        {3, 85, 0, 0},
        {255, 257, -1, 254},
        {255, INT16_MIN, INT16_MAX, 127},
        {255, INT16_MAX, INT16_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cxformApply(c.value, c.mul, c.add), c.expected) << c.value << " " << c.mul << " " << c.add;
    }
}

// Distinct terms per channel so that a swapped lane shows.
ColorTransform perChannel() {
    ColorTransform cx{0, 128, 0, 256, 10, 256, 20, 0, 30};
    cxformUpdateFlags(cx);
    return cx;
}

TEST(ColorTransform, PackedAndChannelColours) {
    const ColorTransform cx = perChannel();
    EXPECT_EQ(cxformApply(cx, packRGBA(1, 2, 3, 200)), packRGBA(11, 22, 30, 100));
    EXPECT_EQ(cxformApply(cx, ColorChannels{3, 2, 1, 200}), (ColorChannels{30, 22, 11, 100}));

    // Terms are ignored while flags is 0.
    ColorTransform stale = cx;
    stale.flags = 0;
    EXPECT_EQ(cxformApply(stale, packRGBA(1, 2, 3, 200)), packRGBA(1, 2, 3, 200));
    EXPECT_EQ(cxformApply(stale, ColorChannels{3, 2, 1, 200}), (ColorChannels{3, 2, 1, 200}));
}

TEST(ColorTransform, ChannelArrayUsesAddsAloneWithoutMultiplyFlag) {
    const std::array<ColorChannels, 2> original{ColorChannels{100, 100, 100, 100},
                                                ColorChannels{250, 0, 5, 255}};
    ColorTransform cx{ColorTransform::kHasAdd, 128, 10, 128, -10, 128, 20, 128, 30};  // stale multiplies

    auto colors = original;
    cxformApply(cx, colors);
    EXPECT_EQ(colors[0], (ColorChannels{130, 120, 90, 110}));
    EXPECT_EQ(colors[1], (ColorChannels{255, 20, 0, 255}));

    cx.flags |= ColorTransform::kHasMultiply;
    colors = original;
    cxformApply(cx, colors);
    EXPECT_EQ(colors[0], (ColorChannels{80, 70, 40, 60}));
    EXPECT_EQ(colors[1], (ColorChannels{155, 20, 0, 137}));

    cx.flags = 0;
    colors = original;
    cxformApply(cx, colors);
    EXPECT_EQ(colors, original);
}

TEST(ColorTransform, GradientEntries) {
    std::vector<RGBA> entries{packRGBA(1, 2, 3, 200), packRGBA(255, 255, 255, 255)};
    cxformApply(perChannel(), entries);
    EXPECT_EQ(entries[0], packRGBA(11, 22, 30, 100));
    EXPECT_EQ(entries[1], packRGBA(255, 255, 30, 127));

    std::vector<RGBA> untouched{packRGBA(1, 2, 3, 4)};
    cxformApply(ColorTransform::identity(), untouched);
    EXPECT_EQ(untouched[0], packRGBA(1, 2, 3, 4));
}

TEST(ColorTransform, ConcatAppliesInnerThenOuter) {
    ColorTransform outer = makeTransform(128, 10);
    cxformConcat(outer, makeTransform(512, 20));
    // add 10 + (128 * 20 >> 8) = 20, multiply 128 * 512 >> 8 = 256: only the add remains.
    EXPECT_EQ(outer, (ColorTransform{ColorTransform::kHasAdd, 256, 20, 256, 20, 256, 20, 256, 20}));

    ColorTransform back = makeTransform(128, 0);
    cxformConcat(back, makeTransform(512, 0));
    EXPECT_EQ(back.flags, 0u);

    ColorTransform negative = makeTransform(-256, 255);
    cxformConcat(negative, makeTransform(256, 20));
    EXPECT_EQ(negative.redAdd, 235);
    EXPECT_EQ(negative.redMul, -256);
    EXPECT_EQ(negative.flags, ColorTransform::kHasMultiply | ColorTransform::kHasAdd);

    // Products that leave 16 bits are stored truncated.
    ColorTransform big = makeTransform(0x4000, 0);
    cxformConcat(big, makeTransform(0x4000, 0));
    EXPECT_EQ(big.alphaMul, static_cast<int16_t>((0x4000 * 0x4000) >> 8));

    // Agrees with applying the two in turn, up to the rounding of the intermediate value, wherever that
    // value is not clamped.
    const ColorTransform inner = makeTransform(200, -30);
    ColorTransform both = makeTransform(300, 17);
    cxformConcat(both, inner);
    for (int32_t v = 40; v <= 255; v += 5) {
        const int32_t twice = cxformApply(cxformApply(v, inner.redMul, inner.redAdd), 300, 17);
        EXPECT_NEAR(cxformApply(v, both.redMul, both.redAdd), twice, 2) << v;
    }
}

TEST(ColorTransform, ConcatWithIdentities) {
    const ColorTransform cx = perChannel();
    ColorTransform outer = cx;
    cxformConcat(outer, ColorTransform::identity());
    EXPECT_EQ(outer, cx);

    // An inner transform whose flags are 0 is skipped even if its terms are not neutral.
    ColorTransform staleInner = makeTransform(0, 99);
    staleInner.flags = 0;
    cxformConcat(outer, staleInner);
    EXPECT_EQ(outer, cx);

    outer = ColorTransform::identity();
    cxformConcat(outer, cx);
    EXPECT_EQ(outer, cx);
}

TEST(ColorTransform, FlagsAndEquality) {
    struct Case {
        ColorTransform cx;
        uint32_t flags;
    };
    const Case cases[] = {
        {ColorTransform::identity(), 0},
        {{0, 256, 0, 256, 0, 256, 0, 255, 0}, ColorTransform::kHasMultiply},
        {{0, 256, 0, 256, 0, 256, -1, 256, 0}, ColorTransform::kHasAdd},
        {{0, 0, 1, 256, 0, 256, 0, 256, 0}, ColorTransform::kHasMultiply | ColorTransform::kHasAdd},
        {{3, 256, 0, 256, 0, 256, 0, 256, 0}, 0},  // stale flags are cleared
    };
    for (const Case& c : cases) {
        ColorTransform cx = c.cx;
        cxformUpdateFlags(cx);
        EXPECT_EQ(cx.flags, c.flags);
    }

    const ColorTransform cx = perChannel();
    EXPECT_TRUE(cxformEqual(cx, perChannel()));
    ColorTransform other = cx;
    other.flags = 0;
    EXPECT_FALSE(cxformEqual(cx, other));
    other = cx;
    other.blueAdd = 31;
    EXPECT_FALSE(cxformEqual(cx, other));
}

}  // namespace
}  // namespace brainmark
