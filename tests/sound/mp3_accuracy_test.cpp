// Our decoder against libmpg123 on lame-made streams of every version, rate and mode: the float
// output within ISO/IEC 11172-4 "full accuracy" (RMS error below 2^-15 / sqrt(12), no sample off by
// more than 2^-14 of full scale) and the 16-bit output within one step.

#include <cmath>

#include <gtest/gtest.h>

#include "sound/mpeg/layer3_tables.h"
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
    std::printf("%s: 16-bit output at most %d off\n", c.name, worst);
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Accuracy, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AccuracyCase>& p) {
                             return std::string(p.param.name);
                         });

// Downsampling synthesises only the lower 16 or 8 subbands, as libmpg123's 2:1 and 4:1 synthesis does.
TEST(Mp3Downsampling, MatchesLibmpg123) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> stereo = lameEncode(dir, 44100, 2, "-m j -b 128", 1.0);
    const std::vector<uint8_t> mono = lameEncode(dir, 22050, 1, "-m m -b 32", 1.0);
    // libmpg123 offers no 5512 Hz output, so the 22.05 kHz stream is only halved.
    const std::pair<const std::vector<uint8_t>*, int> cases[] = {{&stereo, 1}, {&stereo, 2}, {&mono, 1}};
    for (const auto& [stream, downsampling] : cases) {
        Mp3Options options;
        options.downsampling = downsampling;
        const Decoded ours = decodeOurs(*stream, options);
        const Reference peer = decodeMpg123(*stream, false, downsampling);
        ASSERT_GT(ours.frames, 10);
        ASSERT_EQ(ours.samples.size(), peer.samples.size());
        EXPECT_EQ(ours.info.outputRate, ours.info.inputRate >> downsampling);
        const Difference d = compare(ours.samples, peer.samples);
        std::printf("%d Hz, downsampling %d: rms %.3g max %.3g\n", ours.info.inputRate, downsampling, d.rms,
                    d.max);
        EXPECT_LT(d.rms, std::ldexp(1.0, -15) / std::sqrt(12.0));
        EXPECT_LE(d.max, std::ldexp(1.0, -14));
    }
}

// lame never codes intensity stereo, so these streams turn it on in lame's joint-stereo frames: the
// right channel's bands above its last nonzero line then take their intensity positions from its
// scale factors. MPEG-1 reads those alike either way; MPEG-2 and 2.5 read the right channel's scale
// factors in another form under intensity stereo, so only frames where that form takes as many bits
// are changed (their Huffman data stays where it was).
int lsfScalefactorBits(int sfc, bool intensityRight, int kind) {
    int slen[4] = {};
    int row = 0;
    if (intensityRight) {
        const int isfc = sfc >> 1;
        if (isfc < 180) {
            slen[0] = isfc / 36, slen[1] = isfc % 36 / 6, slen[2] = isfc % 36 % 6, row = 3;
        } else if (isfc < 244) {
            const int s = isfc - 180;
            slen[0] = (s & 63) >> 4, slen[1] = (s & 15) >> 2, slen[2] = s & 3, row = 4;
        } else {
            slen[0] = (isfc - 244) / 3, slen[1] = (isfc - 244) % 3, row = 5;
        }
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
    } else if (sfc < 500) {
        const int s = sfc - 400;
        slen[0] = (s >> 2) / 5, slen[1] = (s >> 2) % 5, slen[2] = s & 3, row = 1;
    } else {
        slen[0] = (sfc - 500) / 3, slen[1] = (sfc - 500) % 3, row = 2;
    }
    int bits = 0;
    for (int p = 0; p < 4; ++p)
        bits += slen[p] * layer3::kPartitionBands[row][kind][p];
    return bits;
}

std::vector<uint8_t> withIntensityStereo(std::vector<uint8_t> stream, int* changed) {
    *changed = 0;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        Mp3Header h;
        if (!parseMp3Header(stream.data() + pos, &h) ||
            pos + static_cast<size_t>(h.frameBytes) > stream.size()) {
            ++pos;
            continue;
        }
        bool keepsBits = true;
        if (h.lsf()) {
            BitReader reader(stream.data() + pos + 4 + (h.protectedByCrc ? 2 : 0), 32);
            layer3::SideInfo side;
            layer3::readSideInfo(reader, h, &side);
            const layer3::GranuleChannel& g = side.granule[0][1];
            const int kind = g.shortBlocks() ? (g.mixedBlock ? 2 : 1) : 0;
            keepsBits = lsfScalefactorBits(g.scalefacCompress, false, kind) ==
                        lsfScalefactorBits(g.scalefacCompress, true, kind);
        }
        if (h.channels() == 2 && keepsBits) {
            stream[pos + 3] =
                static_cast<uint8_t>((stream[pos + 3] & 0x0F) | 0x40 | (h.modeExtension | 1) << 4);
            ++*changed;
        }
        pos += static_cast<size_t>(h.frameBytes);
    }
    return stream;
}

struct IntensityCase {
    const char* name;
    int rate;
    const char* lameOptions;
};

void PrintTo(const IntensityCase& c, std::ostream* os) {
    *os << c.name;
}

const IntensityCase kIntensityCases[] = {
    {"mpeg1_44k_ms_and_intensity", 44100, "-m j -b 64"},
    {"mpeg1_32k_intensity_only", 32000, "-m s -b 48"},
    {"mpeg2_22k_ms_and_intensity", 22050, "-m j -b 32"},
    {"mpeg25_11k_ms_and_intensity", 11025, "-m j -b 16"},
};

class Mp3Intensity : public testing::TestWithParam<IntensityCase> {};

TEST_P(Mp3Intensity, MatchesLibmpg123) {
    SKIP_WITHOUT_LAME();
    const IntensityCase& c = GetParam();
    TempDir dir;
    int changed = 0;
    const std::vector<uint8_t> stream =
        withIntensityStereo(lameEncode(dir, c.rate, 2, c.lameOptions), &changed);
    ASSERT_GT(changed, 5);
    const Decoded ours = decodeOurs(stream);
    const Reference peer = decodeMpg123(stream);
    ASSERT_EQ(ours.samples.size(), peer.samples.size());
    ASSERT_GT(ours.frames, 10);
    const Difference d = compare(ours.samples, peer.samples);
    std::printf("%s: rms %.3g max %.3g (at %zu)\n", c.name, d.rms, d.max, d.worst);
    EXPECT_LT(d.rms, std::ldexp(1.0, -15) / std::sqrt(12.0));
    EXPECT_LE(d.max, std::ldexp(1.0, -14));
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Intensity, testing::ValuesIn(kIntensityCases),
                         [](const testing::TestParamInfo<IntensityCase>& p) {
                             return std::string(p.param.name);
                         });

// lame never codes mixed blocks either, so these streams mark lame's short-block granules as mixed
// where that leaves their scale factors the same length (MPEG-1: no bits for the first group; MPEG-2
// and 2.5: none for the first partition): the first two subbands are then long blocks with long-band
// scale factors, the rest short blocks from band 3. A stereo granule is marked in both channels.
std::vector<uint8_t> withMixedBlocks(std::vector<uint8_t> stream, int* changed) {
    *changed = 0;
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        Mp3Header h;
        if (!parseMp3Header(stream.data() + pos, &h) ||
            pos + static_cast<size_t>(h.frameBytes) > stream.size()) {
            ++pos;
            continue;
        }
        const size_t side = pos + 4 + (h.protectedByCrc ? 2 : 0);
        BitReader reader(stream.data() + side, 32);
        layer3::SideInfo info;
        layer3::readSideInfo(reader, h, &info);
        const int channels = h.channels();
        // Bits before the first granule, and per granule and channel (the mixed flag follows
        // part2_3_length, big_values, global_gain, scalefac_compress, the switching flag and the type).
        const int first = h.lsf() ? 8 + (channels == 1 ? 1 : 2) : 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        const int each = h.lsf() ? 63 : 59;
        const int flag = h.lsf() ? 41 : 36;
        for (int gr = 0; gr < h.granules(); ++gr) {
            // Both channels or neither, so that mid/side stereo pairs lines of one block layout.
            bool markable = true;
            for (int ch = 0; ch < channels; ++ch) {
                const layer3::GranuleChannel& g = info.granule[gr][ch];
                const bool intensity = ch == 1 && h.intensityStereo();
                const bool sameBits = h.lsf() ? lsfScalefactorBits(g.scalefacCompress, intensity, 1) ==
                                                    lsfScalefactorBits(g.scalefacCompress, intensity, 2)
                                              : layer3::kSlen[0][g.scalefacCompress] == 0;
                markable = markable && g.shortBlocks() && !g.mixedBlock && sameBits;
            }
            if (!markable) continue;
            for (int ch = 0; ch < channels; ++ch) {
                const int bit = first + (gr * channels + ch) * each + flag;
                stream[side + static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
            ++*changed;
        }
        pos += static_cast<size_t>(h.frameBytes);
    }
    return stream;
}

TEST(Mp3MixedBlocks, MatchLibmpg123) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    // MPEG-2.5 is left out: its mixed blocks are no standard's, and libmpg123 splits them otherwise.
    const AccuracyCase cases[] = {
        {"mpeg1_44k_mono", 44100, 1, "-m m -b 32"},   {"mpeg1_32k_joint", 32000, 2, "-m j -b 48"},
        {"mpeg1_48k_stereo", 48000, 2, "-m s -b 56"}, {"mpeg2_22k_mono", 22050, 1, "-m m -b 32"},
        {"mpeg2_22k_joint", 22050, 2, "-m j -b 48"},  {"mpeg2_16k_mono", 16000, 1, "-m m -b 24"},
    };
    for (const AccuracyCase& c : cases) {
        int changed = 0;
        const std::vector<uint8_t> stream =
            withMixedBlocks(lameEncode(dir, c.rate, c.channels, c.lameOptions, 2.0, 5), &changed);
        EXPECT_GT(changed, 0) << c.name;
        const Decoded ours = decodeOurs(stream);
        const Reference peer = decodeMpg123(stream);
        ASSERT_EQ(ours.samples.size(), peer.samples.size()) << c.name;
        const Difference d = compare(ours.samples, peer.samples);
        std::printf("%s with %d mixed granules: rms %.3g max %.3g\n", c.name, changed, d.rms, d.max);
        EXPECT_LT(d.rms, std::ldexp(1.0, -15) / std::sqrt(12.0)) << c.name;
        EXPECT_LE(d.max, std::ldexp(1.0, -14)) << c.name;
    }
}

}  // namespace
}  // namespace brainmark
