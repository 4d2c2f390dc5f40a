#pragma once

// Main-thread tasks: coroutines that run on the main thread between suspensions and await
// blocking calls on worker threads.
//
//     MainTask<std::string> Panel::accountName() {
//         Text token = credentials.someToken();             // main thread
//         std::string name = co_await onWorker([token](std::stop_token stop) {
//             return lookUp(token, stop);                   // worker thread, may block
//         });
//         co_return name;                                    // main thread again
//     }
//     running_ = startTask(this, accountName(), [this](TaskOutcome<std::string> outcome) {...});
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

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/Error.h"

namespace velto {

template <class T = void>
class MainTask;

namespace task_detail {

// The worker threads started and not yet ended. A worker is detached, so the process could
// otherwise end under one still running (a cancelled sign-in still drawing random bytes while
// the crypto library is torn down at exit); waitForWorkers() lets the end of main wait for them.
void workerStarted();
void workerEnded();

// Where workers post back to the main thread: the task's anchor while it lives. Posting is
// safe from any thread; once the anchor is gone, nothing posted reaches it any more (Qt drops
// events still queued for a destroyed object).
class Mailbox {
  public:
    // Queues `call` on the anchor's (main) thread; false when the anchor is gone.
    bool post(std::function<void()> call);
    void close();
    void open(QObject* receiver);

  private:
    std::mutex mutex_;
    QObject* receiver_ = nullptr;
};

class TaskAnchor;

// What every coroutine of one started task shares.
struct TaskState {
    std::stop_source stop;
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    TaskAnchor* anchor = nullptr;  // main thread only
};

// The main-thread end of one started task: owns its outermost coroutine, follows its owner,
// and resumes the task when a worker's result arrives.
class TaskAnchor : public QObject {
  public:
    TaskAnchor(QObject* owner, std::coroutine_handle<> root, std::function<void()> complete);
    ~TaskAnchor() override;

    const std::shared_ptr<TaskState>& state() const { return state_; }
    // True until the task finished or was dropped.
    bool live() const { return !ended_; }
    // True while the owner exists and the task is live.
    bool ownerPresent() const { return !ended_ && owner_; }

    // Resumes the task's coroutine `waiting` (now suspended in an await), unless the task has
    // ended or its owner is gone (then it is dropped).
    void resume(std::coroutine_handle<> waiting);
    void cancel() { state_->stop.request_stop(); }

  private:
    void ownerDestroyed();
    // After a resumption returned: completes a finished task, drops an orphaned one.
    void settle();
    void end();

    std::shared_ptr<TaskState> state_ = std::make_shared<TaskState>();
    QPointer<QObject> owner_;
    std::coroutine_handle<> root_;
    std::function<void()> complete_;
    bool running_ = false;
    bool ended_ = false;
};

// The result slot of a coroutine or a worker call.
template <class T>
struct Outcome {
    std::variant<std::monostate, std::conditional_t<std::is_void_v<T>, std::monostate, T>,
                 std::exception_ptr>
        slot;

    void fail(std::exception_ptr error) { slot.template emplace<2>(std::move(error)); }
    T take() {
        if (auto* error = std::get_if<2>(&slot)) std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(slot));
    }
    std::exception_ptr error() const {
        if (auto* error = std::get_if<2>(&slot)) return *error;
        return nullptr;
    }
};

struct PromiseBase {
    std::shared_ptr<TaskState> state;
    std::coroutine_handle<> continuation;  // the awaiting coroutine; none for the outermost

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            std::coroutine_handle<> next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T>
struct Promise : PromiseBase {
    Outcome<T> outcome;

    MainTask<T> get_return_object();
    void unhandled_exception() { outcome.fail(std::current_exception()); }
    template <class Value>
    void return_value(Value&& value) {
        outcome.slot.template emplace<1>(std::forward<Value>(value));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Outcome<void> outcome;

    MainTask<void> get_return_object();
    void unhandled_exception() { outcome.fail(std::current_exception()); }
    void return_void() { outcome.slot.emplace<1>(); }
};

// The state of one worker call: whichever of its end and a cancellation comes first delivers.
template <class R>
struct WorkerHop {
    std::mutex mutex;
    bool delivered = false;
    Outcome<R> outcome;

    // Records the outcome unless one was delivered already; true when this one counts.
    bool deliver(Outcome<R>&& value) {
        std::lock_guard lock(mutex);
        if (delivered) return false;
        delivered = true;
        outcome = std::move(value);
        return true;
    }
};

// Runs an awaited task inside the awaiting one, sharing its state.
template <class T>
struct ChildAwaiter {
    std::coroutine_handle<Promise<T>> child;

    bool await_ready() noexcept { return false; }
    template <class ParentPromise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent) {
        child.promise().state = parent.promise().state;
        child.promise().continuation = parent;
        return child;
    }
    T await_resume() { return child.promise().outcome.take(); }
};

// Hands the running task's stop token back without suspending.
struct StopTokenAwaiter {
    std::stop_token token = {};

    bool await_ready() { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> running) {
        token = running.promise().state->stop.get_token();
        return false;
    }
    std::stop_token await_resume() { return token; }
};

// How a worker call relates to its task: detached (a cancellation resumes the task at once, and
// nobody waits for the call), or joined (the task resumes only when the call returned, and a
// dropped task waits for it).
enum class WorkerEnding { detached, joined };

template <class Work, class R, bool takesContext, WorkerEnding ending>
struct WorkerAwaiter;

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

template <class T>
MainTask<T> task_detail::Promise<T>::get_return_object() {
    return MainTask<T>(MainTask<T>::Handle::from_promise(*this));
}
inline MainTask<void> task_detail::Promise<void>::get_return_object() {
    return MainTask<void>(MainTask<void>::Handle::from_promise(*this));
}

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
    explicit TaskHandle(task_detail::TaskAnchor* anchor) : anchor_(anchor) {}

    // Requests the task's stop: its worker calls see their token stop and the task resumes
    // with CancellationError. Nothing happens once the task has ended.
    void cancel() const {
        if (anchor_ && anchor_->live()) anchor_->cancel();
    }
    // True until the task has finished or was dropped.
    bool running() const { return anchor_ && anchor_->live(); }

  private:
    QPointer<task_detail::TaskAnchor> anchor_;
};

// Starts `task` for `owner` (which must live on the main thread): it runs at once up to its
// first suspension. `complete` gets its outcome on the main thread when it ends, unless the
// owner is gone by then.
template <class T>
TaskHandle startTask(QObject* owner, MainTask<T> task,
                     std::type_identity_t<std::function<void(TaskOutcome<T>)>> complete = {}) {
    auto handle = task.release();
    auto* anchor =
        new task_detail::TaskAnchor(owner, handle, [handle, complete = std::move(complete)] {
            if (complete) complete(TaskOutcome<T>(std::move(handle.promise().outcome)));
        });
    handle.promise().state = anchor->state();
    TaskHandle named(anchor);
    anchor->resume(handle);
    return named;
}

template <class Work, class R, bool takesContext, task_detail::WorkerEnding ending>
struct task_detail::WorkerAwaiter {
    Work work;
    std::shared_ptr<task_detail::WorkerHop<R>> hop = std::make_shared<task_detail::WorkerHop<R>>();
    std::shared_ptr<task_detail::TaskState> state = nullptr;
    std::optional<std::stop_callback<std::function<void()>>> onCancel = std::nullopt;
    // A joined worker: stopped (through the task's token, which the anchor stops before it drops
    // the task) and joined when the awaiting coroutine is destroyed.
    std::optional<std::jthread> joined = std::nullopt;

    bool await_ready() { return false; }

    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiting) {
        state = waiting.promise().state;
        if (!state) throw std::logic_error("A main-thread task was awaited without being started.");
        if (state->stop.stop_requested()) return false;  // await_resume reports it

        task_detail::TaskAnchor* anchor = state->anchor;
        std::shared_ptr<task_detail::Mailbox> mailbox = state->mailbox;
        auto resume = [anchor, waiting] { anchor->resume(waiting); };

        task_detail::workerStarted();
        std::jthread worker([work = std::move(work), hop = hop, mailbox, anchor, resume,
                             stop = state->stop.get_token()]() mutable {
            {
                // Everything the call holds ends in this scope, before the worker counts as
                // ended.
                auto call = std::move(work);
                auto hopBack = std::move(hop);
                auto post = std::move(mailbox);
                task_detail::Outcome<R> outcome;
                try {
                    if constexpr (takesContext) {
                        WorkerContext context(stop, post, anchor);
                        if constexpr (std::is_void_v<R>) {
                            call(context);
                            outcome.slot.template emplace<1>();
                        } else {
                            outcome.slot.template emplace<1>(call(context));
                        }
                    } else if constexpr (std::is_void_v<R>) {
                        call(stop);
                        outcome.slot.template emplace<1>();
                    } else {
                        outcome.slot.template emplace<1>(call(stop));
                    }
                } catch (...) {
                    outcome.fail(std::current_exception());
                }
                if (hopBack->deliver(std::move(outcome))) post->post(resume);
            }
            task_detail::workerEnded();
        });
        if constexpr (ending == task_detail::WorkerEnding::joined) {
            joined.emplace(std::move(worker));
            return true;
        } else {
            worker.detach();
        }

        // A cancellation resumes the task at once; the worker's late result is dropped.
        onCancel.emplace(state->stop.get_token(),
                         std::function<void()>([hop = hop, mailbox, resume] {
                             task_detail::Outcome<R> cancelled;
                             cancelled.fail(std::make_exception_ptr(CancellationError()));
                             if (hop->deliver(std::move(cancelled))) mailbox->post(resume);
                         }));
        return true;
    }

    R await_resume() {
        if constexpr (ending == task_detail::WorkerEnding::joined) {
            if (!joined) throw CancellationError();  // cancelled before the call started
            joined->join();                          // it has delivered, so this returns at once
        } else {
            onCancel.reset();
            if (state->stop.stop_requested()) throw CancellationError();
        }
        return hop->outcome.take();
    }
};

// Awaits `work` on a new worker thread. `work` takes the task's std::stop_token, or a
// WorkerContext when it also needs to ask the main thread something. `work` is copied to the
// worker.
//
// `work` must be a named variable: GCC 12 destroys a temporary of the awaited expression twice
// when the await ends in an exception (a cancellation does), so `co_await onWorker([..] {..})`
// does not compile. Write `auto lookUp = [..] {..}; co_await onWorker(lookUp);`.
namespace task_detail {
template <WorkerEnding ending, class Work>
auto workerAwaiter(Work& work) {
    using Call = std::remove_const_t<Work>;
    constexpr bool takesContext = std::is_invocable_v<Call&, const WorkerContext&>;
    using R = std::conditional_t<takesContext, std::invoke_result<Call&, const WorkerContext&>,
                                 std::invoke_result<Call&, std::stop_token>>::type;

    return WorkerAwaiter<Call, R, takesContext, ending>{Call(work)};
}
}  // namespace task_detail

template <class Work>
auto onWorker(Work& work) {
    return task_detail::workerAwaiter<task_detail::WorkerEnding::detached>(work);
}
template <class Work>
void onWorker(Work&& temporary) = delete;

// Awaits `work` on a new worker thread that the task waits for: a cancellation stops the
// task's token and nothing more, so the task resumes once `work` returned, with its value or
// its exception (CancellationError when it noticed the stop, as it should); a task dropped with
// its owner stops and joins the worker. Otherwise as onWorker().
template <class Work>
auto onJoinedWorker(Work& work) {
    return task_detail::workerAwaiter<task_detail::WorkerEnding::joined>(work);
}
template <class Work>
void onJoinedWorker(Work&& temporary) = delete;

// `co_await taskStopToken()` gives the running task's stop token without suspending.
inline task_detail::StopTokenAwaiter taskStopToken() {
    return {};
}

template <class R>
std::optional<R> WorkerContext::onMainThread(std::function<R()> question) const {
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any settled;
        bool done = false;
        std::optional<R> value;

        void settle(std::optional<R> answer) {
            {
                std::lock_guard lock(mutex);
                if (done) return;
                done = true;
                value = std::move(answer);
            }
            settled.notify_all();
        }
    };
    // Settles the answer empty when the posted call is dropped without running (its task's
    // anchor went away with the event still queued), so the worker never waits for ever.
    struct Unanswered {
        explicit Unanswered(std::shared_ptr<Answer> pending) : answer(std::move(pending)) {}
        Unanswered(const Unanswered&) = delete;
        Unanswered& operator=(const Unanswered&) = delete;
        ~Unanswered() { answer->settle(std::nullopt); }

        std::shared_ptr<Answer> answer;
    };

    auto answer = std::make_shared<Answer>();
    auto unanswered = std::make_shared<Unanswered>(answer);
    task_detail::TaskAnchor* anchor = anchor_;
    std::stop_token stop = stop_;
    mailbox_->post([anchor, stop, question = std::move(question), answer, unanswered] {
        if (stop.stop_requested() || !anchor->ownerPresent()) return;
        answer->settle(question());
    });
    unanswered.reset();

    std::unique_lock lock(answer->mutex);
    answer->settled.wait(lock, stop_, [&] { return answer->done; });
    if (!answer->done) return std::nullopt;
    return answer->value;
}

inline void WorkerContext::tell(std::function<void()> note) const {
    task_detail::TaskAnchor* anchor = anchor_;
    mailbox_->post([anchor, note = std::move(note)] {
        if (anchor->ownerPresent()) note();
    });
}

}  // namespace velto
