// Our decoder against libmpg123 on lame-made streams of every version, rate and mode: the float
// output within ISO/IEC 11172-4 "full accuracy" (RMS error below 2^-15 / sqrt(12), no sample off by
// more than 2^-14 of full scale) and the 16-bit output within one step.

#include <cmath>

#include <gtest/gtest.h>

#include "tests/sound/mp3_fixture.h"

namespace brainmark {
namespace {

using namespace mp3test;

struct AccuracyCase {
    const char* name;
    int rate;
    int channels;
    const char* lameOptions;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.name;
}

const AccuracyCase kCases[] = {
    {"mpeg1_44k_stereo_128", 44100, 2, "-m s -b 128"},  {"mpeg1_44k_joint_vbr", 44100, 2, "-m j -V 2"},
    {"mpeg1_44k_forced_ms_96", 44100, 2, "-m f -b 96"}, {"mpeg1_48k_joint_320", 48000, 2, "-m j -b 320"},
    {"mpeg1_32k_mono_64", 32000, 1, "-m m -b 64"},      {"mpeg1_44k_crc_112", 44100, 2, "-m j -b 112 -p"},
    {"mpeg2_22k_joint_64", 22050, 2, "-m j -b 64"},     {"mpeg2_24k_stereo_80", 24000, 2, "-m s -b 80"},
    {"mpeg2_16k_mono_32", 16000, 1, "-m m -b 32"},      {"mpeg2_22k_forced_ms_48", 22050, 2, "-m f -b 48"},
    {"mpeg25_11k_joint_32", 11025, 2, "-m j -b 32"},    {"mpeg25_12k_mono_24", 12000, 1, "-m m -b 24"},
    {"mpeg25_8k_mono_16", 8000, 1, "-m m -b 16"},       {"mpeg25_8k_stereo_24", 8000, 2, "-m s -b 24"},
};

class Mp3Accuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(Mp3Accuracy, MatchesLibmpg123) {
    SKIP_WITHOUT_LAME();
    const AccuracyCase& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> stream = lameEncode(dir, c.rate, c.channels, c.lameOptions);
    ASSERT_FALSE(stream.empty()) << "lame " << c.lameOptions;

    const Decoded ours = decodeOurs(stream);
    const Reference peer = decodeMpg123(stream);
    ASSERT_TRUE(peer.ok);
    ASSERT_GT(ours.frames, 10);
    EXPECT_EQ(ours.frames, peer.frames);
    ASSERT_EQ(ours.samples.size(), peer.samples.size());
    EXPECT_EQ(ours.info.inputRate, c.rate);
    EXPECT_EQ(ours.info.inputChannels, c.channels);
    const Difference d = compare(ours.samples, peer.samples);
    std::printf("%s: rms %.3g max %.3g (at %zu)\n", c.name, d.rms, d.max, d.worst);
    EXPECT_LT(d.rms, std::ldexp(1.0, -15) / std::sqrt(12.0));
    EXPECT_LE(d.max, std::ldexp(1.0, -14));

    const Decoded ours16 = decodeOurs(stream, {}, true);
    const Reference peer16 = decodeMpg123(stream, true);
    ASSERT_EQ(ours16.pcm16.size(), peer16.pcm16.size());
    int worst = 0;
    for (size_t i = 0; i < ours16.pcm16.size(); ++i)
        worst = std::max(worst, std::abs(ours16.pcm16[i] - peer16.pcm16[i]));
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Accuracy, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AccuracyCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace brainmark
