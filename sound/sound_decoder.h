#pragma once

#include <cstdint>
#include <memory>

#include "sound/sound_format.h"
#include "sound/sound_record.h"
#include "sound/stream_feeder.h"

namespace brainmark {

// How a stream block plays: `samples` decoded frames, or when that is 0, `silence` frames of silence
// (0: the stream's samples per frame).
struct BlockPlay {
    uint32_t samples = 0;
    uint32_t silence = 0;
};

// Turns one channel's sound data into sample frames of the record's decoded format (the format byte's
// rate and channels; 16-bit for ADPCM and MP3). One per channel, made for its compression code.
class SoundDecoder {
  public:
    virtual ~SoundDecoder() = default;

    // Attaches to the record's data and starts at its beginning. `reset` also drops what a decoder
    // carries from one block of a stream to the next.
    virtual void init(const SoundRecord& record, bool reset) = 0;
    // Produces `frames` frames into `destination`, or passes over them when it is null. Whatever the
    // data does not hold comes out as silence; no read leaves the data.
    virtual void decode(uint8_t* destination, uint32_t frames) = 0;
    // Remembers the current place, so that rewind() comes back to it without decoding again (a looping
    // sound returns to its in point). False when a decoder cannot: it is then started anew and skips.
    virtual bool mark() { return false; }
    virtual void rewind() {}
    // A stream's next block: attaches to it (`block` is the stream's record with the block's data) and
    // says how it plays. MP3 streams apply their seek rule here.
    virtual BlockPlay beginBlock(const SoundRecord& block, const StreamBlock& head);
    // A stream has no more blocks: what the decoder still holds (an MP3 frame waiting for the header
    // after it) may come out now.
    virtual void endOfStream() {}
};

// The decoder for a format's compression code, or none for a code without one.
std::unique_ptr<SoundDecoder> makeSoundDecoder(SoundFormat format);

}  // namespace brainmark
