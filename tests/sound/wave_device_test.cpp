#include "sound/wave_device.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sdl_wave_device.h"
#include "sound/sound_mixer.h"
#include "sound/wav_file_device.h"
#include "tests/sound/paced_device.h"
#include "tests/sound/sound_fixture.h"

namespace brainmark {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

int16_t s16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

class WavFileDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               ("brainmark-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)) + ".wav");
    }
    void TearDown() override { std::filesystem::remove(path); }

    std::filesystem::path path;
};

TEST_F(WavFileDeviceTest, WritesWhatTheMixerPlaysWithItsHeaderMadeRightAtClose) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 3000; ++i)
        frames.insert(frames.end(), {static_cast<int16_t>(i), static_cast<int16_t>(-i)});
    const std::vector<uint8_t> data = pcm16(frames);
    const SoundRecord sound = recordOf(0x0F, 3000, data);
    WavFileDevice device(path.string());
    uint32_t now = 0;
    SoundMixer mixer(&device, [&] { return now; });
    ASSERT_TRUE(mixer.startChannel(SoundChannel::event(sound, {})));
    int buffers = 0;
    while (mixer.mixNext())
        ++buffers;
    // Four buffers of opening silence, two with the sound, then idle ones up to the close.
    EXPECT_EQ(buffers, 4 + 2 + 5);
    const uint32_t dataBytes = static_cast<uint32_t>(buffers) * 8192;
    std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), 44 + dataBytes);
    // 16-bit stereo PCM at 44100 Hz: 176400 bytes a second, 4 a frame.
    const uint8_t format[] = {'W',  'A',  'V', 'E', 'f',  'm',  't', ' ', 16, 0, 0,  0, 1,   0,   2,   0,
                              0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,  0, 16, 0, 'd', 'a', 't', 'a'};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4),
              (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 40),
              std::vector<uint8_t>(std::begin(format), std::end(format)));
    EXPECT_EQ(u32At(file, 4), 36 + dataBytes);
    EXPECT_EQ(u32At(file, 40), dataBytes);
    const size_t sounding = 44 + 4 * 8192;
    EXPECT_EQ(s16At(file, sounding - 4), 0);
    EXPECT_EQ(s16At(file, sounding + 4 * 2999), 2999);
    EXPECT_EQ(s16At(file, sounding + 4 * 2999 + 2), -2999);
    EXPECT_EQ(s16At(file, sounding + 4 * 3000), 0);

    // A later open goes on in the same file.
    ASSERT_TRUE(mixer.startChannel(SoundChannel::event(sound, {})));
    while (mixer.mixNext())
        ++buffers;
    file = readFile(path);
    EXPECT_EQ(u32At(file, 40), static_cast<uint32_t>(buffers) * 8192);
    EXPECT_EQ(file.size(), 44 + static_cast<size_t>(buffers) * 8192);
    EXPECT_FALSE(device.failed());

    // An independent reader agrees, where sox is installed.
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "soxi is not installed";
    std::FILE* pipe = popen(("soxi -s " + path.string() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long samples = 0;
    EXPECT_EQ(std::fscanf(pipe, "%lu", &samples), 1);
    pclose(pipe);
    EXPECT_EQ(samples, static_cast<unsigned long>(buffers) * 2048);
}

TEST_F(WavFileDeviceTest, AFileThatCannotBeMadeKeepsTheMixerSilent) {
    WavFileDevice device((path / "no" / "such.wav").string());
    SoundMixer mixer(&device, [] { return 0u; });
    const std::vector<uint8_t> data(400);
    EXPECT_FALSE(mixer.startChannel(SoundChannel::event(recordOf(0x0F, 100, data), {})));
    EXPECT_FALSE(mixer.mixNext());
}

// A stream that never runs out: constant blocks of a frame each.
class EndlessFeeder final : public StreamFeeder {
  public:
    StreamRefill refill(StreamBlock& block) override {
        refills.fetch_add(1, std::memory_order_relaxed);
        block.data = data;
        block.samples = 1024;
        return StreamRefill::Block;
    }
    std::vector<uint8_t> data = pcm16(std::vector<int16_t>(1024, 4000));
    std::atomic<int> refills{0};
};

TEST(SoundMixerThreads, TheRefillThreadMixesWhileTheDeviceCountsAndTheInterfaceThreadWorks) {
    PacedDevice device;
    EndlessFeeder feeder;
    SoundMixer mixer(&device, steadyMs);
    SoundRecord head = recordOf(0x0E, 1024, {});
    auto stream = SoundChannel::stream(head, feeder);
    int clip = 0;
    stream->clip = &clip;
    ASSERT_TRUE(mixer.startChannel(stream));
    const std::vector<uint8_t> blip(4 * 3000, 0x11);
    const SoundRecord sound = recordOf(0x0F, 3000, blip);
    int last = 0;
    for (int i = 0; i < 100; ++i) {
        auto channel = SoundChannel::event(sound, {});
        channel->clip = &clip;
        mixer.startChannel(channel);
        mixer.updateTransforms([](const void*) { return SoundTransform{80, 100, 0, 0, 100}; });
        if (i % 7 == 0) mixer.stopSound(sound);
        const int frame = mixer.streamFrame(*stream);
        EXPECT_GE(frame + 2, last);  // the estimate between buffers may run a little ahead
        last = std::max(last, frame);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(eventually([&] { return mixer.streamFrame(*stream) >= 40; }));
    EXPECT_GT(device.played.load(), 20);
    EXPECT_GT(feeder.refills.load(), 40);

    // With nothing playing the refill thread closes the device itself; a new sound opens it again.
    mixer.stopAll();
    EXPECT_TRUE(eventually([&] { return !mixer.isOpen(); }));
    EXPECT_TRUE(mixer.startChannel(SoundChannel::event(sound, {})));
    EXPECT_TRUE(mixer.isOpen());
}

// SDL with its dummy driver: no sound card needed, and the callback still runs at the device's pace.
class SdlWaveDeviceTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", GetParam(), 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

TEST_P(SdlWaveDeviceTest, PlaysSilentlyWithoutADeviceAndCountsWhatItPlayed) {
    SdlWaveDevice device;
    EndlessFeeder feeder;
    {
        SoundMixer mixer(&device, steadyMs);
        auto stream = SoundChannel::stream(recordOf(0x0E, 1024, {}), feeder);
        ASSERT_TRUE(mixer.startChannel(stream));
        ASSERT_NE(device.driverName(), nullptr);
        EXPECT_STREQ(device.driverName(), "dummy");
        // Twenty frames of 1024 samples take about half a second at 44100 Hz.
        EXPECT_TRUE(eventually([&] { return mixer.streamFrame(*stream) >= 20; }));
    }
    // Closed with the mixer: nothing is asked of the ring any more.
    EXPECT_EQ(device.driverName(), nullptr);
    const int refills = feeder.refills.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(feeder.refills.load(), refills);
}

// "dummy" by choice, and a driver that does not exist, which falls back to it.
INSTANTIATE_TEST_SUITE_P(Drivers, SdlWaveDeviceTest, ::testing::Values("dummy", "no-such-driver"));

}  // namespace
}  // namespace brainmark
