#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/wave_device.h"

namespace brainmark {

// Sound through SDL2's audio output in callback mode. The mixer's refill thread queues mixed buffers
// in a ring; SDL's callback, on SDL's audio thread, copies them out and reports each one it finishes.
// The two meet only at the ring's two atomic counters: the callback never sees the mixer's channels
// or locks. A machine without an audio device (or with SDL_AUDIODRIVER=dummy) plays silently through
// SDL's dummy driver, which still consumes the ring in real time.
class SdlWaveDevice final : public WaveDevice {
  public:
    static constexpr uint32_t kSlots = 32;

    SdlWaveDevice() = default;
    ~SdlWaveDevice() override { close(); }
    SdlWaveDevice(const SdlWaveDevice&) = delete;
    SdlWaveDevice& operator=(const SdlWaveDevice&) = delete;

    bool open(const WaveFormat& format, Listener& listener) override;
    void close() override;
    uint32_t queueRoom() const override;
    void submit(std::span<const uint8_t> buffer) override;
    bool realTime() const override { return true; }

    // The audio driver in use while open ("dummy" when there is no device), for diagnostics.
    const char* driverName() const;
    // Callbacks that found the ring empty and played silence.
    uint32_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

  private:
    static void callback(void* self, uint8_t* stream, int length);
    bool openDevice();
    void fill(uint8_t* stream, uint32_t length);

    uint32_t device_ = 0;
    bool dummyDriver_ = false;
    Listener* listener_ = nullptr;
    WaveFormat format_;
    uint32_t bufferBytes_ = 0;
    std::vector<uint8_t> ring_;
    // Slots ever written (by the refill side) and ever finished (by the callback); their difference is
    // what is queued.
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> read_{0};
    uint32_t readOffset_ = 0;  // the callback's place inside the slot it plays
    std::atomic<uint32_t> underruns_{0};
};

}  // namespace brainmark
