#pragma once

#include <cstdint>
#include <span>

namespace brainmark {

// One block of a streaming sound, as the feeder found it in the timeline's tags.
struct StreamBlock {
    std::span<const uint8_t> data;  // the block's sound data (MP3: after its sample count and seek)
    uint32_t samples = 0;           // MP3: the block's sample count; otherwise the samples per frame
    int32_t seek = 0;               // MP3: the block's seek samples
    bool resync = false;            // the timeline's sound-resync flag was set (the feeder clears it)
};

// What a refill found.
enum class StreamRefill : uint8_t {
    NoData,      // nothing yet (the download is behind) or the stream has ended: silence that does not count
    EmptyFrame,  // a frame without a block: one block of silence that counts
    Block,       // the block filled in, up to the next frame
    End,         // the stream's end: one frame that counts, in which the decoder plays out what it holds
};

// The refill of a stream channel: reads its timeline's tags ahead of the frames with a cursor of its
// own and hands the mixer the next block. The core implements it.
//
// It is called on the mixer's thread (the refill thread of a real-time device, or whoever calls
// SoundMixer::mixNext) with the mixer's lock held, whenever the channel has used up its block. So it
// must not call the mixer, nor block on the user-interface thread. It may read the part of the movie
// buffer that has arrived (the buffer never moves) and its own cursor; the definitions and starts of
// sounds it passes, like anything touching the dictionary, display list or scripts, it hands to the
// user-interface thread to run there.
class StreamFeeder {
  public:
    virtual StreamRefill refill(StreamBlock& block) = 0;

  protected:
    ~StreamFeeder() = default;
};

}  // namespace brainmark
