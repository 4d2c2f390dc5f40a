#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velto {

// The one serial worker of all capture work in the process: stream control, encoding, the end
// of each recording and its reports. Tasks run one at a time in the order they were queued, so
// a stop can never overtake the start of the same recording, and no task of a recording runs
// while another of its tasks runs.
class CaptureQueue {
  public:
    // Started on first use. It is never destroyed: a quitting program has already waited for
    // its recording to finish (bounded), and joining a worker at exit could only add a hang.
    static CaptureQueue& shared();

    void async(std::function<void()> task);

    // Runs `task` on the worker and waits for its result (or its exception). Called on the
    // worker itself, it runs the task at once.
    template <class Task>
    std::invoke_result_t<Task> sync(Task task) {
        using Result = std::invoke_result_t<Task>;
        if (isCurrent()) return task();
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        async([packaged] { (*packaged)(); });
        return result.get();
    }

    // True on the worker's own thread.
    bool isCurrent() const;

  private:
    CaptureQueue();
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::deque<std::function<void()>> tasks_;
    std::jthread worker_;
};

}  // namespace velto
