#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "sound/sound_channel.h"
#include "sound/sound_format.h"
#include "sound/wave_device.h"

namespace brainmark {

// The process-wide owner of the sound output: a list of channels, mixed a buffer at a time into the
// wave device. The device opens when a sound starts and closes after more idle buffers than buffers.
//
// Threads. The user-interface thread starts and stops channels and reads stream positions. The
// buffers are mixed by whoever drives the device: for a real-time device the mixer's own refill thread,
// every half buffer (23 ms); for any other the caller of mixNext, so a virtual clock gets the same
// bytes every run. Both sides take the mixer's one lock, which guards the channel list, every channel's
// play state, the buffers and the device calls. A real-time device's own thread never takes it: it only
// reports played buffers, which the mixer counts in atomics and turns into each stream's played samples
// under the lock, so nothing walks the channel list without the lock.
class SoundMixer final : private WaveDevice::Listener {
  public:
    // Milliseconds reduced to 31 bits; read on the device's thread too when the device is real-time.
    using Clock = std::function<uint32_t()>;

    static constexpr int kMaxHeard = 8;
    static constexpr uint32_t kMinBuffers = 4;
    static constexpr uint32_t kMaxBuffers = 32;
    static constexpr uint32_t kRefillPeriodMs = 23;
    static constexpr uint32_t kFirstOpenSilence = 4;
    static constexpr uint32_t kReopenSilence = 2;

    struct Options {
        SoundFormat output = kMixerFormat;
        // A real-time device is refilled by the mixer's own thread; without it, by calls of refill().
        bool refillThread = true;
    };

    // Without a device nothing plays: every start stops at once. The device outlives the mixer.
    SoundMixer(WaveDevice* device, Clock clock, const Options& options);
    SoundMixer(WaveDevice* device, Clock clock) : SoundMixer(device, std::move(clock), Options{}) {}
    // Stops every channel and closes the device.
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // Starts a channel (opening the device when it is closed); false when it does not play: no decoder
    // for its compression, nothing between its in and out points, its sync flags say so, it is already
    // in the list, or there is no device.
    bool startChannel(std::shared_ptr<SoundChannel> channel);
    void stopChannel(SoundChannel& channel);
    // Every channel of the sound.
    void stopSound(const SoundRecord& sound);
    // Every channel the owner started; with a name, only those of sounds exported under it (ASCII case
    // ignored).
    void stopMovieSounds(const void* owner, std::string_view exportName = {});
    void stopAll();
    bool isPlaying(const SoundRecord& sound) const;
    // The channels of a clip that goes play on with `replacement`'s transform (none: no transform).
    void retargetOwner(const void* clip, const void* replacement);
    // Once a tick: asks `compose` for the composed transform of each clip with channels, without the
    // lock held, and hands the results to the channels.
    void updateTransforms(const std::function<SoundTransform(const void* clip)>& compose);
    // The frame a stream has reached, for frame pacing: its played samples, plus what has played since
    // the last buffer finished (at most 63 ms, and not while its data is behind), in frames rounded to
    // the nearest; 0 when the channel is not playing.
    int streamFrame(const SoundChannel& channel);

    // Mixes the next buffer into a device that is not real-time; false when it is closed (or is
    // real-time).
    bool mixNext();
    // The refill tick of a real-time device: tops its queue up to the buffer count, and queues one
    // buffer more from then on when nearly all had run dry. The refill thread calls it every 23 ms.
    void refill();

    bool isOpen() const;
    uint32_t bufferCount() const;
    SoundFormat outputFormat() const { return output_; }
    WaveFormat waveFormat() const { return WaveFormat{output_, kBaseSamples >> output_.rateShift()}; }

  private:
    void buffersPlayed(uint32_t count) override;

    bool openLocked();
    void closeLocked();
    void refillLocked();
    void produceLocked();
    void mixLocked(uint8_t* out);
    void produceEvent(SoundChannel& channel, uint8_t* destination, uint32_t frames);
    uint32_t produceStream(SoundChannel& channel, uint8_t* destination, uint32_t frames);
    void settleLocked(SoundChannel& channel);
    bool playingLocked(const SoundRecord& sound) const;
    void purgeLocked();
    bool listedLocked(const SoundChannel& channel) const;
    void refillLoop();

    WaveDevice* device_;
    Clock clock_;
    const SoundFormat output_;
    const uint32_t bufferFrames_;
    const bool ownRefillThread_;

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<SoundChannel>> channels_;
    std::vector<int16_t> scratch_;  // kMaxHeard buffers of kBaseSamples 16-bit stereo frames
    std::vector<int32_t> sums_;
    std::vector<int16_t> outputBuffer_;
    bool open_ = false;
    bool firstOpen_ = true;
    uint32_t bufferCount_ = kMinBuffers;
    uint32_t idleCount_ = 0;
    uint32_t silenceDue_ = 0;
    uint32_t submitted_ = 0;  // sequence number of the next buffer

    // Written by the device's thread.
    std::atomic<uint32_t> played_{0};
    std::atomic<uint32_t> lastPlayedTime_{0};

    std::thread refillThread_;
    std::condition_variable wake_;
    bool stopRefill_ = false;
};

}  // namespace brainmark
