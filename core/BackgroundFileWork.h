#pragma once

// Heavy backup and restore file work runs off the calling thread, as one detached job that the
// caller waits for. The caller's stop token is the only thing that can cancel the job: a stop
// requested on it (also one requested before the call) asks the job to stop, and the job
// notices at its own checkpoints (checkCancellation(), platform/Cancellation.h) and fails with
// CancellationError, which reaches the caller unchanged.

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/Cancellation.h"

namespace velto {

namespace detail {
// Lowers the current thread to a background priority; best effort, failures are ignored.
void lowerThreadPriority();
}  // namespace detail

// Runs `operation` on a new thread at background priority and waits for it. The operation
// sees only its own job's cancellation (nothing else of the caller's thread carries over).
// Returns the operation's value or rethrows its exception.
template <class Operation>
auto backgroundIO(Operation&& operation, std::stop_token caller = currentStopToken())
    -> std::invoke_result_t<Operation&> {
    using Result = std::invoke_result_t<Operation&>;
    constexpr bool kVoid = std::is_void_v<Result>;
    using Stored = std::conditional_t<kVoid, bool, Result>;

    std::optional<Stored> result;
    std::exception_ptr failure;
    {
        std::jthread job([&](std::stop_token own) {
            detail::lowerThreadPriority();
            CancellationScope scope(std::move(own));
            try {
                if constexpr (kVoid) {
                    operation();
                    result.emplace(true);
                } else {
                    result.emplace(operation());
                }
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Registered after the start so that a caller cancelled already cancels the job at
        // once; it lives exactly as long as the wait.
        std::stop_callback forwardCancellation(caller, [&job] { job.request_stop(); });
        job.join();
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!kVoid) return std::move(*result);
}

}  // namespace velto
