#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "services/feed/FeedImporter.h"

namespace velto {

class WorkerContext;

// One lecture feed import as a worker of the background library runs it (BackgroundLibrary).
struct FeedImportJob {
    std::filesystem::path folder;
    FeedImporter::Clock clock;
    // The poll's import, which may be tried again after a passing failure; not a chosen folder.
    bool automatic = false;
    // Transcripts earlier failed attempts of the poll stored and kept for a retry.
    std::vector<PayloadReference> retained;
    // Main thread: how far the import has come, at most every 100 ms and at each new step.
    std::function<void(const FeedImportProgress&)> progress;
};

// How it ended.
struct FeedImportOutcome {
    std::optional<FeedImportResult> result;
    std::exception_ptr failure;  // null after a success
    // Transcripts stored and kept for the poll's next try of a generation that failed for now.
    std::vector<PayloadReference> retained;
};

// Imports the generation and leaves no stored transcript behind that nothing will use: after a
// success, a lasting failure (FeedRetry.h) or any failure of a manual import, the transcripts
// this attempt and the retained ones stored are removed unless the library refers to them (a
// success refers to the ones it imported); after a passing failure of the poll's import they are
// kept for its next try, which stores nothing twice. Never throws.
FeedImportOutcome importFeedOnWorker(ContextRepository& repository, const WorkerContext& worker,
                                     const FeedImportJob& job);

}  // namespace velto
