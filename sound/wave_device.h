#pragma once

#include <cstdint>
#include <span>

#include "sound/sound_format.h"

namespace brainmark {

// The PCM the mixer sends: its output format and the size of each buffer it submits.
struct WaveFormat {
    SoundFormat format = kMixerFormat;
    uint32_t bufferFrames = kBaseSamples;

    uint32_t bufferBytes() const { return bufferFrames * static_cast<uint32_t>(format.bytesPerFrame()); }
};

// The sound output: a queue of fixed-size PCM buffers that reports each buffer it has played.
class WaveDevice {
  public:
    // Told of played buffers; the mixer's answer touches only atomics. A real-time device calls it on
    // its own thread with none of the mixer's locks held.
    class Listener {
      public:
        virtual void buffersPlayed(uint32_t count) = 0;

      protected:
        ~Listener() = default;
    };

    virtual ~WaveDevice() = default;

    // False when no output can be had.
    virtual bool open(const WaveFormat& format, Listener& listener) = 0;
    // Stops at once; buffers not yet played are dropped and never reported.
    virtual void close() = 0;
    // Buffers the queue can take now.
    virtual uint32_t queueRoom() const = 0;
    // Queues one buffer of the opened size.
    virtual void submit(std::span<const uint8_t> buffer) = 0;
    // A real-time device plays on its own clock, and the mixer keeps its queue filled from a refill
    // thread; any other is driven by whoever calls SoundMixer::mixNext, and reports each buffer played
    // as it is submitted.
    virtual bool realTime() const = 0;
};

// A device that plays nothing: each buffer counts as played when it is submitted.
class NullWaveDevice final : public WaveDevice {
  public:
    bool open(const WaveFormat&, Listener& listener) override {
        listener_ = &listener;
        return true;
    }
    void close() override { listener_ = nullptr; }
    uint32_t queueRoom() const override { return UINT32_MAX; }
    void submit(std::span<const uint8_t>) override {
        if (listener_) listener_->buffersPlayed(1);
    }
    bool realTime() const override { return false; }

  private:
    Listener* listener_ = nullptr;
};

}  // namespace brainmark
