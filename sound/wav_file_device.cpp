#include "sound/wav_file_device.h"

#include <algorithm>

namespace brainmark {
namespace {

void putU16(uint8_t*& p, uint32_t v) {
    *p++ = static_cast<uint8_t>(v), *p++ = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t*& p, uint32_t v) {
    putU16(p, v & 0xFFFF), putU16(p, v >> 16);
}
void putTag(uint8_t*& p, const char* tag) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(tag[i]);
}

// The size fields stop below 4 GiB.
constexpr uint32_t kLargestData = 0xFFFFFFFFu - 36;

}  // namespace

WavFileDevice::~WavFileDevice() {
    if (!file_) return;
    writeHeader();
    if (std::fclose(file_) != 0) failed_ = true;
}

bool WavFileDevice::create(const WaveFormat& format) {
    if (file_) return !failed_;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return false;
    format_ = format.format;
    return writeHeader();
}

bool WavFileDevice::open(const WaveFormat& format, Listener& listener) {
    if (!create(format)) return false;
    listener_ = &listener;
    return true;
}

void WavFileDevice::appendSilence(uint32_t frames) {
    static constexpr uint8_t kZeros[4096] = {};
    uint64_t bytes = uint64_t{frames} * static_cast<uint32_t>(format_.bytesPerFrame());
    while (file_ && !failed_ && bytes > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof kZeros));
        if (piece > kLargestData - dataBytes_ || std::fwrite(kZeros, 1, piece, file_) != piece) {
            failed_ = true;
            break;
        }
        dataBytes_ += static_cast<uint32_t>(piece);
        bytes -= piece;
    }
}

void WavFileDevice::close() {
    listener_ = nullptr;
    if (file_ && (!writeHeader() || std::fflush(file_) != 0)) failed_ = true;
}

void WavFileDevice::submit(std::span<const uint8_t> buffer) {
    if (file_ && !failed_) {
        if (buffer.size() <= kLargestData - dataBytes_ &&
            std::fwrite(buffer.data(), 1, buffer.size(), file_) == buffer.size()) {
            dataBytes_ += static_cast<uint32_t>(buffer.size());
        } else {
            failed_ = true;
        }
    }
    // A file that takes no more plays on in silence, so the streams' positions keep moving.
    if (listener_) listener_->buffersPlayed(1);
}

bool WavFileDevice::writeHeader() {
    uint8_t header[44];
    uint8_t* p = header;
    const uint32_t channels = static_cast<uint32_t>(format_.channels());
    const uint32_t bits = format_.sixteenBit() ? 16 : 8;
    const uint32_t blockAlign = channels * bits / 8;
    putTag(p, "RIFF"), putU32(p, 36 + dataBytes_), putTag(p, "WAVE");
    putTag(p, "fmt "), putU32(p, 16), putU16(p, 1), putU16(p, channels), putU32(p, format_.rate());
    putU32(p, format_.rate() * blockAlign), putU16(p, blockAlign), putU16(p, bits);
    putTag(p, "data"), putU32(p, dataBytes_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fseek(file_, 0, SEEK_END) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

}  // namespace brainmark
