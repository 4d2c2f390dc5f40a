#pragma once

#include <QTimer>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "services/feed/FeedImporter.h"

namespace velto {

class WorkerContext;

// Passes a running import's progress from its worker to the main thread, where `show` gets it.
// The worker reports as often as it likes; the main thread shows each step's newest report, a
// new step at once (after the last report of the step before) and within a step at most every
// 100 ms, so thousands of small transcripts do not flood the event loop, and a long pause after
// a report (a large transcript being stored) never hides it. At most one telling of the worker's
// waits in the main thread's queue per step. Main thread only, apart from the reporter begin()
// returns.
class FeedProgressRelay {
  public:
    using Show = std::function<void(const FeedImportProgress&)>;
    // Worker thread: passes one report on, telling the main thread through the worker's task.
    using Reporter = std::function<void(const WorkerContext&, const FeedImportProgress&)>;

    explicit FeedProgressRelay(Show show);
    ~FeedProgressRelay();
    FeedProgressRelay(const FeedProgressRelay&) = delete;
    FeedProgressRelay& operator=(const FeedProgressRelay&) = delete;

    // An import begins; its worker reports through the returned reporter.
    Reporter begin();
    // The import ended or went unheard: nothing more it reported is shown.
    void end();

  private:
    struct Slot;
    // Shows what is pending, holding the newest report back while a report of its step was
    // shown less than 100 ms ago, unless it is `due`.
    void showPending(bool due);

    Show show_;
    std::shared_ptr<Slot> slot_;  // the running import's
    std::optional<FeedImportProgress> shown_;
    std::chrono::steady_clock::time_point shownAt_;
    QTimer due_;  // a report held back until 100 ms after the last one shown
};

// One lecture feed import as a worker of the background library runs it (BackgroundLibrary).
struct FeedImportJob {
    std::filesystem::path folder;
    FeedImporter::Clock clock;
    // The poll's import, which may be tried again after a passing failure; not a chosen folder.
    bool automatic = false;
    // Transcripts earlier failed attempts of the poll wrote and kept for a retry.
    std::vector<TentativePayload> retained;
    // How far the import has come (FeedProgressRelay).
    FeedProgressRelay::Reporter progress;
};

// How it ended.
struct FeedImportOutcome {
    std::optional<FeedImportResult> result;
    std::exception_ptr failure;  // null after a success
    // Transcripts written and kept for the poll's next try of a generation that failed for now:
    // one per digest, those the import wrote and no one stored again since.
    std::vector<TentativePayload> retained;
};

// Imports the generation and leaves no stored transcript behind that nothing will use: after a
// success, a lasting failure (FeedRetry.h) or any failure of a manual import, the transcripts
// this attempt and the retained ones wrote are removed unless the library refers to them (a
// success refers to the ones it imported) or another writer stored them since (which may be
// about to commit them); after a passing failure of the poll's import they are kept for its
// next try, which writes nothing twice. Never throws.
FeedImportOutcome importFeedOnWorker(ContextRepository& repository, const WorkerContext& worker,
                                     const FeedImportJob& job);

}  // namespace velto
