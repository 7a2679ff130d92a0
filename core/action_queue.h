#pragma once

#include <cstdint>

#include "format/character.h"

namespace brainmark {

class Timeline;

// One queued action list and the timeline it runs on. A cleared list is skipped by the runner.
struct ActionEntry {
    ByteRange actions;
    Timeline* timeline = nullptr;
    uint16_t eventBits = 0;  // the clip events that queued it; 0 for frame and button actions
};

// The ring of action lists waiting to run, filled by timelines, buttons and clip events and drained in
// order by the interpreter, also the lists queued while it runs.
class ActionQueue {
  public:
    static constexpr uint32_t kInitialCapacity = 32;
    static constexpr uint32_t kMaxCapacity = 4096;

    ActionQueue() = default;
    ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    // Appends a list; dropped when the queue is full at its largest size or cannot grow.
    void queue(const ByteRange& actions, Timeline* timeline, uint16_t eventBits = 0);
    // Clears the pending lists of a timeline; with keepLoadUnload the load and unload handlers stay.
    void unqueue(const Timeline* timeline, bool keepLoadUnload);
    // Takes the next entry; false when the queue is empty.
    bool take(ActionEntry& out);
    void clear();

    uint32_t pending() const { return write_ - read_; }
    uint32_t capacity() const { return capacity_; }

  private:
    bool grow();

    ActionEntry* entries_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
};

// Runs what the queue holds. The script engine implements it; until then the player drops the lists.
class ActionRunner {
  public:
    virtual ~ActionRunner() = default;
    virtual void run(const ActionEntry& entry) = 0;
    // The player drains the queue between these two. Every entry it takes, including those queued
    // meanwhile, belongs to one run and is timed as one against the slow-script limit: a chain of lists
    // that queue each other is as endless as a loop.
    virtual void beginDrain() {}
    virtual void endDrain() {}
};

}  // namespace brainmark
