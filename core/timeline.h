#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "format/character.h"

namespace brainmark {

class DisplayList;
class Movie;
struct DisplayObject;

// The clip-event bits of a placed clip's handlers.
struct ClipEvent {
    static constexpr uint16_t kLoad = 0x001;
    static constexpr uint16_t kEnterFrame = 0x002;
    static constexpr uint16_t kUnload = 0x004;
    static constexpr uint16_t kMouseMove = 0x008;
    static constexpr uint16_t kMouseDown = 0x010;
    static constexpr uint16_t kMouseUp = 0x020;
    static constexpr uint16_t kKeyDown = 0x040;
    static constexpr uint16_t kKeyUp = 0x080;
    static constexpr uint16_t kData = 0x100;
    static constexpr int kCount = 9;
};

// The stream-sound header a timeline read last.
struct SoundStreamHeader {
    uint8_t playbackFormat = 0;
    uint8_t streamFormat = 0;
    uint16_t samplesPerFrame = 0;
    uint16_t extra = 0;  // MPEG streams only
    bool present = false;
};

// Plays a sequence of frames by running tags in file order: the main timeline of a movie reads its
// buffer as it arrives, a clip's timeline the body of its clip definition.
class Timeline {
  public:
    // What a step returns besides a movie's load error.
    static constexpr int kRan = 0;
    static constexpr int kNotAvailable = 1;
    static constexpr int kAtEnd = 2;
    // Clips placing clips place at most this deep within one placement; deeper ones stay empty.
    static constexpr int kMaxPlacementNesting = 64;

    // A movie's main timeline, reading its stream.
    explicit Timeline(Movie& movie);
    // A clip's timeline over a clip body of `owner`.
    Timeline(Movie& owner, const ByteRange& body, uint16_t frames);
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    int stepTag();
    int runToFrame(int frame);
    int seekFrame(int frame, bool rebuild);
    void advanceFrame();
    void play(bool restart = false);
    void stop();
    void gotoFrame(int frame);
    // The frame index of the first label named `name` (without case) at or after `firstFrame`, or -1.
    int findLabel(std::string_view name, int firstFrame = 0);
    // The bodies of a frame's action tags, in file order, as far as the frame has arrived; empty for a
    // frame beyond the last.
    std::vector<ByteRange> frameActions(int frame) const;
    // Queues the handlers of any event in `mask`; true when the clip has handlers for one.
    bool raiseClipEvent(uint16_t mask);
    // Returns the timeline to its state before its first tag (a movie that is loaded anew).
    void rewindToStart();

    bool isMain() const { return stream_ != nullptr; }
    Movie& owner() const { return *owner_; }
    int loadError() const;
    // The clip-event list of the instance, from a place tag's body.
    void attachClipEvents(const ByteRange& events);
    const ByteRange& clipEvents() const { return clipEvents_; }

    uint32_t position = 0;
    uint32_t firstTagOffset = 0;
    Timeline* nextInChain = nullptr;
    int currentFrame = -1;
    uint16_t frameCount = 0;
    bool atEnd = false;
    bool playing = true;
    bool loop = true;
    bool seeking = false;
    bool soundResync = true;
    bool unloading = false;
    // Left in the chain while the chain is being walked, and released after the walk.
    bool released = false;
    std::string_view currentLabel;
    uint16_t depth = 0;
    DisplayList* displayList = nullptr;
    DisplayObject* rootObject = nullptr;
    SoundStreamHeader streamHeader;
    bool streamStarted = false;
    int32_t eventCounters[ClipEvent::kCount] = {};
    // Script-visible transform values kept apart from the matrix so they survive rounding.
    double xScale = 100.0;
    double yScale = 100.0;
    double rotation = 0.0;

    // The bytes the timeline reads (a movie's buffer or a clip's body) and how many of them are there.
    const uint8_t* base() const;
    uint32_t limit() const;

  private:
    bool controlTagsRun() const;
    void runControlTag(int code, const TagReader& tag);
    void place(const TagReader& tag, int code);
    void stopStreamSound();

    Movie* owner_ = nullptr;
    Movie* stream_ = nullptr;  // the movie whose arriving stream a main timeline reads
    ByteRange body_;           // a clip's body
    ByteRange clipEvents_;
};

}  // namespace brainmark
