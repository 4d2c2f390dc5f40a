/*
 * Lets one thread take tasks from a mutex-guarded deque and sleep while it is empty, so whatever
 * other threads queue runs there in order.
 */
#include "capture/CaptureQueue.h"

namespace velto {

CaptureQueue& CaptureQueue::shared() {
    static CaptureQueue* queue = new CaptureQueue();
    return *queue;
}

CaptureQueue::CaptureQueue() : worker_([this](std::stop_token stop) { run(stop); }) {}

void CaptureQueue::async(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

bool CaptureQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void CaptureQueue::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(mutex_);
            if (!queued_.wait(guard, stop, [&] { return !tasks_.empty(); })) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so a task may itself queue further tasks without
        // deadlocking.
        task();
    }
}

}  // namespace velto
