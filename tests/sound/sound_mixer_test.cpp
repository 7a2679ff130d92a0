#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "sound/adpcm_decoder.h"
#include "tests/sound/sound_fixture.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

class SoundMixerTest : public ::testing::Test {
  protected:
    // Sound data at 44100 Hz: 16-bit stereo frames of (left, right), or 16-bit mono.
    SoundRecord stereo(int16_t left, int16_t right, uint32_t frames) {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < frames; ++i)
            samples.insert(samples.end(), {left, right});
        return keep(0x0F, frames, pcm16(samples));
    }
    SoundRecord mono(std::vector<int16_t> samples) {
        return keep(0x0E, static_cast<uint32_t>(samples.size()), pcm16(samples));
    }
    SoundRecord keep(uint8_t format, uint32_t frames, std::vector<uint8_t> bytes) {
        data_.push_back(std::move(bytes));
        return recordOf(format, frames, data_.back());
    }

    std::shared_ptr<SoundChannel> start(const SoundRecord& sound, const SoundInfo& info = {}) {
        auto channel = SoundChannel::event(sound, info);
        EXPECT_TRUE(mixer.startChannel(channel));
        return channel;
    }
    const std::vector<int16_t>& mix() {
        EXPECT_TRUE(mixer.mixNext());
        return device.buffers.back();
    }
    // The buffers of silence every open begins with.
    void passOpeningSilence(uint32_t count = SoundMixer::kFirstOpenSilence) {
        for (uint32_t i = 0; i < count; ++i) {
            const auto& b = mix();
            ASSERT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 0; })) << i;
        }
    }
    // Frames of the buffers mixed so far whose left sample is not 0.
    size_t soundingFrames() const {
        size_t n = 0;
        for (const auto& b : device.buffers) {
            for (size_t i = 0; i < b.size(); i += 2)
                n += b[i] != 0;
        }
        return n;
    }

    RecordingDevice device;
    uint32_t now = 5000;
    SoundMixer mixer{&device, [this] { return now; }};

  private:
    std::deque<std::vector<uint8_t>> data_;
};

TEST_F(SoundMixerTest, OpensWithSilenceAndClosesAfterMoreIdleBuffersThanBuffers) {
    const SoundRecord sound = stereo(1000, -1000, 3000);
    start(sound);
    EXPECT_EQ(device.format.bufferBytes(), 8192u);
    passOpeningSilence();  // about 186 ms before the first sound of the run
    EXPECT_EQ(mix()[0], 1000);
    EXPECT_EQ(mix()[2 * 951 + 1], -1000);
    EXPECT_EQ(mix()[0], 0);  // ended inside the last buffer
    EXPECT_FALSE(mixer.isPlaying(sound));
    int idle = 1;
    while (mixer.mixNext())
        ++idle;
    EXPECT_EQ(idle, static_cast<int>(SoundMixer::kMinBuffers) + 1);
    EXPECT_EQ(device.closes, 1);

    start(sound);  // a later open waits two buffers
    passOpeningSilence(SoundMixer::kReopenSilence);
    EXPECT_EQ(mix()[0], 1000);
}

TEST_F(SoundMixerTest, SumsSaturateInsteadOfWrapping) {
    struct Case {
        int16_t a, b, sum;
    };
    for (const Case c :
         {Case{32767, 32767, 32767}, Case{-32768, -32768, -32768}, Case{20000, -5000, 15000}}) {
        start(stereo(c.a, c.a, 4096));
        start(stereo(c.b, c.b, 4096));
        if (device.buffers.empty()) passOpeningSilence();
        EXPECT_EQ(mix()[0], c.sum);
        mixer.stopAll();
    }
}

TEST_F(SoundMixerTest, LoopsPlayTheGivenNumberOfTimes) {
    for (uint16_t loops : {0, 1, 3}) {
        device.buffers.clear();
        SoundInfo info;
        info.loops = loops;
        const SoundRecord sound = stereo(500, 500, 1000);
        start(sound, info);
        while (mixer.isPlaying(sound))
            mix();
        EXPECT_EQ(soundingFrames(), 1000u * std::max<uint16_t>(loops, 1)) << loops;
    }
}

TEST_F(SoundMixerTest, ShortLoopsOfAdpcmRepeatTheirPartExactly) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 8000; ++i)
        pcm.push_back(static_cast<int16_t>(9000 * std::sin(i * 0.05)));
    const SoundRecord sound = keep(0x1E, 8000, encodeAdpcm(pcm, 4, false));
    AdpcmDecoder reference;
    reference.init(sound, true);
    std::vector<int16_t> decoded(8000);
    reference.decode(reinterpret_cast<uint8_t*>(decoded.data()), 8000);
    SoundInfo info;
    info.inPoint = 5000;
    info.outPoint = 5003;
    info.loops = 3000;  // 9000 frames of a three-frame part
    start(sound, info);
    passOpeningSilence();
    std::vector<int16_t> left;
    while (mixer.isPlaying(sound)) {
        const auto& b = mix();
        for (size_t i = 0; i < b.size(); i += 2)
            left.push_back(b[i]);
    }
    ASSERT_GE(left.size(), 9001u);
    for (size_t i = 0; i < 9000; ++i)
        ASSERT_EQ(left[i], decoded[5000 + i % 3]) << i;
    EXPECT_EQ(left[9000], 0);
}

TEST_F(SoundMixerTest, InAndOutPointsChooseThePartThatPlays) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 2 * 44100; ++i)
        ramp.push_back(static_cast<int16_t>(i / 4 + 1));
    const SoundRecord sound = mono(ramp);
    SoundInfo info;
    info.inPoint = 44100;
    info.outPoint = 44100 + 4410;
    start(sound, info);
    passOpeningSilence();
    EXPECT_EQ(mix()[0], 44100 / 4 + 1);  // one second in
    while (mixer.isPlaying(sound))
        mix();
    EXPECT_EQ(soundingFrames(), 4410u);

    info.outPoint = info.inPoint - 1;
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(sound, info)));
    info = SoundInfo{};
    info.inPoint = 3 * 44100;  // beyond the sound
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(sound, info)));
    EXPECT_FALSE(mixer.isPlaying(sound));
}

TEST_F(SoundMixerTest, ANinthChannelIsNotHeardButKeepsItsPaceAndEndsOnTime) {
    std::vector<std::shared_ptr<SoundChannel>> loud;
    for (int i = 0; i < 8; ++i)
        loud.push_back(start(stereo(100, 100, 40000)));
    std::vector<int16_t> ramp;
    for (int i = 0; i < 20000; ++i)
        ramp.push_back(static_cast<int16_t>(i));
    const SoundRecord ninth = mono(std::vector<int16_t>(ramp.begin(), ramp.begin() + 5000));
    start(ninth);
    passOpeningSilence();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(mixer.isPlaying(ninth));
        EXPECT_EQ(mix()[2 * 100], 800);
    }
    EXPECT_FALSE(mixer.isPlaying(ninth));  // it ended, unheard, inside the third buffer

    // Another ninth, heard once one of the eight has gone, where it has got to.
    start(mono(ramp));
    EXPECT_EQ(mix()[0], 800);
    mixer.stopChannel(*loud[0]);
    const auto& heard = mix();
    EXPECT_EQ(heard[0], 700 + 2048);
    EXPECT_EQ(heard[2 * 10 + 1], 700 + 2058);
}

TEST_F(SoundMixerTest, ClipTransformsApplyAsTheCorePushesThem) {
    int clipA = 0, clipB = 0;
    auto channel = SoundChannel::event(stereo(1000, -3000, 100000), {});
    channel->clip = &clipA;
    channel->transform = SoundTransform{50, 100, 0, 0, 100};
    ASSERT_TRUE(mixer.startChannel(channel));
    passOpeningSilence();
    auto frame = [&] {
        const auto& b = mix();
        return std::pair<int, int>(b[0], b[1]);
    };
    EXPECT_EQ(frame(), std::pair(500, -1500));  // volume 50 halves both channels
    const auto compose = [&](const void* clip) {
        return clip == &clipA ? SoundTransform{100, 0, 100, 100, 0} : SoundTransform{100, 100, 0, 0, 0};
    };
    mixer.updateTransforms(compose);
    EXPECT_EQ(frame(), std::pair(-3000, 1000));
    mixer.retargetOwner(&clipA, &clipB);
    mixer.updateTransforms(compose);
    EXPECT_EQ(frame(), std::pair(1000, 0));
    mixer.retargetOwner(&clipB, nullptr);  // no clip: no transform
    EXPECT_EQ(frame(), std::pair(1000, -3000));
}

TEST_F(SoundMixerTest, SyncFlagsKeepASoundSingleOrStopIt) {
    const SoundRecord sound = stereo(10, 10, 100000);
    start(sound);
    SoundInfo single;
    single.flags = SoundInfo::kNoMultiple;
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(sound, single)));
    SoundInfo stop;
    stop.flags = SoundInfo::kStop;
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(sound, stop)));
    EXPECT_FALSE(mixer.isPlaying(sound));
    start(sound, single);  // not playing any more, so it starts
    EXPECT_TRUE(mixer.isPlaying(sound));
}

TEST_F(SoundMixerTest, StopsAMovieSoundsByOwnerAndExportName) {
    int timelineA = 0, timelineB = 0;
    struct Started {
        const void* owner;
        const char* name;
        SoundRecord sound;
    };
    std::vector<Started> started{
        {&timelineA, "Boom", {}}, {&timelineA, "other", {}}, {&timelineB, "boom", {}}, {&timelineA, "", {}}};
    for (Started& s : started) {
        s.sound = stereo(1, 1, 100000);
        s.sound.exportName = s.name;
        auto channel = SoundChannel::event(s.sound, {});
        channel->owner = s.owner;
        ASSERT_TRUE(mixer.startChannel(channel));
    }
    mixer.stopMovieSounds(&timelineA, "BOOM");
    EXPECT_FALSE(mixer.isPlaying(started[0].sound));
    EXPECT_TRUE(mixer.isPlaying(started[1].sound));
    EXPECT_TRUE(mixer.isPlaying(started[2].sound));
    EXPECT_TRUE(mixer.isPlaying(started[3].sound));
    mixer.stopMovieSounds(&timelineA);
    EXPECT_FALSE(mixer.isPlaying(started[1].sound));
    EXPECT_TRUE(mixer.isPlaying(started[2].sound));
    EXPECT_FALSE(mixer.isPlaying(started[3].sound));
    mixer.stopSound(started[2].sound);
    EXPECT_FALSE(mixer.isPlaying(started[2].sound));
}

TEST_F(SoundMixerTest, NothingPlaysWithoutADeviceOrADecoder) {
    device.refuse = true;
    const SoundRecord sound = stereo(1, 1, 100);
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(sound, {})));
    EXPECT_FALSE(mixer.isPlaying(sound));
    EXPECT_FALSE(mixer.mixNext());

    SoundMixer deaf(nullptr, [] { return 0u; });
    EXPECT_FALSE(deaf.startChannel(SoundChannel::event(sound, {})));
    SoundRecord mp3 = sound;
    mp3.format = SoundFormat{0x2F};
    EXPECT_FALSE(deaf.startChannel(SoundChannel::event(mp3, {})));
}

// A feeder that answers from a script, then with no data.
class ScriptedFeeder final : public StreamFeeder {
  public:
    struct Answer {
        StreamRefill refill;
        std::vector<uint8_t> data;
    };
    StreamRefill refill(StreamBlock& block) override {
        ++calls;
        if (next >= script.size()) return StreamRefill::NoData;
        const Answer& a = script[next++];
        block.data = a.data;
        block.samples = samplesPerFrame;
        return a.refill;
    }
    void blocks(int count, int16_t value) {
        for (int i = 0; i < count; ++i)
            script.push_back({StreamRefill::Block, pcm16(std::vector<int16_t>(samplesPerFrame, value))});
    }

    std::vector<Answer> script;
    size_t next = 0;
    uint32_t samplesPerFrame = 1024;
    int calls = 0;
};

class StreamTest : public SoundMixerTest {
  protected:
    std::shared_ptr<SoundChannel> startStream(uint8_t format = 0x0E) {
        SoundRecord head;
        head.format = SoundFormat{format};
        head.sampleCount = feeder.samplesPerFrame;
        auto channel = SoundChannel::stream(head, feeder);
        EXPECT_TRUE(mixer.startChannel(channel));
        return channel;
    }
    ScriptedFeeder feeder;
};

TEST_F(StreamTest, FadesInAndCountsPlayedSamplesForFramePacing) {
    feeder.blocks(6, 8000);
    auto stream = startStream();
    passOpeningSilence();
    EXPECT_EQ(mixer.streamFrame(*stream), 0);
    const auto& first = mix();
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[2 * 1024], 4000);
    EXPECT_EQ(first[2 * 2047 + 1], 8000 * 16 * 2047 >> 15);
    EXPECT_EQ(mix()[0], 8000);
    EXPECT_EQ(mixer.streamFrame(*stream), 4);
    // Between buffers the position moves on with the clock, by at most 63 ms.
    struct Case {
        uint32_t ms;
        int frame;
    };
    for (const Case c : {Case{10, 4}, Case{30, 5}, Case{100, 7}}) {
        now = 5000 + c.ms;
        EXPECT_EQ(mixer.streamFrame(*stream), c.frame) << c.ms;
    }
}

TEST_F(StreamTest, AStalledStreamIsSilentAndHoldsItsPlaceUntilDataComes) {
    feeder.blocks(2, 3000);
    feeder.script.push_back({StreamRefill::NoData, {}});
    feeder.script.push_back({StreamRefill::NoData, {}});
    feeder.blocks(2, -3000);
    auto stream = startStream();
    passOpeningSilence();
    mix();
    EXPECT_EQ(mixer.streamFrame(*stream), 2);
    EXPECT_EQ(mix()[0], 0);  // the download is behind
    now += 40;
    EXPECT_EQ(mixer.streamFrame(*stream), 2);
    EXPECT_EQ(mix()[0], 0);
    const auto& resumed = mix();
    EXPECT_EQ(resumed[0], -3000);
    EXPECT_EQ(mixer.streamFrame(*stream), 4);
    EXPECT_EQ(feeder.calls, 6);
}

TEST_F(StreamTest, FramesWithoutBlocksPlaySilenceThatCounts) {
    feeder.script.push_back({StreamRefill::EmptyFrame, {}});
    feeder.blocks(1, 1234);
    auto stream = startStream();
    passOpeningSilence();
    const auto& b = mix();
    EXPECT_EQ(b[2 * 1023], 0);
    EXPECT_NE(b[2 * 1024], 0);
    EXPECT_EQ(mixer.streamFrame(*stream), 2);
    mix();  // no data any more: silence that does not count
    EXPECT_EQ(mixer.streamFrame(*stream), 2);
}

TEST_F(StreamTest, EachAdpcmBlockStartsItsOwnDecoding) {
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> block = AdpcmWriter(4).header(static_cast<int16_t>(7000 + i), 20).bytes();
        block.resize(600);  // zero codes after the header, for the frame's 1024 samples
        feeder.script.push_back({StreamRefill::Block, block});
    }
    startStream(0x1E);
    passOpeningSilence();
    mix();  // the first two blocks, faded in
    const auto& b = mix();
    EXPECT_EQ(b[0], 7002);      // the third block's header
    EXPECT_EQ(b[2], 7002 + 6);  // a zero code adds step 50 >> 3
}

TEST_F(StreamTest, BlocksWithoutSamplesCannotHoldTheMixer) {
    feeder.samplesPerFrame = 0;
    for (int i = 0; i < 100000; ++i)
        feeder.script.push_back({StreamRefill::EmptyFrame, {}});
    auto stream = startStream();
    passOpeningSilence();
    mix();
    EXPECT_LE(feeder.calls, 2050);
    EXPECT_EQ(mixer.streamFrame(*stream), 0);
    mixer.stopChannel(*stream);
    EXPECT_EQ(mixer.streamFrame(*stream), 0);
}

// A real-time device whose played buffers the test reports.
class QueueDevice final : public WaveDevice {
  public:
    bool open(const WaveFormat&, Listener& listener) override {
        listener_ = &listener;
        return true;
    }
    void close() override { listener_ = nullptr; }
    uint32_t queueRoom() const override { return 32 - queued; }
    void submit(std::span<const uint8_t>) override { ++queued, ++submitted; }
    bool realTime() const override { return true; }
    void play(uint32_t count) {
        queued -= count;
        listener_->buffersPlayed(count);
    }
    uint32_t queued = 0, submitted = 0;

  private:
    Listener* listener_ = nullptr;
};

TEST(SoundMixerRefill, KeepsTheQueueFullAndGrowsItWhenItRanDry) {
    QueueDevice device;
    SoundMixer mixer(
        &device, [] { return 0u; }, SoundMixer::Options{kMixerFormat, false});
    const std::vector<uint8_t> data(4 * 100000);
    ASSERT_TRUE(mixer.startChannel(SoundChannel::event(recordOf(0x0F, 100000, data), {})));
    EXPECT_EQ(device.queued, 4u);  // filled at once on opening
    device.play(1);
    mixer.refill();
    EXPECT_EQ(device.queued, 4u);
    EXPECT_EQ(mixer.bufferCount(), 4u);
    device.play(3);  // three of four ran out before the tick
    mixer.refill();
    EXPECT_EQ(mixer.bufferCount(), 5u);
    EXPECT_EQ(device.queued, 4u);  // the new one is queued on a later tick
    device.play(1);
    mixer.refill();
    EXPECT_EQ(device.queued, 5u);
    EXPECT_FALSE(mixer.mixNext());  // a real-time device is fed by refills only
}

}  // namespace
}  // namespace brainmark
