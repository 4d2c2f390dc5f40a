// The poll that lets the app notice what others changed in its library (the agent bridge, the
// outside synchronisation that delivers lecture feeds), the manual feed import, and the purge of
// disposable transcript caches, which changes what the poll may import next.
//
// The feed index is remembered by its bytes. A poll imports only an index it has not imported
// and that no purge suspended; a failing index is tried again on every poll, but reported only
// when the index or the failure changed, so a feed that is still arriving does not nag.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Velto_Desktop/model/DesktopHost.h"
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

std::string importNotice(const FeedImportResult& result) {
    if (result.isDuplicate) return "This generation is already imported.";
    return "Imported a complete verified generation: " + std::to_string(result.importedRecordings) +
           " recordings, " + std::to_string(result.importedTranscripts) + " transcript revisions.";
}

}  // namespace

void WorkspaceModel::pollLocalChanges() {
    // A restore replaces the library as a whole; nothing read now would outlive it.
    if (restorePending()) return;
    // Finished recordings that could not be filed before are filed once the library reads
    // again.
    if (reloadLibrary(RefreshBy::poll)) fileUnfiledCaptures();
    finalizeWaitingTakes();
    processPendingDriveFolders();
    if (!repository_) return;

    const std::filesystem::path feed = rootURL_ / kFeedFolderName;
    std::optional<std::string> hint = readFeedIndexHint(feed / kFeedIndexName);
    if (!hint) return;
    if (hint == lastImportedFeedIndex_) return;
    if (hint == automaticFeedSuspendedIndex_) return;

    // The hint was read before the import, so a generation published while the import runs
    // has other bytes and is imported by the next poll.
    try {
        FeedImporter(*repository_, feedImportClock_).importGeneration(feed);
    } catch (const std::exception& error) {
        std::string description = error.what();
        bool reportedBefore = hint == lastAttemptedFeedIndex_ && description == lastFeedError_;
        if (!reportedBefore) setNotice(kFeedFailureNotice + description);
        lastAttemptedFeedIndex_ = std::move(hint);
        lastFeedError_ = std::move(description);
        return;
    }
    lastImportedFeedIndex_ = hint;
    lastAttemptedFeedIndex_ = std::move(hint);
    lastFeedError_.reset();
    clearFeedFailureNotice();
    refresh();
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

    // Only an import of the library's own feed tells the poll what it has seen. Its index is
    // read before the import: read afterwards, it could be a generation published meanwhile,
    // which would then count as imported without ever having been applied.
    const bool ownFeed = standardized(folder) == standardized(rootURL_ / kFeedFolderName);
    std::optional<std::string> hint;
    if (ownFeed) hint = readFeedIndexHint(folder / kFeedIndexName);

    FeedImportResult result;
    try {
        result = FeedImporter(*repository_, feedImportClock_).importGeneration(folder);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        return;
    }
    if (ownFeed) {
        lastImportedFeedIndex_ = std::move(hint);
        automaticFeedSuspendedIndex_.reset();  // the student asked for this feed explicitly
    }
    setNotice(importNotice(result));
    refresh();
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
    // The feed still holds what was just purged; importing it straight back would undo the
    // purge. Polls leave this index alone until a new one arrives or the student imports it.
    automaticFeedSuspendedIndex_ = readFeedIndexHint(rootURL_ / kFeedFolderName / kFeedIndexName);
    setNotice(kPurgeNotice);
}

}  // namespace velto
