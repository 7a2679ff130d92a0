#include "sound/sound_info.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "format/tag_reader.h"
#include "sound/sound_format.h"
#include "sound/sound_transform.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

TEST(SoundFormat, ReadsRateSizeChannelsAndCompression) {
    struct Case {
        uint8_t flags;
        uint32_t rate;
        int shift, bytesPerFrame, compression;
        uint8_t decoded;
    };
    const Case cases[] = {
        {0x00, 5512, 3, 1, 0, 0x00},   // 8-bit mono
        {0x0F, 44100, 0, 4, 0, 0x0F},  // 16-bit stereo
        {0x39, 22050, 1, 2, 3, 0x09},  // little-endian 8-bit stereo
        {0x18, 22050, 1, 1, 1, 0x0A},  // ADPCM marked 8-bit mono
        {0x29, 22050, 1, 2, 2, 0x0B},  // MP3 marked 8-bit still decodes to 16-bit
    };
    for (const Case& c : cases) {
        const SoundFormat f{c.flags};
        SCOPED_TRACE(static_cast<int>(c.flags));
        EXPECT_EQ(f.rate(), c.rate);
        EXPECT_EQ(f.rateShift(), c.shift);
        EXPECT_EQ(f.bytesPerFrame(), c.bytesPerFrame);
        EXPECT_EQ(f.compressionCode(), c.compression);
        EXPECT_EQ(f.decoded().flags, c.decoded);
    }
}

SoundInfo parse(const ByteWriter& bytes, TagReader* after = nullptr) {
    TagReader r(bytes.data().data(), 0, static_cast<uint32_t>(bytes.size()));
    SoundInfo info;
    EXPECT_TRUE(SoundInfo::read(r, info));
    if (after) *after = r;
    return info;
}

TEST(SoundInfo, ReadsEveryFieldAndDefaultsTheAbsentOnes) {
    SoundStart start;
    start.noMultiple = true;
    start.inPoint = 44100;
    start.outPoint = 88200;
    start.loops = 3;
    start.envelope = std::vector<SoundStart::Point>{{0, 0, 32768}, {22050, 32768, 0}};
    const SoundInfo info = parse(start.record());
    EXPECT_EQ(info.syncFlags(), 1);
    EXPECT_EQ(info.inPoint, 44100u);
    EXPECT_EQ(info.outPoint, 88200u);
    EXPECT_EQ(info.loops, 3);
    ASSERT_EQ(info.envelope.count, 2);
    EXPECT_EQ(info.envelope.points[1].position, 22050u);
    EXPECT_EQ(info.envelope.points[1].left, 32768);
    EXPECT_EQ(info.envelope.points[1].right, 0);

    SoundStart stop;
    stop.stop = true;
    const SoundInfo bare = parse(stop.record());
    EXPECT_EQ(bare.syncFlags(), 2);
    EXPECT_EQ(bare.inPoint, 0u);
    EXPECT_EQ(bare.outPoint, SoundInfo::kUnbounded);
    EXPECT_EQ(bare.loops, 0);
    EXPECT_EQ(bare.envelope.count, 0);
}

TEST(SoundInfo, KeepsEightEnvelopePointsButReadsPastTheRest) {
    SoundStart start;
    start.envelope.emplace();
    for (uint32_t i = 0; i < 11; ++i)
        start.envelope->push_back({i * 1000, static_cast<uint16_t>(i), static_cast<uint16_t>(100 + i)});
    ByteWriter bytes = start.record();
    bytes.u16(0xBEEF);  // what follows the record, e.g. a button's next sound id
    TagReader after;
    const SoundInfo info = parse(bytes, &after);
    ASSERT_EQ(info.envelope.count, SoundEnvelope::kMaxPoints);
    EXPECT_EQ(info.envelope.points[7].position, 7000u);
    EXPECT_EQ(info.envelope.points[7].right, 107);
    EXPECT_EQ(after.readU16(), 0xBEEF);
}

TEST(SoundInfo, ACutRecordFailsWithoutKeepingHalfAPoint) {
    SoundStart start;
    start.envelope = std::vector<SoundStart::Point>{{5, 1, 2}, {6, 3, 4}};
    std::vector<uint8_t> bytes = start.record().data();
    bytes.resize(bytes.size() - 3);
    TagReader r(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
    SoundInfo info;
    EXPECT_FALSE(SoundInfo::read(r, info));
    EXPECT_EQ(info.envelope.count, 1);
}

TEST(SoundTransform, ComposesAsMatricesOfPercentages) {
    const SoundTransform half{50, 100, 0, 0, 100};
    const SoundTransform swap{100, 0, 100, 100, 0};
    const SoundTransform leftOnly{100, 100, 0, 0, 0};
    EXPECT_EQ(half.composedWith(half), (SoundTransform{25, 100, 0, 0, 100}));
    EXPECT_EQ(SoundTransform{}.composedWith(swap), swap);
    // Inner swap, then outer left-only: the right input reaches the left output alone.
    EXPECT_EQ(swap.composedWith(leftOnly), (SoundTransform{100, 0, 100, 0, 0}));
    EXPECT_EQ(leftOnly.composedWith(swap), (SoundTransform{100, 0, 0, 100, 0}));
}

TEST(SoundTransform, CompositionSaturatesInsteadOfWrapping) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Each term is a sum of two products of 2^62: past the 64-bit range.
    const SoundTransform most{kMin, kMin, kMin, kMin, kMin};
    EXPECT_EQ(most.composedWith(most), (SoundTransform{kMax, kMax, kMax, kMax, kMax}));
    EXPECT_EQ(most.composedWith(SoundTransform{kMax, kMax, kMax, kMax, kMax}),
              (SoundTransform{kMin, kMin, kMin, kMin, kMin}));
}

TEST(SoundTransform, AppliesVolumeAndPanWithSaturation) {
    struct Case {
        SoundTransform transform;
        int16_t left, right, outLeft, outRight;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {{}, 32767, -32768, 32767, -32768},                      // identity
        {{50, 100, 0, 0, 100}, 1000, -2000, 500, -1000},         // volume 50 halves both
        {{100, 0, 100, 100, 0}, 1000, -2000, -2000, 1000},       // channels swapped
        {{100, 50, 50, 50, 50}, 1000, -2000, -500, -500},        // mixed to the middle
        {{1000, 100, 0, 0, 100}, 10000, -10000, 32767, -32768},  // loud: clamped
        // Volume times coefficient either side of 2^15, and quotients truncated toward zero.
        {{200, 163, -7, 163, 100}, 10000, 1000, 32460, 32767},
        {{200, 163, -7, 164, 100}, 10000, 1000, 32460, 32767},
        {{-200, 163, 1, -163, -100}, -30000, 30000, 32767, -32768},
        {{-30, 7, 0, 0, 100}, 33, 33, 0, -9},
        {{-3, 7, 0, 0, 40001}, 33, 33, 0, -396},
        {{kMax, kMax, 0, 0, kMax}, 1, -1, 32767, -32768},  // far beyond: still clamped, never wrapped
        {{-kMax, kMax, kMax, 0, kMax}, 30000, 30000, -32768, -32768},
    };
    for (const Case& c : cases) {
        int16_t frame[2] = {c.left, c.right};
        c.transform.apply(frame, 1);
        EXPECT_EQ(frame[0], c.outLeft) << c.transform.volume << " " << c.transform.leftToLeft;
        EXPECT_EQ(frame[1], c.outRight) << c.transform.volume << " " << c.transform.leftToLeft;
    }
}

}  // namespace
}  // namespace brainmark
