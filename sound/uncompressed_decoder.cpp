#include "sound/uncompressed_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brainmark {

void UncompressedDecoder::init(const SoundRecord& record, bool) {
    data_ = record.data;
    format_ = record.format.decoded();
    position_ = 0;
}

void UncompressedDecoder::decode(uint8_t* destination, uint32_t frames) {
    // The sample count of a malformed sound can promise more than its data holds: reads stop at the
    // data's last whole frame and the rest is silence.
    const size_t frameBytes = static_cast<size_t>(format_.bytesPerFrame());
    const size_t held = data_.size() / frameBytes;
    const size_t available = position_ < held ? held - position_ : 0;
    const size_t copied = std::min<size_t>(frames, available);
    if (destination) {
        const uint8_t* source = data_.data() + position_ * frameBytes;
        std::memcpy(destination, source, copied * frameBytes);
        if constexpr (std::endian::native == std::endian::big) {
            if (format_.sixteenBit()) {
                for (size_t i = 0; i < copied * frameBytes; i += 2)
                    std::swap(destination[i], destination[i + 1]);
            }
        }
        std::memset(destination + copied * frameBytes, format_.silenceByte(), (frames - copied) * frameBytes);
    }
    position_ = frames > UINT32_MAX - position_ ? UINT32_MAX : position_ + frames;
}

}  // namespace brainmark
