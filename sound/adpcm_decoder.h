#pragma once

#include <cstdint>
#include <span>

#include "sound/sound_decoder.h"

namespace brainmark {

// Compression code 1: IMA-style ADPCM with 2- to 5-bit codes, a block header every 4096 frames.
class AdpcmDecoder final : public SoundDecoder {
  public:
    static constexpr uint32_t kBlockFrames = 4096;
    static constexpr int kStepCount = 89;
    static const int16_t kSteps[kStepCount];

    void init(const SoundRecord& record, bool reset) override;
    void decode(uint8_t* destination, uint32_t frames) override;
    bool mark() override;
    void rewind() override;

  private:
    // Bits of the data, most significant first; past the end it reads zeros and never the memory.
    struct BitReader {
        std::span<const uint8_t> data;
        uint64_t position = 0;  // bits

        bool exhausted() const { return position >= uint64_t{data.size()} * 8; }
        uint32_t read(int count);
    };

    void decodeFrames(int16_t* out, uint32_t frames);
    void skip(uint32_t frames);
    void readCodeSize();

    // Where decoding stands: all a mark keeps.
    struct Place {
        uint64_t bit = 0;
        int codeBits = 0;
        uint32_t frame = 0;
        int32_t predictor[2] = {};
        int stepIndex[2] = {};
    };
    Place place() const;

    BitReader bits_;
    int channels_ = 1;
    int codeBits_ = 0;  // 0 until the first decode reads it
    uint32_t frame_ = 0;
    int32_t predictor_[2] = {};
    int stepIndex_[2] = {};
    Place marked_;
};

}  // namespace brainmark
