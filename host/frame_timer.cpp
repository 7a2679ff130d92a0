#include "host/frame_timer.h"

#include <QCoreApplication>
#include <chrono>

namespace brainmark {

void FrameTimer::start(uint32_t framePeriodMs) {
    stop();
    delay_ = delayFor(framePeriodMs);
    pending_.store(false);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void FrameTimer::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // A tick asked for before the stop must not arrive after it.
    QCoreApplication::removePostedEvents(receiver_, kTickEvent);
    pending_.store(false);
}

void FrameTimer::run() {
    using Clock = std::chrono::steady_clock;
    const auto delay = std::chrono::milliseconds(delay_);
    auto due = Clock::now() + delay;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_until(lock, due, [this] { return stopping_; })) {
        if (!pending_.exchange(true)) QCoreApplication::postEvent(receiver_, new QEvent(kTickEvent));
        // Deadlines follow each other without drift; after a long stall the timer starts afresh.
        due += delay;
        if (auto now = Clock::now(); due < now) due = now + delay;
    }
}

}  // namespace brainmark
