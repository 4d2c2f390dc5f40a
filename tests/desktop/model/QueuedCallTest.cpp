#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "capture/QueuedCall.h"
#include "tests/support/QtEventLoop.h"

// Calls queued from worker threads to the main thread (capture/QueuedCall.h). Under
// scripts/sanitize thread these also show that what a worker wrote before its post reaches the
// main thread with no report: the worker is joined only after the main thread used it.

namespace velto {
namespace queued_call_test {

using testing::processEventsUntil;

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(QueuedCallTest, AWorkersCallRunsOnTheReceiversThreadWithWhatTheWorkerWrote) {
    testing::coreApplication();
    QObject receiver;
    int sum = 0;
    bool ranOnMainThread = false;
    std::thread worker([&receiver, &sum, &ranOnMainThread] {
        auto numbers = std::make_shared<std::vector<int>>(1000);
        std::iota(numbers->begin(), numbers->end(), 1);
        EXPECT_TRUE(postQueued(&receiver, [numbers, &sum, &ranOnMainThread] {
            ranOnMainThread = onMainThread();
            sum = std::accumulate(numbers->begin(), numbers->end(), 0);
        }));
    });
    ASSERT_TRUE(processEventsUntil([&] { return sum != 0; }));
    worker.join();
    EXPECT_EQ(sum, 500500);
    EXPECT_TRUE(ranOnMainThread);
}

TEST(QueuedCallTest, CallsFromSeveralWorkersEachRunOnce) {
    testing::coreApplication();
    QObject receiver;
    constexpr int kWorkers = 4;
    constexpr int kCallsEach = 50;
    std::vector<int> counts(kWorkers, 0);
    int total = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&receiver, &counts, &total, w] {
            for (int i = 0; i < kCallsEach; ++i) {
                auto label = std::make_shared<std::vector<int>>(16, w);
                postQueued(&receiver, [label, &counts, &total] {
                    ++counts[std::size_t(label->front())];
                    ++total;
                });
            }
        });
    }
    ASSERT_TRUE(processEventsUntil([&] { return total == kWorkers * kCallsEach; }));
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(counts, std::vector<int>(kWorkers, kCallsEach));
}

TEST(QueuedCallTest, ACallForAReceiverDestroyedFirstNeverRunsAndLetsGoOfItsCaptures) {
    testing::coreApplication();
    auto receiver = std::make_unique<QObject>();
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watched = held;
    bool ran = false;
    std::thread worker([&receiver, held = std::move(held), &ran]() mutable {
        postQueued(receiver.get(), [held = std::move(held), &ran] { ran = *held == 7; });
    });
    worker.join();
    receiver.reset();  // the queued call goes with its receiver, on the main thread
    testing::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watched.expired());
}

}  // namespace queued_call_test
}  // namespace velto
