#include "Velto_Desktop/model/FeedImportJob.h"

#include <chrono>

#include "Velto_Desktop/model/FeedRetry.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "platform/Error.h"

namespace velto {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Passes progress on to the main thread: a new step at once, and within a step at most every
// 100 ms, so thousands of small transcripts do not flood the event loop.
class ProgressRelay {
  public:
    ProgressRelay(const WorkerContext& worker,
                  std::function<void(const FeedImportProgress&)> progress)
        : worker_(worker), progress_(std::move(progress)) {}

    void operator()(const FeedImportProgress& progress) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (last_ && last_->step == progress.step && now - lastSent_ < kProgressInterval) return;
        last_ = progress;
        lastSent_ = now;
        worker_.tell([relay = progress_, progress] { relay(progress); });
    }

  private:
    const WorkerContext& worker_;
    std::function<void(const FeedImportProgress&)> progress_;
    std::optional<FeedImportProgress> last_;
    std::chrono::steady_clock::time_point lastSent_;
};

bool stopped(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

FeedImportOutcome importFeedOnWorker(ContextRepository& repository, const WorkerContext& worker,
                                     const FeedImportJob& job) {
    FeedImportOutcome outcome;
    FeedImporter importer(repository, job.clock);
    ProgressRelay relay(worker, job.progress);
    importer.onProgress([&relay](const FeedImportProgress& progress) { relay(progress); });
    try {
        outcome.result = importer.importGeneration(job.folder);
    } catch (...) {
        outcome.failure = std::current_exception();
    }

    std::vector<PayloadReference> stored = importer.storedPayloads();
    if (job.automatic) stored.insert(stored.end(), job.retained.begin(), job.retained.end());
    // A stopped import (the app quits) is never tried by this poll again.
    const bool keepForRetry = outcome.failure && job.automatic && !stopped(outcome.failure) &&
                              classifyFeedFailure(outcome.failure) == FeedFailure::passing;
    if (keepForRetry) {
        outcome.retained = std::move(stored);
        return outcome;
    }
    try {
        repository.removeUnreferencedPayloads(stored);
    } catch (...) {
        // The library could not be locked to check them now: a later import's end tries again.
        if (job.automatic) outcome.retained = std::move(stored);
    }
    return outcome;
}

}  // namespace velto
