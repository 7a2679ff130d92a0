#include "core/action_queue.h"

#include <new>

#include "core/timeline.h"
#include "support/memory.h"

namespace brainmark {

namespace {
constexpr uint16_t kLoadUnloadBits = ClipEvent::kLoad | ClipEvent::kUnload;
}

ActionQueue::~ActionQueue() {
    systemFree(entries_);
}

bool ActionQueue::grow() {
    uint32_t capacity = capacity_ ? capacity_ * 2 : kInitialCapacity;
    if (capacity > kMaxCapacity) return false;
    auto* entries = static_cast<ActionEntry*>(systemAllocate(sizeof(ActionEntry) * capacity));
    if (!entries) return false;
    uint32_t mask = capacity - 1;
    for (uint32_t i = read_; i != write_; ++i)
        new (&entries[i & mask]) ActionEntry(entries_[i & (capacity_ - 1)]);
    systemFree(entries_);
    entries_ = entries;
    capacity_ = capacity;
    return true;
}

void ActionQueue::queue(const ByteRange& actions, Timeline* timeline, uint16_t eventBits) {
    if (write_ - read_ >= capacity_ && !grow()) return;
    entries_[write_ & (capacity_ - 1)] = ActionEntry{actions, timeline, eventBits};
    ++write_;
}

void ActionQueue::unqueue(const Timeline* timeline, bool keepLoadUnload) {
    for (uint32_t i = read_; i != write_; ++i) {
        ActionEntry& e = entries_[i & (capacity_ - 1)];
        if (e.timeline != timeline) continue;
        if (keepLoadUnload && (e.eventBits & kLoadUnloadBits)) continue;
        e.actions = ByteRange{};
    }
}

bool ActionQueue::take(ActionEntry& out) {
    if (read_ == write_) return false;
    out = entries_[read_ & (capacity_ - 1)];
    ++read_;
    return true;
}

void ActionQueue::clear() {
    read_ = write_ = 0;
}

}  // namespace brainmark
