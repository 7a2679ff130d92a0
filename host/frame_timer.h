#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace brainmark {

// The periodic timer that asks for ticks: a thread of its own wakes every delay and posts one tick
// event to the receiver unless one is still waiting, so slow ticks never pile up events.
class FrameTimer {
  public:
    static constexpr QEvent::Type kTickEvent = static_cast<QEvent::Type>(QEvent::User + 1);

    // Ten wake-ups per frame, so a frame starts within a tenth of a period of when it is due.
    static uint32_t delayFor(uint32_t framePeriodMs) {
        return framePeriodMs / 10 > 0 ? framePeriodMs / 10 : 1;
    }

    explicit FrameTimer(QObject* receiver) : receiver_(receiver) {}
    ~FrameTimer() { stop(); }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    void start(uint32_t framePeriodMs);
    void stop();
    bool running() const { return thread_.joinable(); }
    uint32_t delay() const { return delay_; }
    // The receiver has handled the tick event: the next wake-up may post another.
    void tickHandled() { pending_.store(false); }

  private:
    void run();

    QObject* receiver_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint32_t delay_ = 1;
    std::atomic<bool> pending_{false};
};

}  // namespace brainmark
