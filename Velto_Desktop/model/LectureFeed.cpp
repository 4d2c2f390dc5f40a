// The lecture feed's imports: the poll's of the library's own Feed folder, the student's of a
// chosen folder, and the purge of disposable transcript caches, which changes what the poll may
// import next. Imports run on the background library's worker (BackgroundLibrary.h), one at a
// time; the transcripts a given-up attempt stored are removed there (FeedImportJob.h).

#include "Velto_Desktop/model/LectureFeed.h"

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
#include "platform/Error.h"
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
std::filesystem::path standardizedFolder(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// What the student reads of a failed import: the size limit in words of the feed, every other
// failure as `described` (after `prefix`, for the poll's notice). The description is made once
// by the caller, as a failure not of ours is logged as it is described.
std::string feedFailureSentence(const std::exception_ptr& failure, const std::string& described,
                                const std::string& prefix) {
    if (exceedsLibrarySize(failure)) return kFeedTooLarge;
    return prefix + described;
}

std::string importNotice(const FeedImportResult& result) {
    if (result.isDuplicate) return "This generation is already imported.";
    return "Imported a complete verified generation: " + std::to_string(result.importedRecordings) +
           " recordings, " + std::to_string(result.importedTranscripts) + " transcript revisions.";
}

}  // namespace

// What one import is for, and what its end changes.
struct LectureFeed::Request {
    std::filesystem::path folder;
    // The library's own Feed folder, and its index.json as read before the import (none when
    // it could not be read, and for a chosen folder elsewhere).
    bool ownFeed = false;
    std::optional<std::string> index;
    bool automatic = false;  // the poll's, not the student's
};

LectureFeed::LectureFeed(WorkspaceModel& model)
    : model_(model), progressRelay_([this](const FeedImportProgress& progress) {
          if (importRunning_) setProgress(progress);
      }) {}

LectureFeed::~LectureFeed() = default;

void LectureFeed::setProgress(std::optional<FeedImportProgress> progress) {
    model_.assign(progress_, std::move(progress), WorkspaceModel::Field::feedImportProgress);
}

void LectureFeed::importChanged() {
    if (!model_.repository() || model_.restorePending() || importRunning_) return;
    const std::filesystem::path feed = model_.rootURL() / WorkspaceModel::kFeedFolderName;
    std::optional<std::string> hint = readFeedIndexHint(feed / kFeedIndexName);
    if (!hint) return;
    if (hint == lastImportedIndex_) return;
    if (hint == automaticSuspendedIndex_) return;
    if (hint == lastAttemptedIndex_ && lastError_ && !retry_.due(retryClock_())) return;
    // The hint was read before the import, so a generation published while the import runs
    // has other bytes and is imported by a later poll.
    start({.folder = feed, .ownFeed = true, .index = std::move(hint), .automatic = true});
}

void LectureFeed::start(Request request) {
    importRunning_ = true;
    setProgress(FeedImportProgress{});
    FeedImportJob job{
        .folder = request.folder,
        .clock = importClock_,
        .automatic = request.automatic,
        .retained = request.automatic ? retainedPayloads_ : std::vector<TentativePayload>{},
        .progress = progressRelay_.begin()};
    auto outcome = std::make_shared<FeedImportOutcome>();
    model_.backgroundLibrary().run(
        [outcome, job = std::move(job)](ContextRepository& repository,
                                        const WorkerContext& worker) {
            *outcome = importFeedOnWorker(repository, worker, job);
        },
        [this, outcome, request = std::move(request)](
            std::exception_ptr failure, std::optional<ContextRepository::HeldDocument> document) {
            // The library as the import left it, also after a failure (its refresh).
            if (document) model_.takeBackgroundDocument(*document);
            // The worker's side of the library could not be opened at all.
            if (failure) outcome->failure = failure;
            finish(request, std::move(*outcome));
        });
}

void LectureFeed::finish(const Request& request, FeedImportOutcome outcome) {
    progressRelay_.end();
    importRunning_ = false;
    setProgress(std::nullopt);
    if (request.automatic) {
        retainedPayloads_ = std::move(outcome.retained);
        finishAutomatic(request.index, outcome);
        return;
    }
    if (outcome.failure) {
        model_.setErrorMessage(
            feedFailureSentence(outcome.failure, shownFailure(outcome.failure).value_or(""), ""));
        return;
    }
    // Only an import of the library's own feed tells the poll what it has seen.
    if (request.ownFeed) {
        lastImportedIndex_ = request.index;
        automaticSuspendedIndex_.reset();  // the student asked for this feed explicitly
    }
    model_.setNotice(importNotice(*outcome.result), WorkspaceModel::NoticeKind::result);
}

void LectureFeed::finishAutomatic(const std::optional<std::string>& index,
                                  const FeedImportOutcome& outcome) {
    if (!outcome.failure) {
        lastImportedIndex_ = index;
        lastAttemptedIndex_ = index;
        lastError_.reset();
        retry_.reset();
        clearFailureNotice();
        return;
    }
    std::string description = shownFailure(outcome.failure).value_or("");
    const bool failedBefore = index == lastAttemptedIndex_ && lastError_;
    const bool reportedBefore = failedBefore && description == lastError_;
    if (!reportedBefore)
        model_.setNotice(feedFailureSentence(outcome.failure, description, kFeedFailureNotice));
    retry_.failed(classifyFeedFailure(outcome.failure), failedBefore, retryClock_());
    lastAttemptedIndex_ = index;
    lastError_ = std::move(description);
}

void LectureFeed::clearFailureNotice() {
    // A failure notice says the library still shows an older generation; after an import that
    // is no longer true. A notice shown since then is about something else and stays.
    const std::optional<std::string>& notice = model_.notice();
    if (notice && notice->starts_with(kFeedFailureNotice)) model_.setNotice(std::nullopt);
}

std::optional<std::string> LectureFeed::readFeedIndexHint(const std::filesystem::path& index) {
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

void LectureFeed::importFeed(const std::filesystem::path& folder) {
    if (!model_.repository()) return;
    if (importRunning_) {
        model_.setNotice(kImportRunning);
        return;
    }
    // Only an import of the library's own feed tells the poll what it has seen. Its index is
    // read before the import: read afterwards, it could be a generation published meanwhile,
    // which would then count as imported without ever having been applied.
    const bool ownFeed = standardizedFolder(folder) ==
                         standardizedFolder(model_.rootURL() / WorkspaceModel::kFeedFolderName);
    std::optional<std::string> hint;
    if (ownFeed) hint = readFeedIndexHint(folder / kFeedIndexName);
    start({.folder = folder, .ownFeed = ownFeed, .index = std::move(hint), .automatic = false});
}

void LectureFeed::confirmUnpinnedCacheCleanup() {
    int answer = model_.host().runAlert(
        DesktopHost::AlertStyle::warning, "Clear disposable transcript caches?",
        "Authored notes, bookmarks, original materials, and pinned source revisions remain. You "
        "can explicitly import the same feed later to recover available current transcript "
        "content.",
        {"Cancel", "Clear Unpinned Cache"}, 0, 1);
    if (answer != 1) return;
    if (!model_.repository()) return;
    try {
        purgeUnpinnedTranscriptCaches();
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    model_.refresh();
}

void LectureFeed::purgeUnpinnedTranscriptCaches() {
    model_.repository()->purgeUnpinnedTranscriptCaches();
    forgetImports();
    // The feed still holds what was just purged; importing it straight back would undo the
    // purge. Polls leave this index alone until a new one arrives or the student imports it.
    automaticSuspendedIndex_ =
        readFeedIndexHint(model_.rootURL() / WorkspaceModel::kFeedFolderName / kFeedIndexName);
    model_.setNotice(kPurgeNotice, WorkspaceModel::NoticeKind::result);
}

void LectureFeed::forgetImports() {
    lastImportedIndex_.reset();
    lastAttemptedIndex_.reset();
    retry_.reset();
}

void LectureFeed::forgetRunningImport() {
    progressRelay_.end();
    importRunning_ = false;
    setProgress(std::nullopt);
    retainedPayloads_.clear();
}

}  // namespace velto
