#pragma once

#include <exception>

#include "platform/Instant.h"

namespace velto {

// Whether a failed lecture feed import can succeed on another try of the same generation.
enum class FeedFailure {
    // It will not change without a new index: the importer refused what the index says or a
    // transcript whose bytes are the ones the index names (invalid, of another schema, producer
    // or an older export), or the library refused the document it would make (the 64 MiB
    // library size limit, a rule of the library).
    lasting,
    // It may pass: the feed still arriving or changing (a missing or unreadable file, a
    // transcript that does not match its index entry yet), the library's lock, folder or store
    // failing for now.
    passing,
};

FeedFailure classifyFeedFailure(const std::exception_ptr& failure);

// The library could not hold the document the generation would make.
bool exceedsLibrarySize(const std::exception_ptr& failure);

// When the poll may try again the feed index whose automatic import failed last: never after a
// lasting failure (until the index changes, the failure memory is reset, or the app starts
// again); after a passing one, once a wait has passed that starts at 10 s and doubles with each
// further failure of the same index, up to 5 minutes.
class FeedRetrySchedule {
  public:
    static constexpr double kFirstWaitSeconds = 10;
    static constexpr double kLongestWaitSeconds = 300;

    // A failure at `now`; `again` when the index failed before (the wait grows).
    void failed(FeedFailure failure, bool again, Instant now);
    // The index that failed may be tried at `now`. A clock set back before the failure counts
    // as due, so a wrong clock delays nothing for long.
    bool due(Instant now) const;
    // No failure is remembered (an import succeeded, or what was attempted was forgotten).
    void reset() { *this = FeedRetrySchedule(); }

  private:
    bool lasting_ = false;
    double waitSeconds_ = 0;
    Instant failedAt_;
};

}  // namespace velto
