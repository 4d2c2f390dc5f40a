// When the poll may try again a feed index whose automatic import failed: the wait stops
// growing at five minutes, and a clock set back before the failure holds nothing up, while a
// lasting failure stays refused whatever the clock says. The doubling from 10 s through the
// poll itself is in WorkspacePollTest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velto_Desktop/model/FeedRetry.h"
#include "platform/Instant.h"

namespace velto {
namespace feed_retry_test {

const Instant kFailedAt{800'000'000};

Instant secondsAfter(Instant moment, double seconds) {
    return Instant{moment.secondsSinceReferenceDate + seconds};
}

// Whether the index is due exactly `wait` seconds after its failure, and not half a second
// before.
void expectWait(const FeedRetrySchedule& schedule, Instant failedAt, double wait) {
    EXPECT_FALSE(schedule.due(secondsAfter(failedAt, wait - 0.5)));
    EXPECT_TRUE(schedule.due(secondsAfter(failedAt, wait)));
}

// A feed that keeps failing for a passing reason is tried at most every five minutes, however
// often it failed; a new index starts again from the first wait.
TEST(FeedRetryScheduleTest, TheWaitOfTheSameIndexStopsGrowingAtFiveMinutes) {
    const std::vector<double> waits = {10, 20, 40, 80, 160, 300, 300, 300};
    FeedRetrySchedule schedule;
    Instant now = kFailedAt;
    for (std::size_t failure = 0; failure < waits.size(); ++failure) {
        SCOPED_TRACE("failure " + std::to_string(failure + 1));
        schedule.failed(FeedFailure::passing, failure > 0, now);
        expectWait(schedule, now, waits[failure]);
        now = secondsAfter(now, waits[failure]);
    }

    schedule.failed(FeedFailure::passing, false, now);
    expectWait(schedule, now, 10);
}

// The failure's time is a wall-clock reading; a clock set back to before it (by a second or by a
// day) would otherwise make the next try wait that much longer.
TEST(FeedRetryScheduleTest, AClockSetBackBeforeTheFailureIsDueUnlessTheFailureLasts) {
    struct Case {
        std::string what;
        FeedFailure failure;
        int failuresBefore;  // earlier failures of the same index
        double secondsSetBack;
        bool due;
    };
    const std::vector<Case> cases = {
        {"set back a second", FeedFailure::passing, 0, 1, true},
        {"set back a day, after the longest wait", FeedFailure::passing, 6, 86'400, true},
        {"not set back: the wait still holds", FeedFailure::passing, 0, 0, false},
        {"a lasting failure, set back a day", FeedFailure::lasting, 0, 86'400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedRetrySchedule schedule;
        for (int before = 0; before < c.failuresBefore; ++before)
            schedule.failed(FeedFailure::passing, before > 0, kFailedAt);
        schedule.failed(c.failure, c.failuresBefore > 0, kFailedAt);
        EXPECT_EQ(schedule.due(secondsAfter(kFailedAt, -c.secondsSetBack)), c.due);
    }
}

}  // namespace feed_retry_test
}  // namespace velto
