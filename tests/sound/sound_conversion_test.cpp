#include "sound/sound_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace brainmark {
namespace {

// A scratch buffer as the mixer has one: room for kBaseSamples frames of 16-bit stereo.
struct Scratch {
    std::vector<int16_t> samples = std::vector<int16_t>(kBaseSamples * 2);
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(samples.data()); }
};

TEST(SoundConversion, EightBitMonoAt11025BecomesSixteenBitStereoAt44100) {
    Scratch s;
    const uint32_t frames = kBaseSamples >> 2;
    std::memset(s.bytes(), 128, frames);
    s.bytes()[0] = 200, s.bytes()[1] = 100;
    PreviousFrame previous;
    ASSERT_EQ(convertToOutput(s.samples.data(), SoundFormat{0x04}, kMixerFormat, frames, previous),
              kBaseSamples);
    // Doubled twice (the first sample stands in for the one before it), shifted, duplicated:
    // 200 100 -> 200 200 150 100 114 128 -> 200 200 200 200 175 150 125 100 107 114 121 128.
    const int16_t expected[] = {18432, 18432, 18432, 18432, 12032, 5632, -768,
                                -7168, -5376, -3584, -1792, 0,     0};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(s.samples[2 * i], expected[i]) << i;
        EXPECT_EQ(s.samples[2 * i + 1], expected[i]) << i;
    }
    EXPECT_EQ(previous.left, 128);

    // The next buffer starts from the last sample of this one: 128 0 -> 64 0 ... -> 96 64 32 0 32 64 96 128.
    std::memset(s.bytes(), 128, frames);
    s.bytes()[0] = 0;
    convertToOutput(s.samples.data(), SoundFormat{0x04}, kMixerFormat, frames, previous);
    const int16_t next[] = {-8192, -16384, -24576, -32768, -24576, -16384, -8192, 0};
    for (size_t i = 0; i < std::size(next); ++i)
        EXPECT_EQ(s.samples[2 * i], next[i]) << i;
}

TEST(SoundConversion, HalvesRatesNarrowsAndMixesDown) {
    struct Case {
        const char* name;
        uint8_t source, output;
        std::vector<int16_t> in;   // 16-bit sources as samples; 8-bit ones as one byte each
        std::vector<int16_t> out;  // the first output samples (8-bit outputs: as bytes)
    };
    const Case cases[] = {
        {"16-bit stereo 44100 to 22050: pairs averaged toward zero",
         0x0F,
         0x0B,
         {100, -100, 201, -201, 7, 8, 9, 10},
         {150, -150, 8, 9}},
        {"8-bit mono 22050 to 11025: every other sample",
         0x08,
         0x06,
         {10, 20, 30, 40},
         {(10 - 128) * 256, (30 - 128) * 256}},
        {"16-bit stereo to 8-bit mono", 0x0F, 0x0C, {2560, -2560, 32767, 32767, -32768, 0}, {128, 255, 64}},
        {"8-bit stereo to 16-bit mono: left and right averaged", 0x0D, 0x0E, {255, 0, 128, 130}, {-128, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const SoundFormat source{c.source}, output{c.output};
        const uint32_t frames = kBaseSamples >> source.rateShift();
        for (size_t i = 0; i < c.in.size(); ++i) {
            if (source.sixteenBit()) {
                s.samples[i] = c.in[i];
            } else {
                s.bytes()[i] = static_cast<uint8_t>(c.in[i]);
            }
        }
        PreviousFrame previous;
        EXPECT_EQ(convertToOutput(s.samples.data(), source, output, frames, previous),
                  kBaseSamples >> output.rateShift());
        for (size_t i = 0; i < c.out.size(); ++i) {
            const int value = output.sixteenBit() ? s.samples[i] : s.bytes()[i];
            EXPECT_EQ(value, c.out[i]) << i;
        }
    }
}

std::vector<int16_t> enveloped(SoundFormat format, int16_t sample, std::vector<EnvelopePoint> points,
                               uint32_t position = 0) {
    const uint32_t count = (kBaseSamples >> format.rateShift()) * static_cast<uint32_t>(format.channels());
    std::vector<int16_t> buffer(count, sample);
    applyEnvelope(buffer.data(), format, kBaseSamples >> format.rateShift(), points, position);
    return buffer;
}

TEST(SoundEnvelope, RampsBetweenPointsPerOutputSample) {
    // Left rises from 0 to unity over the buffer; right holds unity.
    const auto stereo = enveloped(kMixerFormat, 16384, {{0, 0, 32768}, {2048, 32768, 32768}});
    EXPECT_EQ(stereo[0], 0);
    EXPECT_EQ(stereo[2 * 1024], 8192);
    EXPECT_EQ(stereo[2 * 2047], 16376);
    EXPECT_EQ(stereo[1], 16384);
    EXPECT_EQ(stereo[2 * 2047 + 1], 16384);
    // At 11025 Hz each output sample is four positions: the slope is four times as steep.
    const auto mono = enveloped(SoundFormat{0x06}, 16384, {{0, 0, 0}, {2048, 32768, 32768}});
    EXPECT_EQ(mono[1], 32);
    EXPECT_EQ(mono[256], 8192);
    // Later in the sound the level starts where the ramp has got to.
    EXPECT_EQ(enveloped(kMixerFormat, 16384, {{0, 0, 0}, {4096, 32768, 32768}}, 2048)[0], 8192);
}

TEST(SoundEnvelope, OnePointHoldsItsLevelAndLevelZeroIsSilence) {
    for (uint32_t position : {0u, 4000u, 100000u}) {
        const auto held = enveloped(kMixerFormat, 1000, {{5000, 16384, 8192}}, position);
        for (size_t i = 0; i < held.size(); i += 2) {
            ASSERT_EQ(held[i], 500);
            ASSERT_EQ(held[i + 1], 250);
        }
    }
    const auto silent = enveloped(kMixerFormat, -32768, {{0, 0, 0}});
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
    std::vector<uint8_t> bytes(kBaseSamples, 0xFF);
    std::vector<int16_t> storage(kBaseSamples);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    const EnvelopePoint zero{0, 0, 0};
    applyEnvelope(storage.data(), SoundFormat{0x0C}, kBaseSamples, {&zero, 1}, 0);
    const uint8_t* out = reinterpret_cast<const uint8_t*>(storage.data());
    EXPECT_TRUE(std::all_of(out, out + kBaseSamples, [](uint8_t b) { return b == 0x80; }));
}

TEST(SoundEnvelope, PointsCloserThanAnOutputSampleStepWithoutDividingByZero) {
    // At 11025 Hz the drop from 1000 to 1001 is less than one output sample: a step at sample 250.
    const auto stepped =
        enveloped(SoundFormat{0x06}, 16384, {{0, 32768, 32768}, {1000, 32768, 32768}, {1001, 0, 0}});
    EXPECT_EQ(stepped[249], 16384);
    EXPECT_EQ(stepped[250], 16384);
    EXPECT_EQ(stepped[251], 0);
    EXPECT_EQ(stepped[511], 0);
    // Points out of order and on top of each other: each position takes the last point at or before it.
    const auto unordered =
        enveloped(kMixerFormat, 16384, {{1000, 0, 0}, {0, 32768, 32768}, {0, 16384, 16384}});
    EXPECT_EQ(unordered[0], 0);
    EXPECT_EQ(unordered[2 * 1000], 8192);
}

}  // namespace
}  // namespace brainmark
