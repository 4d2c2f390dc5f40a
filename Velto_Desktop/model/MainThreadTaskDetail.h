#pragma once

// How main-thread tasks work inside: the state a started task shares, its anchor on the main
// thread, the coroutines' promises, the awaiters of a child task, a worker call and the stop
// token, and the definitions of what MainThreadTask.h declares. Only MainThreadTask.h includes
// this file, at its end; include that one.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/Error.h"

namespace velto {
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

// Awaits one worker call: starts it on its own thread and resumes the task with its outcome.
template <class Work, class R, bool takesContext, WorkerEnding ending>
struct WorkerAwaiter {
    Work work;
    std::shared_ptr<WorkerHop<R>> hop = std::make_shared<WorkerHop<R>>();
    std::shared_ptr<TaskState> state = nullptr;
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

        TaskAnchor* anchor = state->anchor;
        std::shared_ptr<Mailbox> mailbox = state->mailbox;
        auto resume = [anchor, waiting] { anchor->resume(waiting); };

        workerStarted();
        std::jthread worker([work = std::move(work), hop = hop, mailbox, anchor, resume,
                             stop = state->stop.get_token()]() mutable {
            {
                // Everything the call holds ends in this scope, before the worker counts as
                // ended.
                auto call = std::move(work);
                auto hopBack = std::move(hop);
                auto post = std::move(mailbox);
                Outcome<R> outcome;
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
                // The worker lets go of the hop before the task may resume, so the main thread
                // holds the outcome last and destroys it there: a failure's exception is read
                // on the main thread, and its reference count lives inside the C++ runtime,
                // where a thread checker cannot see it order the two threads.
                const bool counts = hopBack->deliver(std::move(outcome));
                hopBack.reset();
                if (counts) post->post(resume);
            }
            workerEnded();
        });
        if constexpr (ending == WorkerEnding::joined) {
            joined.emplace(std::move(worker));
            return true;
        } else {
            worker.detach();
        }

        // A cancellation resumes the task at once; the worker's late result is dropped.
        onCancel.emplace(state->stop.get_token(),
                         std::function<void()>([hop = hop, mailbox, resume] {
                             Outcome<R> cancelled;
                             cancelled.fail(std::make_exception_ptr(CancellationError()));
                             if (hop->deliver(std::move(cancelled))) mailbox->post(resume);
                         }));
        return true;
    }

    R await_resume() {
        if constexpr (ending == WorkerEnding::joined) {
            if (!joined) throw CancellationError();  // cancelled before the call started
            joined->join();                          // it has delivered, so this returns at once
        } else {
            onCancel.reset();
            if (state->stop.stop_requested()) throw CancellationError();
        }
        return hop->outcome.take();
    }
};

// `work` is copied for the worker; see onWorker() for why it is never a temporary.
template <WorkerEnding ending, class Work>
auto workerAwaiter(Work& work) {
    using Call = std::remove_const_t<Work>;
    constexpr bool takesContext = std::is_invocable_v<Call&, const WorkerContext&>;
    using R = std::conditional_t<takesContext, std::invoke_result<Call&, const WorkerContext&>,
                                 std::invoke_result<Call&, std::stop_token>>::type;

    return WorkerAwaiter<Call, R, takesContext, ending>{Call(work)};
}

}  // namespace task_detail

template <class T>
MainTask<T> task_detail::Promise<T>::get_return_object() {
    return MainTask<T>(MainTask<T>::Handle::from_promise(*this));
}
inline MainTask<void> task_detail::Promise<void>::get_return_object() {
    return MainTask<void>(MainTask<void>::Handle::from_promise(*this));
}

inline TaskHandle::TaskHandle(task_detail::TaskAnchor* anchor) : anchor_(anchor) {}

inline void TaskHandle::cancel() const {
    if (anchor_ && anchor_->live()) anchor_->cancel();
}

inline bool TaskHandle::running() const {
    return anchor_ && anchor_->live();
}

template <class T>
TaskHandle startTask(QObject* owner, MainTask<T> task,
                     std::type_identity_t<std::function<void(TaskOutcome<T>)>> complete) {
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

template <class Work>
auto onWorker(Work& work) {
    return task_detail::workerAwaiter<task_detail::WorkerEnding::detached>(work);
}

template <class Work>
auto onJoinedWorker(Work& work) {
    return task_detail::workerAwaiter<task_detail::WorkerEnding::joined>(work);
}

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
