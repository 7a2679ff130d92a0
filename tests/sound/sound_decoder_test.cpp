#include "sound/sound_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sound/adpcm_decoder.h"
#include "tests/sound/sound_fixture.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

std::vector<uint8_t> decodeBytes(SoundDecoder& decoder, uint32_t frames, int frameBytes) {
    std::vector<int16_t> storage((frames * static_cast<uint32_t>(frameBytes) + 1) / 2 + 1);
    decoder.decode(reinterpret_cast<uint8_t*>(storage.data()), frames);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(storage.data());
    return std::vector<uint8_t>(bytes, bytes + frames * static_cast<uint32_t>(frameBytes));
}

std::vector<int16_t> decodeSamples(SoundDecoder& decoder, uint32_t frames, int channels) {
    std::vector<int16_t> out(frames * static_cast<uint32_t>(channels));
    decoder.decode(reinterpret_cast<uint8_t*>(out.data()), frames);
    return out;
}

TEST(SoundDecoder, ComesForEveryCompressionThatHasOne) {
    for (int code = 0; code < 16; ++code) {
        const bool expected = code <= 3;
        EXPECT_EQ(makeSoundDecoder(SoundFormat{static_cast<uint8_t>(code << 4)}) != nullptr, expected)
            << code;
    }
}

TEST(UncompressedDecoder, CopiesFramesOfEveryLayoutAndSkips) {
    const std::vector<uint8_t> data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    struct Case {
        uint8_t format;
        int frameBytes;
    };
    for (const Case c : {Case{0x00, 1}, Case{0x01, 2}, Case{0x02, 2}, Case{0x03, 4}, Case{0x33, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto decoder = makeSoundDecoder(SoundFormat{c.format});
        decoder->init(recordOf(c.format, 100, data), true);
        const std::vector<uint8_t> first = decodeBytes(*decoder, 1, c.frameBytes);
        EXPECT_EQ(first, std::vector<uint8_t>(data.begin(), data.begin() + c.frameBytes));
        decoder->decode(nullptr, 0);
        const std::vector<uint8_t> second = decodeBytes(*decoder, 1, c.frameBytes);
        EXPECT_EQ(second, std::vector<uint8_t>(data.begin() + c.frameBytes, data.begin() + 2 * c.frameBytes));
    }
}

TEST(UncompressedDecoder, ReadsOnlyTheDataWhateverTheSampleCountSays) {
    // Two whole 16-bit frames and a stray byte, with a count of a thousand frames.
    const ExactBytes data(std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05});
    auto decoder = makeSoundDecoder(SoundFormat{0x02});
    decoder->init(recordOf(0x02, 1000, data.span()), true);
    EXPECT_EQ(decodeSamples(*decoder, 4, 1), (std::vector<int16_t>{0x0201, 0x0403, 0, 0}));
    EXPECT_EQ(decodeSamples(*decoder, 3, 1), (std::vector<int16_t>{0, 0, 0}));

    // 8-bit silence is the centre value, and a skip past the end leaves nothing to read.
    const ExactBytes bytes(std::vector<uint8_t>{0x11, 0x22, 0x33});
    auto narrow = makeSoundDecoder(SoundFormat{0x00});
    narrow->init(recordOf(0x00, 1000, bytes.span()), true);
    narrow->decode(nullptr, 2);
    EXPECT_EQ(decodeBytes(*narrow, 3, 1), (std::vector<uint8_t>{0x33, 0x80, 0x80}));
    narrow->decode(nullptr, 0xFFFFFFF0u);
    EXPECT_EQ(decodeBytes(*narrow, 1, 1), (std::vector<uint8_t>{0x80}));
}

std::vector<int16_t> decodeAdpcm(const std::vector<uint8_t>& data, uint8_t format, uint32_t frames) {
    AdpcmDecoder decoder;
    decoder.init(recordOf(format, frames, data), true);
    return decodeSamples(decoder, frames, SoundFormat{format}.channels());
}

TEST(AdpcmDecoder, FourBitCodesStepByTheTables) {
    // By hand: step 7 and code 0111 add 0 + 7 + 3 + 1; the index moves by 8 to step 16, and so on.
    const auto data = AdpcmWriter(4).header(0, 0).code(0x7).code(0x8).code(0xF).code(0x4).bytes();
    EXPECT_EQ(decodeAdpcm(data, 0x12, 5), (std::vector<int16_t>{0, 11, 9, -16, 18}));
}

TEST(AdpcmDecoder, TwoBitCodesAddTheStepAndHalfOfIt) {
    // Step 19: code 01 adds 19 + 9, the index moves by 2 to step 23; code 10 takes 23 >> 1, back to 21.
    const auto data = AdpcmWriter(2).header(1000, 10).code(1).code(2).code(3).code(0).bytes();
    EXPECT_EQ(decodeAdpcm(data, 0x12, 5), (std::vector<int16_t>{1000, 1028, 1017, 986, 998}));
}

TEST(AdpcmDecoder, ThreeAndFiveBitCodesUseTheirOwnTables) {
    struct Case {
        int bits;
        uint32_t index, code;
        int16_t after, afterZero;  // the code's sample, then that of a zero code at the new step
    };
    const Case cases[] = {
        {3, 0, 0b011, 11, 13},         // 1 + 7 + 3; the index moves by 4 to step 11
        {3, 20, 0b110, -62, -47},      // step 50: -(12 + 50); index + 2 to step 60
        {5, 0, 0b01111, 11, 13},       // 0 + 7 + 3 + 1 + 0; index + 16 to step 34
        {5, 40, 0b11000, -358, -335},  // step 337: -(21 + 337); index + 1 to step 371
    };
    for (const Case& c : cases) {
        const auto data = AdpcmWriter(c.bits).header(0, c.index).code(c.code).code(0).bytes();
        EXPECT_EQ(decodeAdpcm(data, 0x12, 3), (std::vector<int16_t>{0, c.after, c.afterZero})) << c.bits;
    }
}

// The IMA reference decoding of one 4-bit code.
int16_t imaReference(int32_t& predictor, int& index, uint32_t code) {
    static constexpr int kSteps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static constexpr int kIndexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
    const int step = kSteps[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor = code & 8 ? predictor - diff : predictor + diff;
    predictor = predictor > 32767 ? 32767 : predictor < -32768 ? -32768 : predictor;
    index = std::clamp(index + kIndexChange[code], 0, 88);
    return static_cast<int16_t>(predictor);
}

TEST(AdpcmDecoder, FourBitStereoMatchesTheImaReferenceAcrossBlocks) {
    std::mt19937 random(7);
    constexpr uint32_t kFrames = 4096 + 300;
    AdpcmWriter writer(4);
    std::vector<int16_t> expected;
    int32_t predictor[2];
    int index[2];
    for (uint32_t f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c) {
            if (f % 4096 == 0) {
                predictor[c] = static_cast<int16_t>(random());
                index[c] = static_cast<int>(random() % 64);
                writer.header(static_cast<int16_t>(predictor[c]), static_cast<uint32_t>(index[c]));
                expected.push_back(static_cast<int16_t>(predictor[c]));
            } else {
                const uint32_t code = random() % 16;
                writer.code(code);
                expected.push_back(imaReference(predictor[c], index[c], code));
            }
        }
    }
    EXPECT_EQ(decodeAdpcm(writer.bytes(), 0x17, kFrames), expected);
}

TEST(AdpcmDecoder, SkippingGivesWhatDecodingAndDroppingGives) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 2 * 10000; ++i)
        pcm.push_back(static_cast<int16_t>(12000 * std::sin(i * 0.01) + (i % 2) * 3000));
    for (int bits : {2, 5}) {
        const std::vector<uint8_t> data = encodeAdpcm(pcm, bits, true);
        const std::vector<int16_t> whole = decodeAdpcm(data, 0x1F, 10000);
        for (uint32_t skipped : {1u, 4095u, 4096u, 4097u, 9000u}) {
            AdpcmDecoder decoder;
            decoder.init(recordOf(0x1F, 10000, data), true);
            decoder.decode(nullptr, skipped);
            const std::vector<int16_t> rest = decodeSamples(decoder, 10000 - skipped, 2);
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 2 * skipped))
                << bits << " " << skipped;
        }
    }
}

TEST(AdpcmDecoder, DataThatEndsEarlyGivesSilenceWithoutReadingPastIt) {
    const ExactBytes bare(AdpcmWriter(2).bytes());
    AdpcmDecoder decoder;
    decoder.init(recordOf(0x12, 5000, bare.span()), true);
    EXPECT_EQ(decodeSamples(decoder, 5000, 1), std::vector<int16_t>(5000, 0));

    // Cut inside the first block: what arrived decodes, the rest is silence.
    std::vector<uint8_t> cut = AdpcmWriter(3).header(-500, 30).code(0b011).code(0b011).code(0b011).bytes();
    const ExactBytes data(cut);
    decoder.init(recordOf(0x12, 5000, data.span()), true);
    const std::vector<int16_t> out = decodeSamples(decoder, 4200, 1);
    EXPECT_EQ(out[0], -500);
    EXPECT_GT(out[3], out[2]);
    EXPECT_TRUE(std::all_of(out.begin() + 7, out.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace brainmark
