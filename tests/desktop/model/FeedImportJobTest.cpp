// A feed import as the app's worker runs it: the transcripts it keeps for the poll's next try,
// and how its progress reaches the main thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <vector>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/FeedImportJob.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ReadOnlyFolder.h"

namespace velto {
namespace feed_import_job_test {

using testing::FeedFixture;
using testing::TemporaryLibrary;

// A library with its background worker, as the app has them.
struct WorkerLibrary {
    WorkerLibrary() { library.repository(); }  // the library folder exists from the start

    // Runs `job` on the worker and waits for its end.
    void run(const BackgroundLibrary::Job& job) {
        bool ended = false;
        worker.run(job, [&](std::exception_ptr, std::optional<ContextRepository::HeldDocument>) {
            ended = true;
        });
        ASSERT_TRUE(testing::pumpUntil([&] { return ended; }, std::chrono::minutes(5)));
    }

    FeedImportOutcome importFeed(const FeedImportJob& job) {
        FeedImportOutcome outcome;
        run([&](ContextRepository& repository, const WorkerContext& context) {
            outcome = importFeedOnWorker(repository, context, job);
        });
        return outcome;
    }

    TemporaryLibrary library;
    BackgroundLibrary worker{library.root(),
                             [this] { return library.repository().heldDocument(); }};
};

// Each failed attempt of the poll stores the generation's transcripts again (finding them
// stored); what it keeps for the next try stays one generation's, however often it fails.
TEST(FeedImportJobTest, AttemptsThatFailForNowKeepOneCopyOfTheGenerationsTranscripts) {
    WorkerLibrary app;
    FeedFixture feed("generation-1");
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a", testing::feedCues(5));
    const std::filesystem::path folder = app.library.folder() / "Feed";
    feed.write(folder);

    FeedImportJob job{.folder = folder,
                      .clock = [] { return testing::kFeedExportedAt; },
                      .automatic = true,
                      .retained = {},
                      .progress = {}};
    {
        // The library cannot be saved now: each attempt fails after storing the transcripts.
        testing::ReadOnlyFolder readOnly(app.library.root());
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            FeedImportOutcome outcome = app.importFeed(job);
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.retained.size(), feed.payloadFiles.size());
            job.retained = std::move(outcome.retained);
        }
    }

    FeedImportOutcome outcome = app.importFeed(job);
    EXPECT_FALSE(outcome.failure);
    EXPECT_TRUE(outcome.retained.empty());
}

// The worker reports as fast as it goes, and the main thread shows a report within a step at
// most every 100 ms; still it shows the newest one when the worker then spends a long time on
// one step (a large transcript being stored) without reporting again.
TEST(FeedImportJobTest, TheNewestProgressIsShownWhileTheWorkerSaysNothingMore) {
    WorkerLibrary app;
    using Step = FeedImportProgress::Step;
    const FeedImportProgress first{Step::storing, 1'000'000, 125'000'000};
    const FeedImportProgress newest{Step::storing, 76'000'000, 125'000'000};
    std::vector<FeedImportProgress> shown;
    std::promise<void> firstShown;
    FeedProgressRelay relay([&](const FeedImportProgress& progress) {
        if (progress == first && std::find(shown.begin(), shown.end(), first) == shown.end())
            firstShown.set_value();
        shown.push_back(progress);
    });
    const FeedProgressRelay::Reporter report = relay.begin();

    std::shared_future<void> firstSeen = firstShown.get_future().share();
    std::promise<void> longStore;
    std::shared_future<void> stored = longStore.get_future().share();
    bool ended = false;
    app.worker.run(
        [&, firstSeen, stored](ContextRepository&, const WorkerContext& worker) {
            report(worker, first);
            firstSeen.wait();
            report(worker, newest);  // right after the first was shown
            stored.wait();
        },
        [&](std::exception_ptr, std::optional<ContextRepository::HeldDocument>) { ended = true; });

    EXPECT_TRUE(testing::pumpUntil([&] { return !shown.empty() && shown.back() == newest; },
                                   std::chrono::seconds(30)));
    longStore.set_value();
    ASSERT_TRUE(testing::pumpUntil([&] { return ended; }, std::chrono::minutes(5)));
    EXPECT_EQ(shown, (std::vector<FeedImportProgress>{first, newest}));
    relay.end();
}

}  // namespace feed_import_job_test
}  // namespace velto
