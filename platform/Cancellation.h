#pragma once

#include <stop_token>

namespace velto {

// Cancellation of long file work. A background job installs its stop token on the thread that
// runs it (CancellationScope); the work below it, down to each chunk of a file read, asks
// checkCancellation() at its checkpoints instead of taking a token through every call. A thread
// without a scope is never cancelled, so the same code runs unchanged on the caller's thread.

// Installs `token` as the current thread's cancellation for the scope's lifetime; scopes nest
// and restore the outer token when they end.
class CancellationScope {
  public:
    explicit CancellationScope(std::stop_token token);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

  private:
    std::stop_token previous_;
};

// True when the current thread's job has been asked to stop.
bool cancellationRequested();

// Throws CancellationError (platform/Error.h) when the current thread's job has been asked to
// stop.
void checkCancellation();

// The current thread's token (an empty token, which never stops, outside any scope).
std::stop_token currentStopToken();

}  // namespace velto
