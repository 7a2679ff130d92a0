#pragma once

#include <cstdint>

#include "format/character.h"

namespace brainmark {

class Timeline;

// Where timelines send their sound tags. The mixer implements it; this base plays nothing.
class SoundSink {
  public:
    virtual ~SoundSink() = default;
    // A start-sound tag's body.
    virtual void startSound(Timeline& timeline, const ByteRange& body) {
        static_cast<void>(timeline), static_cast<void>(body);
    }
    // The first stream block of a streaming timeline; `blockOffset` is where its tag starts.
    virtual bool startStream(Timeline& timeline, uint32_t blockOffset) {
        static_cast<void>(timeline), static_cast<void>(blockOffset);
        return false;
    }
    virtual void stopStream(Timeline& timeline) { static_cast<void>(timeline); }
    // Every sound the timeline started (the clock stops, the clip goes).
    virtual void stopAll(Timeline& timeline) { static_cast<void>(timeline); }
    // The frame the timeline's stream has reached, or -1 when it has no active stream.
    virtual int streamFrame(const Timeline& timeline) {
        static_cast<void>(timeline);
        return -1;
    }
};

}  // namespace brainmark
