#include "core/sound_player.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "sound/sound_mixer.h"
#include "sound/wave_device.h"
#include "tests/core/player_fixture.h"
#include "tests/sound/paced_device.h"
#include "tools/moviekit/sound_builder.h"

namespace brainmark {
namespace {

constexpr uint8_t kPcm16Mono22k = 0x30 | (2 << 2) | 0x02;
constexpr int kFps = 30;
constexpr int kSamplesPerFrame = 22050 / kFps;

std::vector<uint8_t> tone(int count, int16_t level) {
    ByteWriter w;
    for (int i = 0; i < count; ++i)
        w.u16(static_cast<uint16_t>(i % 50 < 25 ? level : -level));
    return w.data();
}

// `frames` frames, each with a stream block; every tenth frame defines (once) and starts a short event
// sound, which the stream's refill passes before the frames get there.
MovieBuilder streamingMovie(int frames) {
    MovieBuilder m = movie100();
    m.rate = kFps << 8;
    soundStreamHead(m, kPcm16Mono22k, kSamplesPerFrame);
    for (int f = 0; f < frames; ++f) {
        if (f % 10 == 5) {
            const uint16_t id = static_cast<uint16_t>(100 + f / 10);
            m.defineSound(id, kPcm16Mono22k, 2000, tone(2000, 3000));
            startSound(m, id, SoundStart{});
        }
        soundStreamBlock(m, tone(kSamplesPerFrame, 6000));
        m.showFrame();
    }
    return m;
}

// The user-interface thread ticks and feeds the movie in small chunks while the mixer's refill thread
// reads the stream ahead and a device thread plays: run under ThreadSanitizer (make tsan-test) this
// shows the three meet only where they should. The movie is then replaced while its stream plays.
TEST(SoundPlayerThreads, AStreamArrivingInChunksPlaysWhileTheRefillThreadReadsAhead) {
    PacedDevice device;
    SoundMixer mixer(&device, steadyMs);
    PlayerScene scene;
    scene.player.sounds.attachMixer(&mixer);
    MovieBuilder movie = streamingMovie(90);
    const std::vector<uint8_t> bytes = movie.build();
    bool streamed = false;
    auto tick = [&] {
        scene.host.now = steadyMs();
        scene.player.tick();
        streamed = streamed || scene.player.sounds.streamFrame(scene.player.timeline) >= 0;
    };
    constexpr size_t kChunk = 700;
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        scene.player.writeData(bytes.data() + at, std::min(kChunk, bytes.size() - at));
        scene.player.dataArrived(scene.player);
        tick();
        std::this_thread::sleep_for(1ms);
    }
    scene.player.finishLoad(scene.player, true);
    EXPECT_TRUE(eventually([&] {
        tick();
        return scene.player.timeline.currentFrame >= 60;
    }));
    EXPECT_TRUE(streamed);
    EXPECT_GT(device.played.load(), 10);

    // A new movie into level 0 takes the old buffer away: its stream stops first.
    scene.player.clearPlayer();
    EXPECT_EQ(scene.player.sounds.streamFrame(scene.player.timeline), -1);
    MovieBuilder next = streamingMovie(20);
    scene.load(next);
    tick();
    scene.player.sounds.attachMixer(nullptr);
}

// A stream whose download stops goes quiet and holds the frames; it resumes once the movie has
// arrived far enough ahead (here: all of it).
TEST(SoundPlayer, AStalledDownloadHoldsTheFramesUntilEnoughHasArrived) {
    NullWaveDevice device;
    PlayerScene scene;
    uint32_t& now = scene.host.now;
    SoundMixer::Options options;
    options.refillThread = false;
    SoundMixer mixer(
        &device, [&now] { return now; }, options);
    scene.player.sounds.attachMixer(&mixer);
    const std::vector<uint8_t> bytes = streamingMovie(60).build();
    const size_t half = bytes.size() / 3;
    scene.player.writeData(bytes.data(), half);
    scene.player.dataArrived(scene.player);
    // A buffer a tick: the sound runs a little faster than the clock, and the frames follow it.
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            now += 1000 / kFps;
            mixer.mixNext();
            scene.player.tick();
        }
    };
    run(60);
    const int stalledAt = scene.player.timeline.currentFrame;
    EXPECT_GT(stalledAt, 5);
    EXPECT_LT(stalledAt, 20);
    run(20);
    EXPECT_EQ(scene.player.timeline.currentFrame, stalledAt);

    scene.player.writeData(bytes.data() + half, bytes.size() - half);
    scene.player.dataArrived(scene.player);
    scene.player.finishLoad(scene.player, true);
    run(8);
    EXPECT_GT(scene.player.timeline.currentFrame, stalledAt + 4);
    scene.player.sounds.attachMixer(nullptr);
}

}  // namespace
}  // namespace brainmark
