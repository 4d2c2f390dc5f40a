/*
 * Keeps a started task's coroutine on the main thread and resumes it when a worker posts back
 * through the mailbox. After each resumption the task is settled: a finished one runs its
 * completion, and a finished or ownerless one closes its mailbox and is destroyed. Separately, a
 * process-wide count of workers lets the end of main wait for them.
 */
#include "Velto_Desktop/model/MainThreadTask.h"

#include <stdexcept>

#include "capture/QueuedCall.h"
#include "platform/Error.h"

namespace velto::task_detail {

// The lock is held while queuing, so close() cannot return while a post still uses the receiver.
bool Mailbox::post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (!receiver_) return false;
    postQueued(receiver_, std::move(call));
    return true;
}

void Mailbox::open(QObject* receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
}

void Mailbox::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

TaskAnchor::TaskAnchor(QObject* owner, std::coroutine_handle<> root, std::function<void()> complete)
    : owner_(owner), root_(root), complete_(std::move(complete)) {
    if (!owner) {
        // A throwing constructor skips the destructor, so the coroutine startTask() released is
        // freed here.
        root.destroy();
        throw std::invalid_argument("A main-thread task needs an owner.");
    }
    state_->anchor = this;
    state_->mailbox->open(this);
    connect(owner, &QObject::destroyed, this, [this] { ownerDestroyed(); });
}

TaskAnchor::~TaskAnchor() {
    if (!ended_) {
        ended_ = true;
        // Closed before the stop, because stop callbacks run inside request_stop() and would
        // otherwise queue a resumption.
        state_->mailbox->close();
        state_->stop.request_stop();
        if (root_) std::exchange(root_, {}).destroy();
    }
}

void TaskAnchor::resume(std::coroutine_handle<> waiting) {
    if (ended_) return;
    if (running_) {
        // Only a nested event loop inside the task's own code gets here; resume it later.
        QMetaObject::invokeMethod(
            this, [this, waiting] { resume(waiting); }, Qt::QueuedConnection);
        return;
    }
    if (!owner_) {
        end();
        return;
    }
    running_ = true;
    waiting.resume();
    running_ = false;
    settle();
}

void TaskAnchor::ownerDestroyed() {
    state_->stop.request_stop();
    // A task that destroyed its own owner is dropped as soon as it suspends.
    if (!running_) end();
}

void TaskAnchor::settle() {
    if (ended_) return;
    if (root_.done()) {
        // Runs before end(), since the completion moves the outcome out of the coroutine frame
        // that end() destroys.
        if (owner_) complete_();
        end();
    } else if (!owner_) {
        end();
    }
}

void TaskAnchor::end() {
    ended_ = true;
    state_->mailbox->close();
    complete_ = nullptr;
    if (root_) std::exchange(root_, {}).destroy();
    // Deferred, because end() can run inside the anchor's own queued call.
    deleteLater();
}

}  // namespace velto::task_detail

namespace velto {

namespace {

struct LiveWorkers {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: a worker may end after the static destructors of the process have run.
LiveWorkers& liveWorkers() {
    static auto* workers = new LiveWorkers;
    return *workers;
}

}  // namespace

void task_detail::workerStarted() {
    LiveWorkers& workers = liveWorkers();
    std::lock_guard lock(workers.mutex);
    ++workers.count;
}

void task_detail::workerEnded() {
    LiveWorkers& workers = liveWorkers();
    std::lock_guard lock(workers.mutex);
    if (--workers.count == 0) workers.ended.notify_all();
}

bool waitForWorkers(std::chrono::milliseconds limit) {
    LiveWorkers& workers = liveWorkers();
    std::unique_lock lock(workers.mutex);
    // Returns at once when the count is already zero, and false if workers remain at the limit.
    return workers.ended.wait_for(lock, limit, [&] { return workers.count == 0; });
}

std::optional<std::string> shownFailure(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (...) {
        return userSentence(std::current_exception());
    }
}

}  // namespace velto
