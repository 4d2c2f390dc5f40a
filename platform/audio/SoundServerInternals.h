#pragma once

// The libpulse objects behind SoundServerConnection and SoundRecordStream. Private to
// platform/audio.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/audio/SoundServer.h"

namespace velto {

struct SoundServerConnection::Internals {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::function<void(SoundServerState)> stateChanged;

    std::mutex mutex;
    std::condition_variable changed;
    SoundServerState state = SoundServerState::connecting;  // guarded by `mutex`

    // The event loop's lock, which every libpulse call outside the loop's own thread needs. On
    // that thread (inside a callback) the lock is already held and is not taken again.
    class Lock {
      public:
        explicit Lock(pa_threaded_mainloop* loop)
            : loop_(loop), taken_(!pa_threaded_mainloop_in_thread(loop)) {
            if (taken_) pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (taken_) pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
        bool taken_;
    };

    SoundServerState currentState() {
        std::lock_guard guard(mutex);
        return state;
    }
    // The library's text for the context's last error; call with the loop's lock held.
    std::string lastErrorText() const { return pa_strerror(pa_context_errno(context)); }
};

// One request to the server whose answer a caller waits for without holding the loop's lock,
// so that the event thread can deliver it. The answer's callback calls finish().
class SoundServerReply {
  public:
    void finish(bool succeeded) {
        std::lock_guard guard(mutex_);
        done_ = true;
        succeeded_ = succeeded;
        finished_.notify_all();
    }

    // Starts the request under the loop's lock (`start` returns its operation, or null when it
    // could not be sent) and waits for finish(). On a timeout the request is cancelled, so its
    // callback never runs later. True when it finished and succeeded.
    bool run(SoundServerConnection::Internals& server, std::chrono::milliseconds timeout,
             const std::function<pa_operation*()>& start) {
        pa_operation* operation = nullptr;
        {
            SoundServerConnection::Internals::Lock lock(server.loop);
            operation = start();
        }
        if (!operation) return false;
        bool finished;
        {
            std::unique_lock guard(mutex_);
            finished = finished_.wait_for(guard, timeout, [&] { return done_; });
        }
        SoundServerConnection::Internals::Lock lock(server.loop);
        if (!finished) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        std::lock_guard guard(mutex_);
        return done_ && succeeded_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool succeeded_ = false;
};

}  // namespace velto
