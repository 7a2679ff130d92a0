// MP3 sounds as the mixer plays them: event sounds against the MPEG decoder's own output, skips,
// frames that disagree with the format byte, damaged data, and streams whose decoder runs across
// their blocks, with the seek rule of each block.

#include "sound/mp3_sound_decoder.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_channel.h"
#include "sound/sound_mixer.h"
#include "tests/sound/mp3_fixture.h"
#include "tests/sound/sound_fixture.h"

namespace brainmark {
namespace {

using namespace mp3test;

// A lame stream and what the MPEG decoder makes of it (16-bit, the stream's channels).
struct Fixture {
    std::vector<uint8_t> mp3;
    std::vector<int16_t> pcm;
    std::vector<size_t> frames;  // byte offset of each frame
    int channels = 0;
    uint32_t frameSamples = 0;
};

// `lame --quiet -t --resample KHZ OPTIONS in.wav out.mp3` on the fixture's test signal, made once per
// set of arguments.
const Fixture& fixture(int rate, int channels, const std::string& options, double seconds = 1.5) {
    static std::map<std::tuple<int, int, std::string, double>, Fixture> made;
    const auto key = std::make_tuple(rate, channels, options, seconds);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    Fixture f;
    TempDir dir;
    f.mp3 = lameEncode(dir, rate, channels, options, seconds);
    f.pcm = decodeOurs(f.mp3, {}, true).pcm16;
    f.channels = channels;
    Mp3Header h;
    for (size_t at = 0; at + 4 <= f.mp3.size() && parseMp3Header(f.mp3.data() + at, &h);
         at += static_cast<size_t>(h.frameBytes)) {
        f.frames.push_back(at);
        f.frameSamples = static_cast<uint32_t>(h.samplesPerFrame());
    }
    return made.emplace(key, std::move(f)).first->second;
}

#define REQUIRE_FIXTURE(f)                                                                      \
    do {                                                                                        \
        SKIP_WITHOUT_LAME();                                                                    \
        ASSERT_GT((f).frames.size(), 20u) << "lame made no stream";                             \
        ASSERT_EQ((f).pcm.size(), (f).frames.size() * (f).frameSamples * size_t((f).channels)); \
    } while (0)

// The format byte of an MP3 sound: compression 2, rate index, 16-bit, stereo.
uint8_t mp3Format(int rate, int channels) {
    const int index = rate == 44100 ? 3 : rate == 22050 ? 2 : rate == 11025 ? 1 : 0;
    return static_cast<uint8_t>(0x22 | index << 2 | (channels == 2 ? 1 : 0));
}

std::vector<int16_t> decodeFrames(SoundDecoder& decoder, uint32_t frames, int channels) {
    std::vector<int16_t> out(size_t{frames} * static_cast<size_t>(channels), 0x5555);
    decoder.decode(reinterpret_cast<uint8_t*>(out.data()), frames);
    return out;
}

// Samples [from, from + count) of `pcm` (in frames of `channels`), zeros past its end.
std::vector<int16_t> slice(const std::vector<int16_t>& pcm, size_t from, size_t count, int channels) {
    const size_t c = static_cast<size_t>(channels);
    std::vector<int16_t> out(count * c, 0);
    for (size_t i = 0; i < count * c && from * c + i < pcm.size(); ++i)
        out[i] = pcm[from * c + i];
    return out;
}

std::unique_ptr<SoundDecoder> eventDecoder(const SoundRecord& record) {
    auto decoder = makeSoundDecoder(record.format);
    EXPECT_TRUE(decoder);
    if (decoder) decoder->init(record, true);
    return decoder;
}

TEST(Mp3EventSound, DecodesToTheMpegDecodersOutputAfterItsSkipCount) {
    struct Case {
        int rate, channels;
        const char* options;
        uint16_t skip;
        uint32_t piece;  // frames asked for at a time
    };
    const Case cases[] = {
        {44100, 2, "-m j -b 128", 0, 2048}, {44100, 2, "-m j -b 128", 1105, 1000},
        {22050, 1, "-m m -b 32", 576, 333}, {11025, 1, "-m m -b 16", 3000, 4096},
        {22050, 2, "-m s -b 64", 1, 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " skip " + std::to_string(c.skip));
        const Fixture& f = fixture(c.rate, c.channels, c.options);
        REQUIRE_FIXTURE(f);
        SoundRecord record = recordOf(mp3Format(c.rate, c.channels), 0, f.mp3);
        record.mp3Skip = c.skip;
        auto decoder = eventDecoder(record);
        const size_t total = f.pcm.size() / static_cast<size_t>(c.channels);
        std::vector<int16_t> out;
        // Past the data's end it goes on with silence.
        while (out.size() < (total + 3000) * static_cast<size_t>(c.channels)) {
            const std::vector<int16_t> piece = decodeFrames(*decoder, c.piece, c.channels);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        const std::vector<int16_t> expected =
            slice(f.pcm, c.skip, out.size() / static_cast<size_t>(c.channels), c.channels);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(Mp3EventSound, SkippingWithoutADestinationLandsOnTheSameSample) {
    // Long skips pass over frames by their headers; what follows must still be what a full decode gives.
    struct Case {
        int rate, channels;
        const char* options;
        uint16_t skipCount;
        std::vector<uint32_t> skips;  // decode(nullptr, n) calls, one after another
    };
    const Case cases[] = {
        {44100, 2, "-m j -b 128", 0, {1}},
        {44100, 2, "-m j -b 128", 0, {1152}},
        {44100, 2, "-m j -b 128", 1105, {4000}},
        {44100, 2, "-m j -b 128", 0, {30000}},
        {44100, 2, "-m j -b 128", 0, {10000, 1, 20000}},
        {44100, 2, "-m j -b 128", 0, {63000}},
        {22050, 1, "-m m -b 24", 576, {20000}},
        {11025, 2, "-m j -b 16", 0, {9000, 2}},
    };
    for (const Case& c : cases) {
        const Fixture& f = fixture(c.rate, c.channels, c.options);
        REQUIRE_FIXTURE(f);
        SoundRecord record = recordOf(mp3Format(c.rate, c.channels), 0, f.mp3);
        record.mp3Skip = c.skipCount;
        auto decoder = eventDecoder(record);
        uint32_t skipped = c.skipCount;
        for (uint32_t n : c.skips) {
            decoder->decode(nullptr, n);
            skipped += n;
        }
        SCOPED_TRACE(std::string(c.options) + " to " + std::to_string(skipped));
        EXPECT_EQ(decodeFrames(*decoder, 2500, c.channels), slice(f.pcm, skipped, 2500, c.channels));
    }

    // A skip past the end leaves silence.
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    auto decoder = eventDecoder(recordOf(0x2F, 0, f.mp3));
    decoder->decode(nullptr, 0xFFFFFFF0u);
    EXPECT_EQ(decodeFrames(*decoder, 100, 2), std::vector<int16_t>(200, 0));
}

TEST(Mp3EventSound, FramesThatDisagreeWithTheFormatByteAreMixedOrSilenced) {
    const Fixture& stereo = fixture(44100, 2, "-m j -b 128");
    const Fixture& mono = fixture(44100, 1, "-m m -b 64");
    const Fixture& slow = fixture(22050, 1, "-m m -b 32");
    REQUIRE_FIXTURE(stereo);
    REQUIRE_FIXTURE(mono);
    REQUIRE_FIXTURE(slow);
    const uint32_t n = 20000;

    // Stereo frames in a mono sound: the mean of the two channels.
    auto down = eventDecoder(recordOf(0x2E, 0, stereo.mp3));
    std::vector<int16_t> mean(n);
    for (size_t i = 0; i < n; ++i)
        mean[i] = static_cast<int16_t>((stereo.pcm[2 * i] + stereo.pcm[2 * i + 1]) / 2);
    EXPECT_EQ(decodeFrames(*down, n, 1), mean);

    // Mono frames in a stereo sound: both channels alike.
    auto up = eventDecoder(recordOf(0x2F, 0, mono.mp3));
    std::vector<int16_t> doubled(2 * n);
    for (size_t i = 0; i < n; ++i)
        doubled[2 * i] = doubled[2 * i + 1] = mono.pcm[i];
    EXPECT_EQ(decodeFrames(*up, n, 2), doubled);

    // 22050 Hz frames in a 44100 Hz sound would play at twice their speed: silence instead.
    auto fast = eventDecoder(recordOf(0x2E, 0, slow.mp3));
    EXPECT_EQ(decodeFrames(*fast, n, 1), std::vector<int16_t>(n, 0));
}

TEST(Mp3EventSound, DamagedOrShortDataIsSilenceAndNothingIsReadPastIt) {
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    const std::vector<uint8_t>& stream = f.mp3;
    std::vector<uint8_t> garbage(5000);
    uint32_t state = 7;
    for (uint8_t& b : garbage) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    const std::vector<uint8_t> header(stream.begin(), stream.begin() + 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t goodFrames;  // frames that decode as in the whole stream
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"a header alone", header, 0},
        {"noise", garbage, 0},
        // A lone frame has no header after it to confirm it: it decodes once the input has ended.
        {"one frame", std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(f.frames[1])),
         1},
        {"cut inside frame 10",
         std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(f.frames[9] + 100)), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes data(c.data);
        auto decoder = eventDecoder(recordOf(0x2F, 0, data.span()));
        const uint32_t frames = 30 * 1152;
        std::vector<int16_t> expected = slice(f.pcm, 0, frames, 2);
        std::fill(expected.begin() + static_cast<long>(c.goodFrames * 1152 * 2), expected.end(), 0);
        EXPECT_EQ(decodeFrames(*decoder, frames, 2), expected);
        decoder->decode(nullptr, 100000);
        EXPECT_EQ(decodeFrames(*decoder, 10, 2), std::vector<int16_t>(20, 0));

        // Skipping into it from the start reads no more than decoding does.
        auto skipper = eventDecoder(recordOf(0x2F, 0, data.span()));
        skipper->decode(nullptr, 5000);
        EXPECT_EQ(decodeFrames(*skipper, 1000, 2), slice(expected, 5000, 1000, 2));
    }
}

// ---- Streams ----

// The stream's blocks, each `perBlock` frames of the fixture, from frame `first` on.
std::vector<std::span<const uint8_t>> blocksOf(const Fixture& f, size_t perBlock, size_t first = 0) {
    std::vector<std::span<const uint8_t>> blocks;
    for (size_t i = first; i < f.frames.size(); i += perBlock) {
        const size_t end = i + perBlock < f.frames.size() ? f.frames[i + perBlock] : f.mp3.size();
        blocks.emplace_back(f.mp3.data() + f.frames[i], end - f.frames[i]);
    }
    return blocks;
}

// Plays one block as the mixer does: attach, then decode what it says it holds.
std::vector<int16_t> playBlock(SoundDecoder& decoder, const SoundRecord& head, std::span<const uint8_t> data,
                               uint32_t samples, int32_t seek, bool resync, BlockPlay* play = nullptr) {
    SoundRecord record = head;
    record.data = data;
    StreamBlock block{data, samples, seek, resync};
    const BlockPlay p = decoder.beginBlock(record, block);
    if (play) *play = p;
    return decodeFrames(decoder, p.samples, head.format.channels());
}

TEST(Mp3Stream, BlocksOfAnySizeJoinUpIntoTheWholeStream) {
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    const SoundRecord head = recordOf(0x2F, 1152, {});
    // 30 frames of 417 bytes are more than the MPEG decoder's input holds at once.
    for (size_t perBlock : {1, 2, 7, 30}) {
        SCOPED_TRACE(perBlock);
        auto decoder = makeSoundDecoder(head.format);
        std::vector<int16_t> out;
        const auto blocks = blocksOf(f, perBlock);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint32_t samples = static_cast<uint32_t>(perBlock * 1152);
            const std::vector<int16_t> played = playBlock(*decoder, head, blocks[i], samples, 0, i == 0);
            out.insert(out.end(), played.begin(), played.end());
        }
        // The first frame waits for the next one's header: with one frame a block, the stream plays a
        // frame late, and its last frame is not heard.
        const size_t late = perBlock == 1 ? 1152 : 0;
        const size_t heard = f.pcm.size() / 2 - late;
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + static_cast<long>(2 * late)),
                  std::vector<int16_t>(2 * late, 0));
        ASSERT_GE(out.size(), 2 * (late + heard));
        EXPECT_EQ(std::vector<int16_t>(out.begin() + static_cast<long>(2 * late),
                                       out.begin() + static_cast<long>(2 * (late + heard))),
                  slice(f.pcm, 0, heard, 2));
    }
}

// Hands out one frame of the fixture per timeline frame, then the stream's end.
class FrameFeeder final : public StreamFeeder {
  public:
    explicit FrameFeeder(std::vector<std::span<const uint8_t>> blocks) : blocks_(std::move(blocks)) {}
    StreamRefill refill(StreamBlock& block) override {
        if (next_ > blocks_.size()) return StreamRefill::NoData;
        if (next_ == blocks_.size()) {
            ++next_;
            return StreamRefill::End;
        }
        block = StreamBlock{blocks_[next_], 1152, 0, next_ == 0};
        ++next_;
        return StreamRefill::Block;
    }

  private:
    std::vector<std::span<const uint8_t>> blocks_;
    size_t next_ = 0;
};

TEST(Mp3Stream, OneFrameABlockPlaysThroughTheMixer) {
    // What independent encoders write: every block one frame, which the MPEG decoder takes only once
    // the next frame's header has come. Ending the input with each block would leave all but the first
    // frame unheard.
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    RecordingDevice device;
    SoundMixer mixer(
        &device, [] { return 0u; }, SoundMixer::Options{kMixerFormat, false});
    FrameFeeder feeder(blocksOf(f, 1));
    auto channel = SoundChannel::stream(recordOf(0x2F, 1152, {}), feeder);
    ASSERT_TRUE(mixer.startChannel(channel));
    const size_t frames = f.frames.size() * 1152;
    while (device.buffers.size() < SoundMixer::kFirstOpenSilence + (frames + 1152) / 2048 + 2)
        ASSERT_TRUE(mixer.mixNext());
    std::vector<int16_t> out;
    for (size_t i = SoundMixer::kFirstOpenSilence; i < device.buffers.size(); ++i)
        out.insert(out.end(), device.buffers[i].begin(), device.buffers[i].end());

    // A frame late; the first buffer fades in, and from the second on every sample is the stream's,
    // the last frame too: it plays out in the frame of the stream's end.
    const size_t late = 1152, from = 2048, to = frames + late;
    ASSERT_GE(out.size(), 2 * to);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * from, out.begin() + 2 * to),
              slice(f.pcm, from - late, to - from, 2));
    EXPECT_GT(std::count_if(out.begin() + 2 * from, out.begin() + 2 * to, [](int16_t s) { return s != 0; }),
              static_cast<long>(to - from));
    EXPECT_EQ(mixer.streamFrame(*channel), static_cast<int>(f.frames.size()) + 1);
}

// A frame waits for the header after it, which a stream's last frame never gets: the stream's end
// ends the decoder's input, so even a stream of a single frame plays.
TEST(Mp3Stream, TheEndOfAStreamPlaysOutItsLastFrame) {
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    RecordingDevice device;
    SoundMixer mixer(
        &device, [] { return 0u; }, SoundMixer::Options{kMixerFormat, false});
    FrameFeeder feeder({blocksOf(f, 1).front()});
    auto channel = SoundChannel::stream(recordOf(0x2F, 1152, {}), feeder);
    ASSERT_TRUE(mixer.startChannel(channel));
    while (device.buffers.size() < SoundMixer::kFirstOpenSilence + 3)
        ASSERT_TRUE(mixer.mixNext());
    std::vector<int16_t> out;
    for (size_t i = SoundMixer::kFirstOpenSilence; i < device.buffers.size(); ++i)
        out.insert(out.end(), device.buffers[i].begin(), device.buffers[i].end());
    // The frame plays in the frame of the end, after a frame of silence while it waited (the first
    // buffer fades in, so the comparison starts after it).
    ASSERT_GE(out.size(), 2 * 2304u);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * 2048, out.begin() + 2 * 2304),
              slice(f.pcm, 2048 - 1152, 256, 2));
    EXPECT_GT(std::count_if(out.begin() + 2 * 2048, out.begin() + 2 * 2304, [](int16_t v) { return v != 0; }),
              256);
}

TEST(Mp3Stream, TheSeekRuleSkipsAfterAResyncAndDelaysForANegativeSeek) {
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    const auto twos = blocksOf(f, 2);  // two frames a block: the first frame is confirmed at once
    const auto ones = blocksOf(f, 1);
    const std::span<const uint8_t> none;
    struct Block {
        std::span<const uint8_t> data;
        uint32_t samples;
        int32_t seek;
        bool resync;
        BlockPlay play;  // what the mixer is told
    };
    struct Piece {
        size_t from, count;  // of the whole stream's samples; a `from` of kZeros is silence
    };
    constexpr size_t kZeros = SIZE_MAX;
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<Piece> heard;
    };
    const Case cases[] = {
        {"a resync skips the seek", {{twos[0], 2304, 300, true, {2004, 0}}}, {{300, 2004}}},
        {"without a resync the seek is not pending",
         {{twos[0], 2304, 0, true, {2304, 0}}, {twos[1], 2304, 300, false, {2304, 0}}},
         {{0, 4608}}},
        {"a resync block without samples skips nothing and leaves nothing pending",
         {{none, 0, 0, true, {0, 0}}, {twos[0], 2304, 300, false, {2304, 0}}},
         {{0, 2304}}},
        {"a negative seek without samples is that much silence, and the next block skips",
         {{none, 0, -500, true, {0, 500}}, {twos[0], 2304, 200, false, {2104, 0}}},
         {{200, 2104}}},
        {"a negative seek with samples lengthens the block, delaying what follows",
         {{twos[0], 2304, -500, true, {2804, 0}}, {twos[1], 2304, 0, false, {2304, 0}}},
         {{0, 2304}, {kZeros, 500}, {2304, 2304}}},
        {"a skip before anything is decoded is owed to the next block",
         {{ones[0], 1152, 1105, true, {47, 0}}, {ones[1], 1152, 0, false, {1152, 0}}},
         {{kZeros, 47}, {1105, 1152}}},
        {"a seek past the block's samples plays a frame of silence, and the next block gives the rest",
         {{twos[0], 2304, 3000, true, {0, 0}}, {twos[1], 2304, 0, false, {2304, 0}}},
         {{3000, 1608}, {kZeros, 696}}},
    };
    const SoundRecord head = recordOf(0x2F, 1152, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = makeSoundDecoder(head.format);
        std::vector<int16_t> out;
        for (const Block& b : c.blocks) {
            BlockPlay play;
            const std::vector<int16_t> played =
                playBlock(*decoder, head, b.data, b.samples, b.seek, b.resync, &play);
            EXPECT_EQ(play.samples, b.play.samples);
            EXPECT_EQ(play.silence, b.play.silence);
            out.insert(out.end(), played.begin(), played.end());
        }
        std::vector<int16_t> expected;
        for (const Piece& p : c.heard) {
            const std::vector<int16_t> piece =
                p.from == kZeros ? std::vector<int16_t>(2 * p.count, 0) : slice(f.pcm, p.from, p.count, 2);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(Mp3Stream, AResyncStartsTheDecoderAfresh) {
    // A jump in the timeline: the block after it decodes as the start of a stream would, with an empty
    // reservoir, not as the continuation of what played before.
    const Fixture& f = fixture(44100, 2, "-m j -b 128");
    REQUIRE_FIXTURE(f);
    const auto blocks = blocksOf(f, 3);
    const SoundRecord head = recordOf(0x2F, 1152, {});
    auto decoder = makeSoundDecoder(head.format);
    playBlock(*decoder, head, blocks[0], 3456, 0, true);
    playBlock(*decoder, head, blocks[1], 1000, 0, false);  // leaves decoded samples behind
    const std::vector<uint8_t> tail(f.mp3.begin() + static_cast<long>(f.frames[30]), f.mp3.end());
    const std::vector<int16_t> fresh = decodeOurs(tail, {}, true).pcm16;
    EXPECT_EQ(playBlock(*decoder, head, blocksOf(f, 3, 30)[0], 3456, 0, true), slice(fresh, 0, 3456, 2));
    EXPECT_NE(slice(fresh, 0, 3456, 2), slice(f.pcm, 30 * 1152, 3456, 2));
}

}  // namespace
}  // namespace brainmark
