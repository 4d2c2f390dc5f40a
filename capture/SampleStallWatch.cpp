#include "capture/SampleStallWatch.h"

namespace velto {

SampleStallWatch::SampleStallWatch(std::chrono::milliseconds limit, std::function<void()> stalled)
    : limit_(limit), stalled_(std::move(stalled)) {}

SampleStallWatch::~SampleStallWatch() {
    stop();
}

void SampleStallWatch::start() {
    stop();
    {
        std::lock_guard guard(mutex_);
        lastFed_ = std::chrono::steady_clock::now();
    }
    watcher_ = std::jthread([this](std::stop_token stopping) { watch(stopping); });
}

void SampleStallWatch::fed() {
    std::lock_guard guard(mutex_);
    lastFed_ = std::chrono::steady_clock::now();
}

void SampleStallWatch::stop() {
    if (!watcher_.joinable()) return;
    watcher_.request_stop();
    watcher_.join();
}

void SampleStallWatch::watch(std::stop_token stopping) {
    std::unique_lock guard(mutex_);
    for (;;) {
        const auto deadline = lastFed_ + limit_;
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Sleeps until the deadline as it stands; samples fed meanwhile have moved it on, which
        // the next turn sees. A stop request wakes it at once.
        wakeUp_.wait_until(guard, stopping, deadline, [] { return false; });
        if (stopping.stop_requested()) return;
    }
    guard.unlock();
    stalled_();
}

}  // namespace velto
