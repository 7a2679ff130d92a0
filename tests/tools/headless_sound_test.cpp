// Sound played end to end by brainmark-headless: the WAV it writes, and frames that follow a stream.

#include <cmath>
#include <numbers>

#include "sound/mpeg/mpeg_header.h"
#include "tests/tools/headless_runner.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/movie_builder.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

constexpr uint8_t kPcm16Mono22k = 0x30 | (2 << 2) | 0x02;  // little-endian 16-bit mono, 22050 Hz
constexpr uint8_t kPcm16Mono44k = 0x30 | (3 << 2) | 0x02;
constexpr int kStreamRate = 22050;
constexpr int kFps = 10;
constexpr int kSamplesPerFrame = kStreamRate / kFps;
// The mixer's first buffers after the device opens are silent: four of 2048 frames.
constexpr size_t kOpeningSilence = 4 * 2048;

// A sine of `count` samples as little-endian 16-bit PCM.
std::vector<uint8_t> sine(int count, int rate, double hertz, double amplitude = 12000) {
    ByteWriter w;
    for (int i = 0; i < count; ++i) {
        double v = amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate);
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return w.data();
}

MovieBuilder stage() {
    MovieBuilder m;
    m.frame = Rect{0, 2000, 0, 2000};
    m.rate = kFps << 8;
    return m;
}

// Every frame traces its number, so the output shows which frames played.
void tracedFrame(TagList& m, int frame) {
    Actions a;
    a.push(std::to_string(frame)).trace();
    m.doAction(a.bytes());
}

// `frames` frames, each with one stream block of a sine (when `streamed`), tracing their numbers.
std::vector<uint8_t> streamingMovie(int frames, bool streamed) {
    MovieBuilder m = stage();
    if (streamed) soundStreamHead(m, kPcm16Mono22k, kSamplesPerFrame);
    for (int f = 0; f < frames; ++f) {
        if (streamed) soundStreamBlock(m, sine(kSamplesPerFrame, kStreamRate, 440));
        tracedFrame(m, f);
        m.showFrame();
    }
    return m.build();
}

struct Wav {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;  // interleaved
};

Wav readWav(const fs::path& path) {
    std::string bytes = slurp(path);
    Wav wav;
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16; };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
    wav.channels = u16(22);
    wav.rate = u32(24);
    wav.bits = u16(34);
    const uint32_t dataBytes = u32(40);
    if (u32(4) != 36 + dataBytes || bytes.size() != 44 + size_t{dataBytes}) return Wav{};
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        wav.samples.push_back(static_cast<int16_t>(u16(at)));
    return wav;
}

double rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

int linesIn(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

using HeadlessSound = HeadlessRun;

TEST_F(HeadlessSound, AnEventSoundIsWrittenAfterTheOpeningSilenceTheSameEveryRun) {
    MovieBuilder m = stage();
    m.defineSound(1, kPcm16Mono44k, 22050, sine(22050, 44100, 440));
    startSound(m, 1, SoundStart{});
    // Longer than the run, so the sound starts once.
    for (int f = 0; f < 30; ++f)
        m.showFrame();
    fs::path movie = write("m.qzv", m.build());
    Outcome first = run("--frames 20 --wav " + (dir_ / "a.wav").string() + " " + movie.string());
    ASSERT_EQ(first.status, 0) << first.err;
    Outcome second = run("--frames 20 --wav " + (dir_ / "b.wav").string() + " " + movie.string());
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(slurp(dir_ / "a.wav"), slurp(dir_ / "b.wav"));

    Wav wav = readWav(dir_ / "a.wav");
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    // 19 ticks of 100 ms: the whole 2048-frame buffers that fit in 1.9 s.
    EXPECT_EQ(wav.samples.size(), size_t{1900 * 44100 / 1000 / 2048 * 2048 * 2});
    EXPECT_EQ(rms(wav.samples, 0, 2 * kOpeningSilence), 0);
    // Half a second of a sine of amplitude 12000 on both channels, then silence again.
    EXPECT_NEAR(rms(wav.samples, 2 * kOpeningSilence, 2 * (kOpeningSilence + 22050)), 12000 / std::sqrt(2.0),
                200);
    EXPECT_EQ(rms(wav.samples, 2 * (kOpeningSilence + 22050 + 64), wav.samples.size()), 0);
}

TEST_F(HeadlessSound, AMovieWithoutSoundWritesSilenceForTheRun) {
    MovieBuilder m = stage();
    m.showFrame().showFrame();
    fs::path movie = write("m.qzv", m.build());
    Outcome out = run("--frames 11 --wav " + (dir_ / "s.wav").string() + " " + movie.string());
    ASSERT_EQ(out.status, 0) << out.err;
    Wav wav = readWav(dir_ / "s.wav");
    EXPECT_EQ(wav.samples.size(), size_t{1000 * 44100 / 1000 / 2048 * 2048 * 2});
    EXPECT_EQ(rms(wav.samples, 0, wav.samples.size()), 0);

    Outcome unwritable = run("--wav " + (dir_ / "no" / "such" / "dir.wav").string() + " " + movie.string());
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// The frames wait for the stream: its first buffers are silent, so after the same ticks a streaming
// movie has shown fewer frames than the clock alone would show, and each frame comes when its block
// has played.
TEST_F(HeadlessSound, FramesFollowThePlayedStream) {
    constexpr int kTicks = 30;
    fs::path plain = write("plain.qzv", streamingMovie(40, false));
    fs::path streamed = write("streamed.qzv", streamingMovie(40, true));
    Outcome clock = run("--trace --frames " + std::to_string(kTicks) + " " + plain.string());
    ASSERT_EQ(clock.status, 0) << clock.err;
    EXPECT_EQ(linesIn(clock.out), kTicks);

    const std::string wav = (dir_ / "stream.wav").string();
    Outcome paced =
        run("--trace --frames " + std::to_string(kTicks) + " --wav " + wav + " " + streamed.string());
    ASSERT_EQ(paced.status, 0) << paced.err;
    // The stream starts with frame 1, once the frame clock runs, at 0.1 s; its opening silence ends
    // after six buffers (0.28 s). By the last tick (2.9 s) it has played 56 buffers, 26 frames of
    // 2205 samples, so frames 0 to 27 have shown.
    const int shown = linesIn(paced.out);
    EXPECT_GE(shown, 27);
    EXPECT_LE(shown, 29);
    EXPECT_EQ(run("--trace --frames " + std::to_string(kTicks) + " " + streamed.string()).out, paced.out);

    Wav out = readWav(wav);
    constexpr size_t kSilent = kOpeningSilence + 2 * 2048;  // the first tick's two buffers, then the opening
    ASSERT_GT(out.samples.size(), 2 * kSilent + 44100);
    EXPECT_EQ(rms(out.samples, 0, 2 * kSilent), 0);
    EXPECT_GT(rms(out.samples, 2 * kSilent, 2 * kSilent + 4096), 1000);
    // The 22050 Hz sine doubled to 44100 Hz keeps its level, without gaps between the blocks.
    EXPECT_NEAR(rms(out.samples, 2 * kSilent + 4096, out.samples.size()), 12000 / std::sqrt(2.0), 100);
}

// An MP3 stream as independent encoders write it: one MP3 frame in each block. The movie runs at
// 22050 / 576 frames a second (38.28125, exact in the header's 8.8 form), so each movie frame carries
// one MPEG-2 frame of 576 samples. The stream must play: the decoder's input stays open from block to
// block, so each frame's header is confirmed by the next block's.
TEST_F(HeadlessSound, AnMp3StreamOfOneFramePerBlockPlays) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    const fs::path raw = dir_ / "tone.raw", mp3 = dir_ / "tone.mp3";
    write("tone.raw", sine(22050 * 2, 22050, 440));
    // Raw 16-bit little-endian mono at 22.05 kHz, constant 64 kb/s, no Xing/Info frame.
    const std::string encode =
        "lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 64 -t '" + raw.string() +
        "' '" + mp3.string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::string frames = slurp(mp3);

    MovieBuilder m = stage();
    m.rate = 9800;  // 38.28125 frames a second
    constexpr uint8_t kMp3Mono22k = 0x20 | (2 << 2) | 0x02;
    soundStreamHead(m, kMp3Mono22k, 576);
    int blocks = 0;
    for (size_t at = 0; at + 4 <= frames.size();) {
        Mp3Header header;
        ASSERT_TRUE(parseMp3Header(reinterpret_cast<const uint8_t*>(frames.data() + at), &header)) << at;
        ASSERT_EQ(header.samplesPerFrame(), 576);
        const size_t size = std::min(static_cast<size_t>(header.frameBytes), frames.size() - at);
        mp3StreamBlock(m, 576, 0, std::span(reinterpret_cast<const uint8_t*>(frames.data() + at), size));
        tracedFrame(m, blocks++);
        m.showFrame();
        at += size;
    }
    ASSERT_GT(blocks, 60);
    fs::path movie = write("mp3.qzv", m.build());
    const std::string wav = (dir_ / "mp3.wav").string();
    Outcome out = run("--trace --frames 60 --wav " + wav + " " + movie.string());
    ASSERT_EQ(out.status, 0) << out.err;
    Wav sound = readWav(wav);
    // After the opening silence, about a second of the sine at its level (lame keeps it within a few
    // per cent), on both channels.
    ASSERT_GT(sound.samples.size(), 2 * (kOpeningSilence + 4 * 2048 + 22050));
    const double level =
        rms(sound.samples, 2 * (kOpeningSilence + 4 * 2048), 2 * (kOpeningSilence + 4 * 2048 + 22050));
    EXPECT_NEAR(level, 12000 / std::sqrt(2.0), 1000);
    EXPECT_LT(linesIn(out.out), 60);  // the frames waited for the stream
}

}  // namespace
}  // namespace brainmark
