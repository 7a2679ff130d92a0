#include "sound/sdl_wave_device.h"

#include <algorithm>
#include <cstring>

#include <SDL.h>

namespace brainmark {

bool SdlWaveDevice::open(const WaveFormat& format, Listener& listener) {
    close();
    format_ = format;
    bufferBytes_ = format.bufferBytes();
    ring_.assign(size_t{kSlots} * bufferBytes_, 0);
    written_.store(0), read_.store(0), readOffset_ = 0;
    listener_ = &listener;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (openDevice()) return true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // No usable output: the dummy driver consumes the ring at the device's pace, so playback and the
    // streams' frame pacing go on in silence.
    if (SDL_AudioInit("dummy") == 0) {
        dummyDriver_ = true;
        if (openDevice()) return true;
        SDL_AudioQuit();
        dummyDriver_ = false;
    }
    listener_ = nullptr;
    return false;
}

bool SdlWaveDevice::openDevice() {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format_.format.rate());
    want.format = format_.format.sixteenBit() ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(format_.format.channels());
    want.samples = 1024;  // half a buffer a callback
    want.callback = callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlWaveDevice::close() {
    if (device_ == 0) return;
    // Returns once the callback has run for the last time.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (dummyDriver_) {
        SDL_AudioQuit();
        dummyDriver_ = false;
    } else {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    listener_ = nullptr;
}

const char* SdlWaveDevice::driverName() const {
    return device_ ? SDL_GetCurrentAudioDriver() : nullptr;
}

uint32_t SdlWaveDevice::queueRoom() const {
    return kSlots - (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

void SdlWaveDevice::submit(std::span<const uint8_t> buffer) {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    if (device_ == 0 || written - read_.load(std::memory_order_acquire) >= kSlots) return;
    const size_t bytes = std::min<size_t>(buffer.size(), bufferBytes_);
    uint8_t* slot = ring_.data() + size_t{written % kSlots} * bufferBytes_;
    std::memcpy(slot, buffer.data(), bytes);
    std::memset(slot + bytes, format_.format.silenceByte(), bufferBytes_ - bytes);
    written_.store(written + 1, std::memory_order_release);
}

void SdlWaveDevice::callback(void* self, uint8_t* stream, int length) {
    static_cast<SdlWaveDevice*>(self)->fill(stream, static_cast<uint32_t>(length));
}

void SdlWaveDevice::fill(uint8_t* stream, uint32_t length) {
    uint32_t finished = 0;
    uint32_t read = read_.load(std::memory_order_relaxed);
    while (length > 0) {
        if (read == written_.load(std::memory_order_acquire)) {
            std::memset(stream, format_.format.silenceByte(), length);
            underruns_.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        const uint8_t* slot = ring_.data() + size_t{read % kSlots} * bufferBytes_;
        const uint32_t n = std::min(length, bufferBytes_ - readOffset_);
        std::memcpy(stream, slot + readOffset_, n);
        stream += n, length -= n, readOffset_ += n;
        if (readOffset_ == bufferBytes_) {
            readOffset_ = 0;
            read_.store(++read, std::memory_order_release);
            ++finished;
        }
    }
    if (finished) listener_->buffersPlayed(finished);
}

}  // namespace brainmark
