#pragma once

// A gate a test server's handler (or any worker) waits at, so a test can act while a request
// is on its way: closed, every pass() waits until the test opens it again.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/QtEventLoop.h"

namespace velto::testing {

class Gate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until open; counts the waiters.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // Waits until `count` are waiting, running the main thread's events meanwhile: the request
    // is usually started from the main thread.
    bool waitForWaiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return processEventsUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return waiting_ >= count;
            },
            timeout);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

}  // namespace velto::testing
