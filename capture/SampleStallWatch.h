#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velto {

// Notices a microphone that stops delivering samples without failing: a sound server that
// hangs (or is stopped) keeps the stream open and simply sends nothing more. Once started, it
// calls `stalled` once, on a thread of its own, when no samples were fed for `limit`.
class SampleStallWatch {
  public:
    SampleStallWatch(std::chrono::milliseconds limit, std::function<void()> stalled);
    // Stops watching.
    ~SampleStallWatch();
    SampleStallWatch(const SampleStallWatch&) = delete;
    SampleStallWatch& operator=(const SampleStallWatch&) = delete;

    // Starts watching, counting from now. Any thread.
    void start();
    // Samples arrived. Any thread.
    void fed();
    // Stops watching; `stalled` is not called once this has returned. Safe to call more than
    // once, and before start(). Not from within `stalled`.
    void stop();

  private:
    void watch(std::stop_token stopping);

    const std::chrono::milliseconds limit_;
    const std::function<void()> stalled_;

    std::mutex mutex_;
    std::condition_variable_any wakeUp_;
    std::chrono::steady_clock::time_point lastFed_;  // guarded by mutex_
    std::jthread watcher_;
};

}  // namespace velto
