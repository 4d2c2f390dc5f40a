/*
 * Sorts a failed import into lasting or passing by the type of its exception, and times the next
 * try from that verdict and the length of the previous wait.
 */
#include "Velto_Desktop/model/FeedRetry.h"

#include <algorithm>

#include "core/ContextRepositoryError.h"
#include "services/feed/FeedImportError.h"

namespace velto {

FeedFailure classifyFeedFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FeedImportError& refused) {
        return refused.mayStillArrive() ? FeedFailure::passing : FeedFailure::lasting;
    } catch (const ContextRepositoryError& refused) {
        // Other kinds leave the handler without returning and reach the passing result at the end,
        // as unknown exceptions do.
        if (refused.kind() == ContextRepositoryError::Kind::invalidState)
            return FeedFailure::lasting;
    } catch (...) {
    }
    return FeedFailure::passing;
}

bool exceedsLibrarySize(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContextRepositoryError& refused) {
        return refused == ContextRepositoryError::invalidState("library size limit exceeded");
    } catch (...) {
        return false;
    }
}

void FeedRetrySchedule::failed(FeedFailure failure, bool again, Instant now) {
    lasting_ = failure == FeedFailure::lasting;
    // Repeated failures wait 10, 20, 40, 80, 160 and then 300 s, as 320 is capped; a zero wait, as
    // after reset(), starts at 10.
    waitSeconds_ = again && waitSeconds_ > 0 ? std::min(waitSeconds_ * 2, kLongestWaitSeconds)
                                             : kFirstWaitSeconds;
    failedAt_ = now;
}

bool FeedRetrySchedule::due(Instant now) const {
    if (lasting_) return false;
    if (now < failedAt_) return true;
    return now.secondsSinceReferenceDate - failedAt_.secondsSinceReferenceDate >= waitSeconds_;
}

}  // namespace velto
