#pragma once

// Main-thread tasks: coroutines that run on the main thread between suspensions and await
// blocking calls on worker threads.
//
//     MainTask<std::string> Panel::accountName() {
//         std::string token = credentials_.token();          // main thread
//         auto lookUp = [token](std::stop_token stop) {
//             return Directory::accountName(token, stop);  // worker thread, may block
//         };
//         std::string name = co_await onWorker(lookUp);
//         co_return name;                                    // main thread again
//     }
//
//     void Panel::showAccount() {
//         running_ = startTask(this, accountName(), [this](TaskOutcome<std::string> outcome) {
//             if (!outcome.error())
//                 setName(outcome.get());
//             else if (std::optional<std::string> shown = shownFailure(outcome.error()))
//                 setNotice(*shown);  // a cancellation shows nothing
//         });
//     }
//
// - A MainTask is lazy: it runs when it is started with startTask() or awaited by another
//   MainTask (which shares its owner, cancellation and result delivery with it). startTask()
//   runs it at once up to its first suspension.
// - onWorker() starts the blocking call on a new std::jthread (detached: the main thread never
//   joins a worker) with the task's stop token, and the task resumes on the main thread with
//   the call's result or exception, delivered as a queued event.
// - TaskHandle::cancel() requests stop: the worker's token stops, and the task resumes at once
//   with CancellationError (also when the call ends successfully afterwards; its result is
//   dropped).
// - onJoinedWorker() is the same for a call that must end before its task goes on (a backup's
//   file work): a cancellation only stops the call's token and the task resumes once the call
//   returned, with what it returned or threw; a task dropped with its owner stops the call and
//   waits for it to end.
// - This is the app's one way to run work off the main thread and hand its result back. The
//   work's own threads stay where order or a library of their own needs them: the capture
//   engine's serial queue, the repository's background file work (shared with the bridge), the
//   Google clients' parallel reads, and the release of large values in the background.
// - Every task has an owner (the panel, browser or model it works for). When the owner is
//   destroyed the task is cancelled and never resumed again: its coroutine is destroyed
//   without running any more of its code, and its completion is not called. The destructors
//   of its local variables do run then, so they must not touch the owner.
//
// How it works inside (the coroutines' promises, the awaiters, the worker threads and the
// task's anchor on the main thread) is in MainThreadTaskDetail.h, included at the end.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace velto {

template <class T = void>
class MainTask;

namespace task_detail {
class Mailbox;
class TaskAnchor;
template <class T>
struct Outcome;
template <class T>
struct Promise;
template <class T>
struct ChildAwaiter;
struct StopTokenAwaiter;
}  // namespace task_detail

// What a blocking call running on a worker thread may use of its task.
class WorkerContext {
  public:
    WorkerContext(std::stop_token stop, std::shared_ptr<task_detail::Mailbox> mailbox,
                  task_detail::TaskAnchor* anchor)
        : stop_(std::move(stop)), mailbox_(std::move(mailbox)), anchor_(anchor) {}

    const std::stop_token& stop() const { return stop_; }

    // Runs `question` on the main thread and waits for its answer. None, without running it,
    // when the task is cancelled or its owner is gone before the main thread gets to it; none
    // also when the task is cancelled while the worker waits.
    template <class R>
    std::optional<R> onMainThread(std::function<R()> question) const;

    // Queues `note` for the main thread without waiting (a progress report, say). It runs
    // there unless the task has ended or its owner is gone by then; notes run in the order they
    // were queued, and all of them before the task resumes with the call's result.
    void tell(std::function<void()> note) const;

  private:
    std::stop_token stop_;
    std::shared_ptr<task_detail::Mailbox> mailbox_;
    task_detail::TaskAnchor* anchor_;  // touched only on the main thread
};

// A coroutine that runs on the main thread between suspensions (see the top of this file).
template <class T>
class [[nodiscard]] MainTask {
  public:
    using promise_type = task_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit MainTask(Handle handle) : handle_(handle) {}
    MainTask(MainTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    MainTask& operator=(MainTask&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    MainTask(const MainTask&) = delete;
    MainTask& operator=(const MainTask&) = delete;
    ~MainTask() {
        if (handle_) handle_.destroy();
    }

    // Awaiting a task runs it inside the awaiting task, with the same owner and cancellation.
    task_detail::ChildAwaiter<T> operator co_await() && noexcept { return {handle_}; }

    // Gives up the coroutine (startTask takes it over).
    Handle release() { return std::exchange(handle_, {}); }

  private:
    Handle handle_;
};

// How a started task ended: its value, or the exception that ended it (CancellationError when
// it was cancelled).
template <class T>
class TaskOutcome {
  public:
    explicit TaskOutcome(task_detail::Outcome<T> outcome) : outcome_(std::move(outcome)) {}
    // The value, or the task's exception rethrown.
    T get() { return outcome_.take(); }
    // The exception that ended the task; null when it succeeded.
    std::exception_ptr error() const { return outcome_.error(); }

  private:
    task_detail::Outcome<T> outcome_;
};

// Waits until every worker thread started by onWorker() has ended, at most `limit`; true when
// none is left. Called at the end of main, after the tasks were cancelled with their owners,
// so that the process does not end under a worker still finishing.
bool waitForWorkers(std::chrono::milliseconds limit);

// The sentence a task's failure shows (userSentence: ours word for word, anything else the
// general sentence); none for no failure and for a cancellation, which is never shown.
std::optional<std::string> shownFailure(const std::exception_ptr& error);

// Names one started task; empty when default-made. Copies name the same task.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(task_detail::TaskAnchor* anchor);

    // Requests the task's stop: its worker calls see their token stop and the task resumes
    // with CancellationError. Nothing happens once the task has ended.
    void cancel() const;
    // True until the task has finished or was dropped.
    bool running() const;

  private:
    QPointer<task_detail::TaskAnchor> anchor_;
};

// Starts `task` for `owner` (which must live on the main thread): it runs at once up to its
// first suspension. `complete` gets its outcome on the main thread when it ends, unless the
// owner is gone by then.
template <class T>
TaskHandle startTask(QObject* owner, MainTask<T> task,
                     std::type_identity_t<std::function<void(TaskOutcome<T>)>> complete = {});

// Awaits `work` on a new worker thread. `work` takes the task's std::stop_token, or a
// WorkerContext when it also needs to ask the main thread something. `work` is copied to the
// worker.
//
// `work` must be a named variable: GCC 12 destroys a temporary of the awaited expression twice
// when the await ends in an exception (a cancellation does), so `co_await onWorker([..] {..})`
// does not compile. Write `auto lookUp = [..] {..}; co_await onWorker(lookUp);`.
template <class Work>
auto onWorker(Work& work);
template <class Work>
void onWorker(Work&& temporary) = delete;

// Awaits `work` on a new worker thread that the task waits for: a cancellation stops the
// task's token and nothing more, so the task resumes once `work` returned, with its value or
// its exception (CancellationError when it noticed the stop, as it should); a task dropped with
// its owner stops and joins the worker. Otherwise as onWorker().
template <class Work>
auto onJoinedWorker(Work& work);
template <class Work>
void onJoinedWorker(Work&& temporary) = delete;

// `co_await taskStopToken()` gives the running task's stop token without suspending.
inline task_detail::StopTokenAwaiter taskStopToken();

}  // namespace velto

#include "Velto_Desktop/model/MainThreadTaskDetail.h"
