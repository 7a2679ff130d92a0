#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include "sound/wave_device.h"

namespace brainmark {

using namespace std::chrono_literals;

// The steady clock in milliseconds, reduced to 31 bits as the mixer wants it; safe on any thread.
inline uint32_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) &
           0x7FFFFFFFu;
}

// A real-time device with a thread of its own that plays the queued buffers faster than real time,
// as SDL's callback would, meeting the mixer only at its atomics.
class PacedDevice final : public WaveDevice {
  public:
    ~PacedDevice() override { close(); }
    bool open(const WaveFormat&, Listener& listener) override {
        listener_ = &listener;
        running_.store(true);
        thread_ = std::thread([this] {
            while (running_.load()) {
                std::this_thread::sleep_for(1ms);
                const uint32_t read = read_.load(std::memory_order_relaxed);
                if (read == written_.load(std::memory_order_acquire)) continue;
                read_.store(read + 1, std::memory_order_release);
                played.fetch_add(1, std::memory_order_relaxed);
                listener_->buffersPlayed(1);
            }
        });
        return true;
    }
    void close() override {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
        read_.store(written_.load());
    }
    uint32_t queueRoom() const override {
        return 32 - (written_.load() - read_.load(std::memory_order_acquire));
    }
    void submit(std::span<const uint8_t>) override { written_.fetch_add(1, std::memory_order_release); }
    bool realTime() const override { return true; }

    std::atomic<int> played{0};

  private:
    Listener* listener_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> written_{0}, read_{0};
};

// Waits for a condition the other threads bring about; a deadline only guards against a hang.
template <typename Condition>
inline bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace brainmark
