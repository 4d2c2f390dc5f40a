// The watch that ends a recording whose microphone stopped delivering: it calls once when no
// samples came for its limit, never while they come, and never once it was stopped. The limits
// are far apart from the test's own pauses, so a loaded machine does not change the outcome.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/SampleStallWatch.h"

namespace velto {
namespace sample_stall_watch_test {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SampleStallWatchTest, ItCallsOnceWhenNoSamplesCome) {
    std::atomic<int> calls = 0;
    SampleStallWatch watch(50ms, [&] { ++calls; });
    watch.start();
    ASSERT_TRUE(waitFor([&] { return calls > 0; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 1) << "once, not again at every limit";
}

TEST(SampleStallWatchTest, SamplesKeepItQuietAndAStoppedWatchNeverCalls) {
    std::atomic<int> calls = 0;
    SampleStallWatch watch(1s, [&] { ++calls; });
    watch.start();
    // Fed from another thread, as the sound server feeds it, every 10 ms for three times the
    // limit: only the samples keep the watch from calling.
    std::thread([&] {
        for (int i = 0; i < 300; ++i) {
            watch.fed();
            std::this_thread::sleep_for(10ms);
        }
    }).join();
    EXPECT_EQ(calls, 0) << "called while samples came";
    watch.stop();
    const int atStop = calls;
    std::this_thread::sleep_for(2s);  // twice the limit from the last samples
    EXPECT_EQ(calls, atStop) << "called once stopped";
}

}  // namespace sample_stall_watch_test
}  // namespace velto
