// The decoder's interface: headers and synchronisation, the input and output buffers, the reservoir
// and CRC paths, the options, the status texts and the handle layer.

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "support/memory.h"
#include "tests/sound/mp3_fixture.h"

namespace brainmark {
namespace {

using namespace mp3test;

// A frame of zeros after its header: empty granules, no main data, silence. version 3 is MPEG-1,
// 2 MPEG-2, 0 MPEG-2.5; layer 1 is Layer III.
std::vector<uint8_t> zeroFrame(int version, int rateIndex, int bitrateIndex, int mode = 0, int layer = 1,
                               bool padding = false) {
    const uint32_t word = 0xFFE00000u | static_cast<uint32_t>(version) << 19 |
                          static_cast<uint32_t>(layer) << 17 | 0x10000u |
                          static_cast<uint32_t>(bitrateIndex) << 12 | static_cast<uint32_t>(rateIndex) << 10 |
                          (padding ? 0x200u : 0u) | static_cast<uint32_t>(mode) << 6;
    Mp3Header h;
    size_t length = 417;  // a Layer II frame is not ours to measure; any length does
    if (parseMp3Header(word, &h)) length = static_cast<size_t>(h.frameBytes);
    std::vector<uint8_t> frame(length, 0);
    for (int i = 0; i < 4; ++i)
        frame[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
    return frame;
}

std::vector<uint8_t> repeat(const std::vector<uint8_t>& frame, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// The byte offsets of the frames of a stream, found header by header.
std::vector<size_t> frameOffsets(const std::vector<uint8_t>& stream) {
    std::vector<size_t> offsets;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        Mp3Header h;
        if (!parseMp3Header(stream.data() + pos, &h)) break;
        offsets.push_back(pos);
        pos += static_cast<size_t>(h.frameBytes);
    }
    return offsets;
}

TEST(Mp3Header, AcceptsLayerThreeOfEachVersionOnly) {
    struct Case {
        uint32_t word;
        bool valid;
        int rate;
        int bytes;
    };
    const Case cases[] = {
        {0xFFFB9000, true, 44100, 417},  // MPEG-1 128 kb/s
        {0xFFFB9200, true, 44100, 418},  // padded
        {0xFFFBE400, true, 48000, 960},  // 320 kb/s
        {0xFFF39000, true, 22050, 261},  // MPEG-2 80 kb/s
        {0xFFE31000, true, 11025, 52},   // MPEG-2.5 8 kb/s
        {0xFFE31800, true, 8000, 72},    // MPEG-2.5 8 kb/s at 8 kHz
        {0xFFE31C00, false, 0, 0},       // rate index 3
        {0xFFFB0000, false, 0, 0},       // free format
        {0xFFFBF000, false, 0, 0},       // bitrate index 15
        {0xFFFD9000, false, 0, 0},       // Layer II
        {0xFFFF9000, false, 0, 0},       // Layer I
        {0xFFEB9000, false, 0, 0},       // version 01
        {0xFFDB9000, false, 0, 0},       // only ten sync bits
    };
    for (const Case& c : cases) {
        Mp3Header h;
        EXPECT_EQ(parseMp3Header(c.word, &h), c.valid) << std::hex << c.word;
        if (!c.valid) continue;
        EXPECT_EQ(h.sampleRate, c.rate) << std::hex << c.word;
        EXPECT_EQ(h.frameBytes, c.bytes) << std::hex << c.word;
    }
}

// Feeds everything, then decodes until the decoder has nothing more; returns the statuses seen.
std::vector<Mp3Status> drain(Mp3Decoder& decoder, const std::vector<uint8_t>& bytes, int* frames) {
    std::vector<Mp3Status> statuses;
    *frames = 0;
    size_t fed = 0;
    std::vector<int16_t> pcm(2 * 1152);
    for (int guard = 0; guard < 10000; ++guard) {
        size_t written = 0;
        const Mp3Status s = decoder.decode(pcm.data(), pcm.size() * 2, &written);
        statuses.push_back(s);
        if (written) ++*frames;
        if (s == kMp3SyncEof) break;
        if (!written) {
            if (fed < bytes.size()) {
                fed += decoder.feed(bytes.data() + fed, bytes.size() - fed);
            } else {
                decoder.endOfInput();
            }
        }
    }
    return statuses;
}

TEST(Mp3Sync, StreamsThatAreNotOursNeverSynchroniseAndEndWithEof) {
    const std::vector<uint8_t> layer2 = repeat(zeroFrame(3, 0, 9, 0, /*layer*/ 2), 12);
    const std::vector<uint8_t> freeFormat = repeat(zeroFrame(3, 0, 0), 12);
    for (const auto* stream : {&layer2, &freeFormat}) {
        Mp3Decoder decoder;
        int frames = 0;
        const std::vector<Mp3Status> statuses = drain(decoder, *stream, &frames);
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(statuses.back(), kMp3SyncEof);
        for (size_t i = 0; i + 1 < statuses.size(); ++i)
            EXPECT_EQ(statuses[i], kMp3SyncSearched);
        size_t written = 1;
        int16_t pcm[4608];
        EXPECT_EQ(decoder.decode(pcm, sizeof pcm, &written), kMp3SyncEof);  // and stays there
        EXPECT_EQ(written, 0u);
    }
}

TEST(Mp3Sync, FeedAcceptsOnlyTheFreeRoom) {
    Mp3Decoder decoder;
    const std::vector<uint8_t> stream = repeat(zeroFrame(3, 0, 9), 30);  // 12510 bytes
    EXPECT_EQ(decoder.inputWanted(), 8192u);
    EXPECT_EQ(decoder.feed(stream.data(), stream.size()), 8192u);
    EXPECT_EQ(decoder.inputWanted(), 0u);
    EXPECT_EQ(decoder.feed(stream.data(), 10), 0u);
    int16_t pcm[4608];
    size_t written = 0;
    EXPECT_EQ(decoder.decode(pcm, sizeof pcm, &written), kMp3Success);
    EXPECT_EQ(decoder.inputWanted(), 417u);  // the decoded frame's room
}

TEST(Mp3Sync, SamplesPerFrameFollowVersionAndDownsampling) {
    struct Case {
        int version;
        int rateIndex;
        int mode;
        Mp3Options options;
        size_t bytes;
        int outputRate;
        int outputChannels;
    };
    const Case cases[] = {
        {2, 0, 0, {}, 576 * 2 * 2, 22050, 2},                    // MPEG-2 22050 Hz stereo
        {2, 0, 3, {1, false, false, false}, 288 * 2, 11025, 1},  // downsampled once: 288 at 11025
        {2, 0, 3, {2, false, false, false}, 144 * 2, 5512, 1},   // twice
        {3, 1, 0, {0, true, false, false}, 1152 * 2, 48000, 2},  // 8-bit MPEG-1
        {3, 0, 0, {0, false, true, false}, 1152 * 2, 44100, 1},  // stereo to mono
        {0, 2, 3, {0, false, false, true}, 576 * 2, 8000, 1},    // MPEG-2.5, hook on
    };
    for (const Case& c : cases) {
        Mp3Decoder decoder(c.options);
        const std::vector<uint8_t> stream = repeat(zeroFrame(c.version, c.rateIndex, 8, c.mode), 3);
        decoder.feed(stream.data(), stream.size());
        uint8_t pcm[4608];
        size_t written = 0;
        ASSERT_EQ(decoder.decode(pcm, c.bytes - 1, &written), kMp3BufferTooSmall);  // and the frame stays
        EXPECT_EQ(written, 0u);
        ASSERT_EQ(decoder.decode(pcm, sizeof pcm, &written), kMp3Success);
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(decoder.frameInfo().outputRate, c.outputRate);
        EXPECT_EQ(decoder.frameInfo().outputChannels, c.outputChannels);
        EXPECT_EQ(decoder.frameInfo().bitsPerSample, c.options.eightBit ? 8 : 16);
        EXPECT_EQ(decoder.frameInfo().inputChannels, c.mode == 3 ? 1 : 2);
    }
}

TEST(Mp3Sync, GarbageBeforeTheFirstFrameIsSkipped) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> clean = lameEncode(dir, 44100, 2, "-m j -b 128", 0.5);
    ASSERT_FALSE(clean.empty());
    // Bytes below 0x80 hold no run of eleven set bits, so no false header hides in them.
    std::vector<uint8_t> stream;
    uint32_t state = 7;
    for (int i = 0; i < 3001; ++i) {
        state = state * 1103515245u + 12345u;
        stream.push_back(static_cast<uint8_t>((state >> 16) & 0x7F));
    }
    stream.insert(stream.end(), clean.begin(), clean.end());
    const Decoded a = decodeOurs(clean, {}, true);
    const Decoded b = decodeOurs(stream, {}, true, 1000);
    EXPECT_GT(a.frames, 10);
    EXPECT_EQ(a.pcm16, b.pcm16);
}

TEST(Mp3Sync, RateChangeMidStreamLosesSyncAndFindsTheNewStream) {
    const std::vector<uint8_t> first = repeat(zeroFrame(3, 0, 9), 5);   // 44100 Hz
    const std::vector<uint8_t> second = repeat(zeroFrame(3, 1, 9), 5);  // 48000 Hz
    std::vector<uint8_t> stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    Mp3Decoder decoder;
    decoder.feed(stream.data(), stream.size());
    decoder.endOfInput();
    int16_t pcm[4608];
    std::vector<Mp3Status> statuses;
    std::vector<int> rates;
    for (int i = 0; i < 40; ++i) {
        size_t written = 0;
        const Mp3Status s = decoder.decode(pcm, sizeof pcm, &written);
        statuses.push_back(s);
        if (written) rates.push_back(decoder.frameInfo().inputRate);
        if (s == kMp3SyncEof) break;
    }
    // The last 44.1 kHz frame is followed by a header that disagrees: it is lost with its sync.
    const std::vector<int> expectedRates = {44100, 44100, 44100, 44100, 48000, 48000, 48000, 48000, 48000};
    EXPECT_EQ(rates, expectedRates);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), kMp3SyncLost), statuses.end());
    EXPECT_EQ(statuses.back(), kMp3SyncEof);
}

// A stream block of a movie holds whole frames; the caller keeps the input open between blocks.
TEST(Mp3Sync, FramesFedOneAtATimeEachDecodeAndALoneLastFrameDecodesAtEndOfInput) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> stream = lameEncode(dir, 22050, 1, "-m m -b 32", 0.5);
    const std::vector<size_t> offsets = frameOffsets(stream);
    ASSERT_GT(offsets.size(), 5u);
    const Decoded whole = decodeOurs(stream, {}, true);

    Mp3Decoder decoder;
    std::vector<int16_t> pcm;
    int16_t out[1152];
    auto decodeAll = [&] {
        size_t written = 0;
        Mp3Status s;
        while ((s = decoder.decode(out, sizeof out, &written)) == kMp3Success)
            pcm.insert(pcm.end(), out, out + written / 2);
        return s;
    };
    for (size_t i = 0; i < offsets.size(); ++i) {
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : stream.size();
        ASSERT_EQ(decoder.feed(stream.data() + offsets[i], end - offsets[i]), end - offsets[i]);
        const Mp3Status s = decodeAll();
        EXPECT_TRUE(s == kMp3SyncSearched || s == kMp3SyncNeedData) << std::hex << s;
        // The first frame waits for the header that confirms it; once in sync each frame decodes as
        // soon as it is complete.
        EXPECT_EQ(pcm.size(), i == 0 ? 0 : (i + 1) * 576) << "after block " << i;
    }
    decoder.endOfInput();
    EXPECT_EQ(decodeAll(), kMp3SyncEof);
    EXPECT_EQ(pcm, whole.pcm16);

    // One frame alone, then the end of input.
    Mp3Decoder single;
    single.feed(stream.data() + offsets[0], offsets[1] - offsets[0]);
    size_t written = 0;
    EXPECT_EQ(single.decode(out, sizeof out, &written), kMp3SyncSearched);
    single.endOfInput();
    EXPECT_EQ(single.decode(out, sizeof out, &written), kMp3Success);
    EXPECT_EQ(written, 576u * 2);
    EXPECT_EQ(single.decode(out, sizeof out, &written), kMp3SyncEof);
}

TEST(Mp3Reservoir, FirstFrameAfterASeekIsSilentForWantOfMainData) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> stream = lameEncode(dir, 44100, 2, "-m j -b 96", 0.8);
    const std::vector<size_t> offsets = frameOffsets(stream);
    ASSERT_GT(offsets.size(), 20u);
    // Start at a frame whose main data begins in earlier frames.
    size_t seek = 0;
    for (size_t i = 10; i < offsets.size() && !seek; ++i) {
        BitReader reader(stream.data() + offsets[i] + 4, 2);
        if (reader.read(9) > 0) seek = offsets[i];
    }
    ASSERT_NE(seek, 0u);
    const std::vector<uint8_t> tail(stream.begin() + static_cast<long>(seek), stream.end());
    const Decoded d = decodeOurs(tail, {}, true);
    ASSERT_GT(d.frames, 2);
    EXPECT_EQ(d.statuses[0], kMp3NoMainData);
    for (size_t i = 0; i < 2304; ++i)
        ASSERT_EQ(d.pcm16[i], 0) << i;
    // The reservoir fills again within a few frames, and the sound comes back.
    const auto firstGood = std::find(d.statuses.begin(), d.statuses.end(), kMp3Success);
    ASSERT_NE(firstGood, d.statuses.end());
    EXPECT_LT(firstGood - d.statuses.begin(), 4);
    for (auto s = firstGood; s != d.statuses.end(); ++s)
        EXPECT_EQ(*s, kMp3Success);
    EXPECT_TRUE(std::any_of(d.pcm16.begin() + 2304, d.pcm16.end(), [](int16_t s) { return s != 0; }));
}

TEST(Mp3Crc, ProtectedFramesCheckAndAFailedCheckDeliversOnlyTheOverlap) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    std::vector<uint8_t> stream = lameEncode(dir, 44100, 2, "-m j -b 128 -p", 0.8);
    const std::vector<size_t> offsets = frameOffsets(stream);
    ASSERT_GT(offsets.size(), 20u);
    const Decoded good = decodeOurs(stream, {}, true);
    for (Mp3Status s : good.statuses)
        ASSERT_EQ(s, kMp3Success);

    // Damage the side information of frame 12 (past the main-data pointer, so the reservoir's
    // position stays readable): its CRC fails.
    stream[offsets[12] + 6 + 3] ^= 0x20;
    const Decoded bad = decodeOurs(stream, {}, true);
    ASSERT_EQ(bad.frames, good.frames);
    EXPECT_EQ(bad.statuses[12], kMp3CrcError);
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(bad.statuses[static_cast<size_t>(f)], kMp3Success);
    // The reservoir is gone with the bad frame: the next frame that reaches back finds nothing.
    EXPECT_EQ(bad.statuses[13], kMp3NoMainData);
    // Frame 12 is only what the filters of frame 11 still hold, so it differs from the good decode.
    const size_t frame = 2304;
    EXPECT_TRUE(std::equal(bad.pcm16.begin(), bad.pcm16.begin() + 12 * frame, good.pcm16.begin()));
    EXPECT_FALSE(std::equal(bad.pcm16.begin() + 12 * frame, bad.pcm16.begin() + 13 * frame,
                            good.pcm16.begin() + 12 * frame));
}

TEST(Mp3Options, MonoIsTheMeanOfTheChannelsAndEightBitTheTopByte) {
    SKIP_WITHOUT_LAME();
    TempDir dir;
    const std::vector<uint8_t> stream = lameEncode(dir, 32000, 2, "-m j -b 96", 0.6);
    const Decoded stereo = decodeOurs(stream);
    Mp3Options mono;
    mono.mono = true;
    const Decoded downmix = decodeOurs(stream, mono);
    ASSERT_EQ(downmix.samples.size() * 2, stereo.samples.size());
    double worst = 0;
    for (size_t i = 0; i < downmix.samples.size(); ++i)
        worst = std::max(
            worst, std::fabs(downmix.samples[i] - (stereo.samples[2 * i] + stereo.samples[2 * i + 1]) * 0.5));
    EXPECT_LT(worst, 1e-5);
    EXPECT_EQ(downmix.info.outputChannels, 1);

    // 8-bit output is (16-bit + 32768) >> 8 of the same frame.
    const Decoded wide = decodeOurs(stream, {}, true);
    Mp3Decoder narrow(Mp3Options{0, true, false, false});
    narrow.feed(stream.data(), std::min<size_t>(stream.size(), 8192));
    uint8_t bytes[2304];
    size_t written = 0;
    ASSERT_EQ(narrow.decode(bytes, sizeof bytes, &written), kMp3Success);
    ASSERT_EQ(written, 2304u);
    for (size_t i = 0; i < written; ++i)
        ASSERT_EQ(bytes[i], (wide.pcm16[i] + 32768) >> 8) << i;
}

TEST(Mp3Status, DescriptionsAreTheLibrarysOwn) {
    const std::pair<Mp3Status, const char*> texts[] = {
        {0x00000000, "(Mp3Ssc) success: no error"},
        {0xC0000001, "(Mp3Ssc) error: at least one parameter is wrong"},
        {0xC0000002, "(Mp3Ssc) error: not enough memory"},
        {0xC0000003, "(Mp3Ssc) error: invalid handle"},
        {0x80010001, "(Mp3Ssc) error: I/O - generic error"},
        {0x80010002, "(Mp3Ssc) error: I/O - open failed"},
        {0x80010003, "(Mp3Ssc) error: I/O - close failed"},
        {0x80010004, "(Mp3Ssc) error: I/O - read error"},
        {0x41010001, "(Mp3Ssc) info: Decoder - CRC error"},
        {0x41010002, "(Mp3Ssc) info: Decoder - not enough main data present"},
        {0xC1010001, "(Mp3Ssc) error: Decoder - generic error"},
        {0xC1010002, "(Mp3Ssc) error: Decoder - wrong MPEG layer"},
        {0xC1010003, "(Mp3Ssc) error: Decoder - buffer is too small"},
        {0x81010001, "(Mp3Ssc) warning: Decoder - sync searched"},
        {0x81010002, "(Mp3Ssc) warning: Decoder - sync lost"},
        {0x81010003, "(Mp3Ssc) warning: Decoder - sync need data"},
        {0x81010004, "(Mp3Ssc) warning: Decoder - sync eof"},
        {0x12345678, "(Mp3Ssc) unknown SSC (0x12345678)"},
        {0x0000abcd, "(Mp3Ssc) unknown SSC (0x0000abcd)"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(describeMp3Status(code), text);
    EXPECT_STREQ(describeMp3HandleError(), "(mp3dec) error: invalid handle");
    EXPECT_FALSE(mp3Failed(kMp3CrcError));
    EXPECT_TRUE(mp3Failed(kMp3SyncEof));
}

bool failEverything(size_t) {
    return true;
}

TEST(Mp3Handle, ChecksItsTagAndItsArguments) {
    EXPECT_EQ(mp3Create(nullptr, 0, 0, 0, 1), kMp3BadParameter);
    Mp3Handle* handle = reinterpret_cast<Mp3Handle*>(1);
    EXPECT_EQ(mp3Create(&handle, 3, 0, 0, 1), kMp3BadParameter);
    setAllocationFailHook(failEverything);
    EXPECT_EQ(mp3Create(&handle, 0, 0, 0, 1), kMp3OutOfMemory);
    setAllocationFailHook(nullptr);
    EXPECT_EQ(handle, nullptr);

    ASSERT_EQ(mp3Create(&handle, 0, 0, 0, 1), kMp3Success);
    const std::vector<uint8_t> stream = repeat(zeroFrame(3, 0, 9), 3);
    size_t accepted = 0;
    EXPECT_EQ(mp3Feed(handle, stream.data(), stream.size(), nullptr), kMp3BadParameter);
    EXPECT_EQ(mp3Feed(handle, stream.data(), stream.size(), &accepted), kMp3Success);
    EXPECT_EQ(accepted, stream.size());
    size_t wanted = 0;
    EXPECT_EQ(mp3InputWanted(handle, &wanted), kMp3Success);
    EXPECT_EQ(wanted, 8192 - stream.size());
    std::vector<int16_t> pcm(2304);
    size_t written = 0;
    EXPECT_EQ(mp3Decode(handle, pcm.data(), pcm.size() * 2, &written), kMp3Success);
    Mp3FrameInfo info;
    EXPECT_EQ(mp3FrameInfo(handle, &info), kMp3Success);
    EXPECT_EQ(info.inputRate, 44100);
    EXPECT_EQ(mp3EndOfInput(handle), kMp3Success);
    EXPECT_EQ(mp3Reset(handle), kMp3Success);
    EXPECT_EQ(mp3InputWanted(handle, &wanted), kMp3Success);
    EXPECT_EQ(wanted, 8192u);

    // Anything without the tag is refused by every entry point.
    struct {
        char tag[4] = {'x', 'y', 'z', 0};
        void* decoder = nullptr;
        void* info = nullptr;
    } forged;
    for (Mp3Handle* wrong : {static_cast<Mp3Handle*>(nullptr), reinterpret_cast<Mp3Handle*>(&forged)}) {
        EXPECT_EQ(mp3Destroy(wrong), kMp3InvalidHandle);
        EXPECT_EQ(mp3Reset(wrong), kMp3InvalidHandle);
        EXPECT_EQ(mp3Feed(wrong, stream.data(), 1, &accepted), kMp3InvalidHandle);
        EXPECT_EQ(mp3InputWanted(wrong, &wanted), kMp3InvalidHandle);
        EXPECT_EQ(mp3EndOfInput(wrong), kMp3InvalidHandle);
        EXPECT_EQ(mp3Decode(wrong, pcm.data(), pcm.size() * 2, &written), kMp3InvalidHandle);
        EXPECT_EQ(mp3FrameInfo(wrong, &info), kMp3InvalidHandle);
    }
    EXPECT_EQ(mp3Destroy(handle), kMp3Success);
}

}  // namespace
}  // namespace brainmark
