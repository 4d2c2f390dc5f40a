#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/FeedImportJob.h"
#include "Velto_Desktop/model/FeedRetry.h"
#include "platform/Instant.h"
#include "services/feed/FeedImporter.h"

namespace velto {

class WorkspaceModel;

// The lecture feed: the poll's import of the library's own Feed folder when its index is new
// or due again, the student's import of a folder, and the purge of disposable transcript
// caches, which changes what the poll may import next. The workspace model owns one.
//
// The feed index is remembered by its bytes. A poll imports only an index it has not imported
// and that no purge suspended. A failing index is reported only when the index or the failure
// changed, so a feed that is still arriving does not nag, and tried again only when its failure
// may pass, after a growing wait (FeedRetry.h).
//
// Main thread only, like its owner. An import runs on the background library's worker
// (BackgroundLibrary.h), one at a time; its progress and its end come back to the main thread,
// where the library as the import left it is published. Publishes through the workspace
// model's changed(): Field::feedImportProgress, only when it changed. The poll's failures are
// the notice (once per index and failure), the student's the alert.
class LectureFeed {
  public:
    explicit LectureFeed(WorkspaceModel& model);
    ~LectureFeed();

    // Imports the generation in `folder` on the worker; the notice tells the counts, the alert
    // a failure. While an import runs, the notice says to try again later.
    void importFeed(const std::filesystem::path& folder);
    // Asks before it drops the transcript revisions no citation pins; the alert tells a
    // failure.
    void confirmUnpinnedCacheCleanup();

    // An import runs or waits its turn, and how far it has come; none while none runs.
    bool importRunning() const { return importRunning_; }
    const std::optional<FeedImportProgress>& progress() const { return progress_; }
    void setProgress(std::optional<FeedImportProgress> progress);

    // The clock the imports read (the system's by default), once right before their library
    // transaction, on the worker's thread. Tests set one to act at that moment.
    void setImportClock(std::function<Instant()> clock) { importClock_ = std::move(clock); }
    // The clock of the poll's waits before it tries a failed index again (the system's by
    // default).
    void setRetryClock(std::function<Instant()> clock) { retryClock_ = std::move(clock); }

    // The poll's step: imports the library's feed when its index is new or due again.
    void importChanged();
    // The library was replaced (a restore): what the poll imported or tried says nothing of it.
    void forgetImports();
    // The worker went with the library it served: the import there ends unheard.
    void forgetRunningImport();

  private:
    struct Request;
    static std::optional<std::string> readFeedIndexHint(const std::filesystem::path& index);
    void start(Request request);
    void finish(const Request& request, FeedImportOutcome outcome);
    void finishAutomatic(const std::optional<std::string>& index, const FeedImportOutcome& outcome);
    void clearFailureNotice();
    void purgeUnpinnedTranscriptCaches();

    WorkspaceModel& model_;
    // Bytes of Feed/index.json as last imported, last attempted and suspended, and the last
    // automatic import's failure, with when the poll may try that index again.
    std::optional<std::string> lastImportedIndex_;
    std::optional<std::string> lastAttemptedIndex_;
    std::optional<std::string> lastError_;
    std::optional<std::string> automaticSuspendedIndex_;
    FeedRetrySchedule retry_;
    // Transcripts the poll's failed attempts wrote, kept for its next try (FeedImportJob.h).
    std::vector<TentativePayload> retainedPayloads_;
    bool importRunning_ = false;
    std::optional<FeedImportProgress> progress_;  // published
    FeedProgressRelay progressRelay_;
    std::function<Instant()> importClock_ = &Instant::now;
    std::function<Instant()> retryClock_ = &Instant::now;
};

}  // namespace velto
