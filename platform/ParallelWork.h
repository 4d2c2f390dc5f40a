#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace velto {

// The processors this process may run on: its affinity (a `taskset`, a container's cpuset)
// where the system says, else the machine's count. Threads beyond it only wait their turn.
inline unsigned usableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1u, unsigned(CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(i) for every i in [0, count) on up to `mostThreads` threads (the caller's among
// them, and never more than this process's processors or the items), each taking the next
// index as it finishes one, so items of uneven cost share out evenly. The caller decides how
// many threads the work is worth: starting one costs more than a little work saves. work(i)
// must be safe to run beside work(j) for any other j. The first exception thrown by any
// work(i) is passed on once every thread has stopped taking items; the items other threads
// already began still finish.
template <class Work>
void runInParallel(std::size_t count, std::size_t mostThreads, Work&& work) {
    const unsigned threads =
        unsigned(std::min<std::size_t>({count, mostThreads, std::size_t(usableProcessors())}));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failures(threads);
    const auto takeItems = [&](unsigned thread) {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++) work(i);
        } catch (...) {
            failures[thread] = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned thread = 1; thread < threads; ++thread)
            helpers.emplace_back(takeItems, thread);
        takeItems(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace velto
