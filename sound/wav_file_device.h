#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sound/wave_device.h"

namespace brainmark {

// Writes what the mixer plays to a 16-bit stereo PCM WAV file at the mixer's rate. Driven by
// SoundMixer::mixNext, so a run of the headless host gives the same bytes every time. The file is
// made on the first open and grows with each later one; its header is made right at every close.
class WavFileDevice final : public WaveDevice {
  public:
    explicit WavFileDevice(std::string path) : path_(std::move(path)) {}
    ~WavFileDevice() override;
    WavFileDevice(const WavFileDevice&) = delete;
    WavFileDevice& operator=(const WavFileDevice&) = delete;

    bool open(const WaveFormat& format, Listener& listener) override;
    void close() override;
    uint32_t queueRoom() const override { return UINT32_MAX; }
    void submit(std::span<const uint8_t> buffer) override;
    bool realTime() const override { return false; }

    // Makes the file ahead of the first sound, so a run that plays none still writes a (silent) file
    // and an unwritable path is known at once. False when the file cannot be made.
    bool create(const WaveFormat& format);
    // Silence for a stretch in which the mixer had the device closed, so the file keeps time with the
    // run; in the format the file was made with.
    void appendSilence(uint32_t frames);

    // Writing failed at some point (the file is then incomplete).
    bool failed() const { return failed_; }
    uint32_t dataBytes() const { return dataBytes_; }

  private:
    bool writeHeader();

    std::string path_;
    std::FILE* file_ = nullptr;
    Listener* listener_ = nullptr;
    SoundFormat format_;
    uint32_t dataBytes_ = 0;
    bool failed_ = false;
};

}  // namespace brainmark
