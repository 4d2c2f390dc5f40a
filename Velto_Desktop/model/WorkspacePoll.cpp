// The poll that lets the app notice what others changed in its library (the agent bridge, the
// outside synchronisation that delivers lecture feeds), the manual feed import, and the purge of
// disposable transcript caches, which changes what the poll may import next.
//
// The feed index is remembered by its bytes. A poll imports only an index it has not imported
// and that no purge suspended. A failing index is reported only when the index or the failure
// changed, so a feed that is still arriving does not nag, and tried again only when its failure
// may pass, after a growing wait (FeedRetry.h): a generation the library cannot hold is not
// read, stored and refused again every five seconds. Imports run on the background library's
// worker (BackgroundLibrary.h), one at a time; the transcripts a given-up attempt stored are
// removed there (FeedImportJob.h).

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/FeedImportJob.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "platform/Files.h"
#include "services/feed/FeedFormat.h"
#include "services/feed/FeedImporter.h"

namespace velto {

namespace {

// The largest index the importer accepts; a larger file is no generation to import.
constexpr std::size_t kMaximumFeedIndexBytes = 8'388'608;

const std::string kFeedFailureNotice =
    "The latest lecture feed is incomplete or invalid. The previous verified generation remains "
    "available. ";
const std::string kFeedTooLarge =
    "The newest lecture feed generation is too large to add to this library. The previous "
    "verified generation remains available.";
const std::string kImportRunning =
    "A lecture feed generation is being imported. Try again once it has finished.";
const std::string kPurgeNotice =
    "Disposable transcript caches cleared. Authored context and pinned citations remain. A later "
    "feed import can restore available current content.";

// The path with "." and ".." resolved and without a trailing separator; links are not
// followed, so only the same spelling of the library's own feed folder counts as it.
std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// What the student reads of a failed import: the size limit in words of the feed, every other
// failure in its own sentence (after `prefix`, for the poll's notice).
std::string feedFailureSentence(const std::exception_ptr& failure, const std::string& prefix) {
    if (exceedsLibrarySize(failure)) return kFeedTooLarge;
    return prefix + shownFailure(failure).value_or("");
}

std::string importNotice(const FeedImportResult& result) {
    if (result.isDuplicate) return "This generation is already imported.";
    return "Imported a complete verified generation: " + std::to_string(result.importedRecordings) +
           " recordings, " + std::to_string(result.importedTranscripts) + " transcript revisions.";
}

}  // namespace

// What one import is for, and what its end changes.
struct WorkspaceModel::FeedImportRequest {
    std::filesystem::path folder;
    // The library's own Feed folder, and its index.json as read before the import (none when
    // it could not be read, and for a chosen folder elsewhere).
    bool ownFeed = false;
    std::optional<std::string> index;
    bool automatic = false;  // the poll's, not the student's
};

void WorkspaceModel::pollLocalChanges() {
    // A restore replaces the library as a whole; nothing read now would outlive it.
    if (restorePending()) return;
    if (!pollRefreshRunning_) {
        pollRefreshRunning_ = true;
        refreshLibrary(
            [this](bool refreshed) {
                pollRefreshRunning_ = false;
                // Finished recordings that could not be filed before are filed once the library
                // reads again.
                if (refreshed) fileUnfiledCaptures();
                importChangedFeed();
            },
            RefreshBy::poll);
    }
    finalizeWaitingTakes();
    processPendingDriveFolders();
}

void WorkspaceModel::importChangedFeed() {
    if (!repository_ || restorePending() || feedImportRunning_) return;
    const std::filesystem::path feed = rootURL_ / kFeedFolderName;
    std::optional<std::string> hint = readFeedIndexHint(feed / kFeedIndexName);
    if (!hint) return;
    if (hint == lastImportedFeedIndex_) return;
    if (hint == automaticFeedSuspendedIndex_) return;
    if (hint == lastAttemptedFeedIndex_ && lastFeedError_ && !feedRetry_.due(feedRetryClock_()))
        return;
    // The hint was read before the import, so a generation published while the import runs
    // has other bytes and is imported by a later poll.
    startFeedImport({.folder = feed, .ownFeed = true, .index = std::move(hint), .automatic = true});
}

void WorkspaceModel::startFeedImport(FeedImportRequest request) {
    feedImportRunning_ = true;
    setFeedImportProgress(FeedImportProgress{});
    FeedImportJob job{
        .folder = request.folder,
        .clock = feedImportClock_,
        .automatic = request.automatic,
        .retained = request.automatic ? retainedFeedPayloads_ : std::vector<PayloadReference>{},
        .progress = [this](const FeedImportProgress& progress) {
            if (feedImportRunning_) setFeedImportProgress(progress);
        }};
    auto outcome = std::make_shared<FeedImportOutcome>();
    backgroundLibrary().run(
        repository_->heldDocument(),
        [outcome, job = std::move(job)](ContextRepository& repository,
                                        const WorkerContext& worker) {
            *outcome = importFeedOnWorker(repository, worker, job);
        },
        [this, outcome, request = std::move(request)](
            std::exception_ptr failure, std::optional<ContextRepository::HeldDocument> document) {
            // The library as the import left it, also after a failure (its refresh).
            if (document) takeBackgroundDocument(*document);
            // The worker's side of the library could not be opened at all.
            if (failure) outcome->failure = failure;
            finishFeedImport(request, std::move(*outcome));
        });
}

void WorkspaceModel::finishFeedImport(const FeedImportRequest& request, FeedImportOutcome outcome) {
    feedImportRunning_ = false;
    setFeedImportProgress(std::nullopt);
    if (request.automatic) {
        retainedFeedPayloads_ = std::move(outcome.retained);
        finishAutomaticFeedImport(request.index, outcome);
        return;
    }
    if (outcome.failure) {
        setErrorMessage(feedFailureSentence(outcome.failure, ""));
        return;
    }
    // Only an import of the library's own feed tells the poll what it has seen.
    if (request.ownFeed) {
        lastImportedFeedIndex_ = request.index;
        automaticFeedSuspendedIndex_.reset();  // the student asked for this feed explicitly
    }
    setNotice(importNotice(*outcome.result));
}

void WorkspaceModel::finishAutomaticFeedImport(const std::optional<std::string>& index,
                                               const FeedImportOutcome& outcome) {
    if (!outcome.failure) {
        lastImportedFeedIndex_ = index;
        lastAttemptedFeedIndex_ = index;
        lastFeedError_.reset();
        feedRetry_.reset();
        clearFeedFailureNotice();
        return;
    }
    std::string description = shownFailure(outcome.failure).value_or("");
    const bool failedBefore = index == lastAttemptedFeedIndex_ && lastFeedError_;
    const bool reportedBefore = failedBefore && description == lastFeedError_;
    if (!reportedBefore) setNotice(feedFailureSentence(outcome.failure, kFeedFailureNotice));
    feedRetry_.failed(classifyFeedFailure(outcome.failure), failedBefore, feedRetryClock_());
    lastAttemptedFeedIndex_ = index;
    lastFeedError_ = std::move(description);
}

void WorkspaceModel::clearFeedFailureNotice() {
    // A failure notice says the library still shows an older generation; after an import that
    // is no longer true. A notice shown since then is about something else and stays.
    if (notice_ && notice_->starts_with(kFeedFailureNotice)) setNotice(std::nullopt);
}

std::optional<std::string> WorkspaceModel::readFeedIndexHint(const std::filesystem::path& index) {
    // A link, a missing file, a pipe or anything unreadable is simply no hint: the feed is
    // another program's folder, and the importer reads it properly when the poll gets that far.
    FileDescriptor file(::open(index.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) > kMaximumFeedIndexBytes) {
        return std::nullopt;
    }

    // Up to one byte past the bound, so that a file that grew since fstat shows itself. The
    // buffer starts at the size fstat saw and grows only if the file does.
    const std::size_t request = kMaximumFeedIndexBytes + 1;
    std::string bytes(std::min(std::size_t(status.st_size) + 1, request), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() == request) break;
            bytes.resize(std::min(bytes.size() * 2, request));
        }
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        filled += std::size_t(count);
    }
    if (filled == 0 || filled > kMaximumFeedIndexBytes) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

void WorkspaceModel::importFeed(const std::filesystem::path& folder) {
    if (!repository_) return;
    if (feedImportRunning_) {
        setNotice(kImportRunning);
        return;
    }
    // Only an import of the library's own feed tells the poll what it has seen. Its index is
    // read before the import: read afterwards, it could be a generation published meanwhile,
    // which would then count as imported without ever having been applied.
    const bool ownFeed = standardized(folder) == standardized(rootURL_ / kFeedFolderName);
    std::optional<std::string> hint;
    if (ownFeed) hint = readFeedIndexHint(folder / kFeedIndexName);
    startFeedImport(
        {.folder = folder, .ownFeed = ownFeed, .index = std::move(hint), .automatic = false});
}

void WorkspaceModel::confirmUnpinnedCacheCleanup() {
    int answer = host_.runAlert(
        DesktopHost::AlertStyle::warning, "Clear disposable transcript caches?",
        "Authored notes, bookmarks, original materials, and pinned source revisions remain. You "
        "can explicitly import the same feed later to recover available current transcript "
        "content.",
        {"Cancel", "Clear Unpinned Cache"}, 0, 1);
    if (answer != 1) return;
    if (!repository_) return;
    try {
        purgeUnpinnedTranscriptCaches();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        return;
    }
    refresh();
}

void WorkspaceModel::purgeUnpinnedTranscriptCaches() {
    repository_->purgeUnpinnedTranscriptCaches();
    lastImportedFeedIndex_.reset();
    lastAttemptedFeedIndex_.reset();
    feedRetry_.reset();
    // The feed still holds what was just purged; importing it straight back would undo the
    // purge. Polls leave this index alone until a new one arrives or the student imports it.
    automaticFeedSuspendedIndex_ = readFeedIndexHint(rootURL_ / kFeedFolderName / kFeedIndexName);
    setNotice(kPurgeNotice);
}

}  // namespace velto
