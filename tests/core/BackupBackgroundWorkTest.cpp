#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "core/BackgroundFileWork.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"

namespace velto {
namespace backup_background_work_test {

using namespace std::chrono_literals;

// Work that runs until its job is asked to stop, noticing it at its checkpoints.
int runUntilCancelled() {
    for (;;) {
        checkCancellation();
        std::this_thread::sleep_for(1ms);
    }
}

TEST(BackupBackgroundWorkTest, RunsOnAnotherThreadAndHandsBackTheValue) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id worker;
    int value = backgroundIO([&] {
        worker = std::this_thread::get_id();
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(worker, caller);

    bool ran = false;
    backgroundIO([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(BackupBackgroundWorkTest, TheOperationsErrorReachesTheCallerUnchanged) {
    EXPECT_THROW(backgroundIO([]() -> int { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
}

TEST(BackupBackgroundWorkTest, CancellingTheWaitingCallerCancelsTheJob) {
    std::stop_source caller;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(20ms);
        caller.request_stop();
    });
    EXPECT_THROW(backgroundIO(runUntilCancelled, caller.get_token()), CancellationError);
}

TEST(BackupBackgroundWorkTest, ACallerCancelledBeforehandCancelsTheJobAtOnce) {
    std::stop_source caller;
    caller.request_stop();
    EXPECT_THROW(backgroundIO(runUntilCancelled, caller.get_token()), CancellationError);
}

TEST(BackupBackgroundWorkTest, TheJobSeesOnlyItsOwnCancellation) {
    // The calling thread runs inside a cancelled scope; a job started with a fresh caller token
    // must not inherit it.
    std::stop_source outer;
    outer.request_stop();
    CancellationScope scope(outer.get_token());
    bool cancelledInJob = true;
    backgroundIO([&] { cancelledInJob = cancellationRequested(); }, std::stop_source().get_token());
    EXPECT_FALSE(cancelledInJob);
    // Outside any job nothing is ever cancelled.
    std::jthread plain([&] { cancelledInJob = cancellationRequested(); });
    plain.join();
    EXPECT_FALSE(cancelledInJob);
}

}  // namespace backup_background_work_test
}  // namespace velto
