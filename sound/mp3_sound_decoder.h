#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "sound/mpeg/mpeg_decoder.h"
#include "sound/sound_decoder.h"

namespace brainmark {

// Compression code 2: MPEG Layer III frames through our decoder, at full rate and 16-bit, out in the
// format byte's channels. Frames with more or fewer channels than the byte says are mixed down or
// doubled; frames at another rate than the byte's play as silence of their own length, since playing
// them at the wrong speed would be noise.
//
// An event sound hands over all its data at once and ends its input when the data is used up. A
// stream's decoder lives across its blocks: each block's data is appended to the input, which stays
// open, because the decoder accepts a frame only once the header after it has arrived (or the input
// has ended) and a stream's next block is what brings that header. So a stream of one frame a block
// plays a frame late; its last frame is in time for the frame of the stream's end, which also ends the
// input, so that even a stream of a single frame plays. A skip that finds
// nothing decoded yet is owed and taken from the first samples that come.
class Mp3SoundDecoder final : public SoundDecoder {
  public:
    static constexpr size_t kPcmBytes = 8192;

    // None when there is no memory for it.
    static std::unique_ptr<SoundDecoder> create();

    void init(const SoundRecord& record, bool reset) override;
    void decode(uint8_t* destination, uint32_t frames) override;
    BlockPlay beginBlock(const SoundRecord& block, const StreamBlock& head) override;
    void endOfStream() override;

  private:
    Mp3SoundDecoder() = default;

    void restart(const SoundRecord& record, bool reset);
    // Frames given (or passed over) before the data ran out.
    uint32_t produce(uint8_t* destination, uint32_t frames);
    void takeFrame(size_t bytes);
    uint32_t passOverFrames(uint32_t toSkip);
    bool feedMore();
    void endInput();

    Mp3Decoder mpeg_{Mp3Options{}};
    bool failed_ = false;  // the decoder gave up: silence from then on
    bool inputEnded_ = false;
    bool exhausted_ = false;  // it said its last frame has gone

    std::span<const uint8_t> data_;
    size_t input_ = 0;  // bytes of data_ fed to the decoder or passed over
    SoundFormat format_;
    uint16_t skipCount_ = 0;

    // Decoded frames in the sound's format, counted in samples.
    int16_t pcm_[kPcmBytes / 2];
    size_t pcmFill_ = 0;
    size_t pcmRead_ = 0;

    bool streaming_ = false;
    bool seekPending_ = false;
    uint64_t skipOwed_ = 0;  // frames a stream's skip still has to take from what comes
};

}  // namespace brainmark
