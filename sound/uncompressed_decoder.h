#pragma once

#include <cstdint>
#include <span>

#include "sound/sound_decoder.h"

namespace brainmark {

// Compression codes 0 and 3: frames copied from the data, 8-bit unsigned or 16-bit signed
// little-endian, stereo interleaved left then right.
class UncompressedDecoder final : public SoundDecoder {
  public:
    void init(const SoundRecord& record, bool reset) override;
    void decode(uint8_t* destination, uint32_t frames) override;
    bool mark() override {
        marked_ = position_;
        return true;
    }
    void rewind() override { position_ = marked_; }

  private:
    std::span<const uint8_t> data_;
    SoundFormat format_;
    uint32_t position_ = 0;  // frames
    uint32_t marked_ = 0;
};

}  // namespace brainmark
