#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "sound/sound_record.h"
#include "sound/wave_device.h"

namespace brainmark {

// Bytes in an allocation of exactly their size, so that AddressSanitizer sees any read past them.
class ExactBytes {
  public:
    explicit ExactBytes(std::span<const uint8_t> bytes)
        : size_(bytes.size()), bytes_(std::make_unique<uint8_t[]>(bytes.size())) {
        if (size_) std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    std::span<const uint8_t> span() const { return {bytes_.get(), size_}; }

  private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// 16-bit samples as little-endian bytes.
inline std::vector<uint8_t> pcm16(std::span<const int16_t> samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

inline SoundRecord recordOf(uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data) {
    SoundRecord r;
    r.format = SoundFormat{format};
    r.sampleCount = sampleCount;
    r.data = data;
    return r;
}

// A device driven by the test: it keeps every buffer the mixer submits and plays each at once.
class RecordingDevice final : public WaveDevice {
  public:
    bool open(const WaveFormat& opened, Listener& listener) override {
        ++opens;
        if (refuse) return false;
        format = opened;
        listener_ = &listener;
        return true;
    }
    void close() override {
        ++closes;
        listener_ = nullptr;
    }
    uint32_t queueRoom() const override { return UINT32_MAX; }
    void submit(std::span<const uint8_t> buffer) override {
        std::vector<int16_t> samples(buffer.size() / 2);
        std::memcpy(samples.data(), buffer.data(), samples.size() * 2);
        buffers.push_back(std::move(samples));
        if (listener_) listener_->buffersPlayed(1);
    }
    bool realTime() const override { return false; }

    std::vector<std::vector<int16_t>> buffers;
    WaveFormat format;
    int opens = 0;
    int closes = 0;
    bool refuse = false;

  private:
    Listener* listener_ = nullptr;
};

}  // namespace brainmark
