#pragma once

// Restore replaces the whole library document of an open library with a backup's, after
// verifying every byte of the backup, and keeps a recovery copy of what it replaces. The
// current library survives every failure:
//
// - the backup is checked where it lies, then copied into a private staging library inside the
//   library folder (".restore-<UUID>") and checked again there, all without a lock and without
//   touching the library;
// - a recovery copy of the current document, its payloads and its managed audio is written
//   before anything is replaced (an incomplete salvage copy when a full one cannot be);
// - a short commit under the exclusive lock moves the checked payloads and audio into place and
//   writes the new document, and refuses to run when the library changed after the restore
//   began, so work saved meanwhile by another process is never overwritten.
//
// The staging library is removed when a restore ends, however it ends, and by the next opening
// of the library when its restore was killed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "core/SnapshotStore.h"
#include "core/model/ContextState.h"
#include "platform/Cancellation.h"
#include "platform/Files.h"

namespace velto {

class ContextRepository;

// The staging library of one restore, and the folder of the kept recovery copies.
inline constexpr std::string_view kRestoreStagingPrefix = ".restore-";
inline constexpr std::string_view kRecoveryCopyPrefix = "pre-restore-";
inline constexpr std::string_view kStagedRecoveryFolder = "recovery";
// In the staging library: locked by its restore for as long as the folder exists.
inline constexpr std::string_view kRestoreStagingLockName = "restore.lock";

// Removes the staging libraries in the library folder whose restore is gone (killed, or its
// machine stopped): those whose lock no one holds. The caller holds the library's transaction
// lock exclusively, so no restore is making one meanwhile. What cannot be looked at or removed
// now is left for the next opening.
void removeDeadRestoreStagings(const Folder& libraryRoot);

// The caller's last veto, run right before the commit; throwing cancels the restore.
using RestoreVeto = std::function<void()>;

// Restores the backup folder `backup` into the repository's library. `expectedRevision` is the
// revision of the document the caller last showed, the repository's state(): a library whose
// stored document is another one (a later revision, or another file put at the path) fails
// with libraryChangedDuringRestore at the start, and one whose store changed in any way after
// the start (a commit, another file put at the path) fails so at the commit. The backup is
// checked and copied in a background job; a stop requested on `caller` cancels it
// (CancellationError) until the commit begins. On success the repository's state() is the
// backup's document with the library's revision raised by one, no grants, and each recording's
// local audio path set to its restored audio.
void restoreBackupInBackground(ContextRepository& repository, const std::filesystem::path& backup,
                               std::uint64_t expectedRevision, const RestoreVeto& beforeCommit,
                               std::stop_token caller = currentStopToken());

// The same work on the calling thread, expecting the revision read at its start, without a
// veto.
void restoreBackup(ContextRepository& repository, const std::filesystem::path& backup);

namespace detail {
class StagingLibrary;
struct PreparedRestore;
}  // namespace detail

// One restore in its three steps, for a caller that hands the file work to a thread of its own
// and keeps its thread free meanwhile (the desktop app's main thread):
//
// - begin(), on the caller's thread, reads the stored document under the shared lock, requires
//   it to be the repository's state() at `expectedRevision` and creates the staging library;
// - prepare(), on any thread, checks and stages the backup and writes the recovery copy. It
//   uses the library folder's path and the document begin() read, never the ContextRepository
//   object, which its owner's thread may go on reading meanwhile;
// - commit(), on the caller's thread, commits under the exclusive lock.
//
// The staging library is removed when commit() ends, however it ends, or with the job when
// commit() never runs (a failed or cancelled preparation, a caller that gives up).
class RestoreJob {
  public:
    // libraryChangedDuringRestore when the stored document is not the repository's state() at
    // `expectedRevision`, before anything is created; the lock's, the store's and the staging
    // library's errors.
    static RestoreJob begin(ContextRepository& repository, const std::filesystem::path& backup,
                            std::uint64_t expectedRevision);

    RestoreJob(RestoreJob&& other) noexcept;
    RestoreJob& operator=(RestoreJob&& other) noexcept;
    ~RestoreJob();

    // Checks the backup into the staging library and writes the recovery copy, once. A stop
    // requested on `stop` ends it with CancellationError at its next checkpoint (never
    // converted to invalidBackup); commit() refuses after such a stop too.
    void prepare(std::stop_token stop);

    // After a successful prepare(), into the repository begin() was given: fails with
    // CancellationError when a stop was requested on prepare()'s token, then runs
    // `beforeCommit` (its error aborts the restore unchanged), then commits under the exclusive
    // lock, refusing with libraryChangedDuringRestore when the store changed after begin() read
    // it (a commit, or another file put at the library's path). Nothing is replaced on any
    // failure before the commit's first move. On success the repository's state() is the
    // backup's document at the expected revision plus one.
    void commit(ContextRepository& repository, const RestoreVeto& beforeCommit);

  private:
    RestoreJob(std::filesystem::path libraryRoot, std::filesystem::path backup,
               std::uint64_t expectedRevision, ContextState previous, StoreBasis begunAt,
               std::unique_ptr<detail::StagingLibrary> staging);

    std::filesystem::path libraryRoot_;
    std::filesystem::path backup_;
    std::uint64_t expectedRevision_ = 0;
    ContextState previous_;  // the document begin() read, which the recovery copy keeps
    StoreBasis begunAt_;     // the stored bytes begin() read, and the store's version then
    std::unique_ptr<detail::StagingLibrary> staging_;    // none once commit() ran
    std::unique_ptr<detail::PreparedRestore> prepared_;  // set by a successful prepare()
    std::stop_token stop_;
};

}  // namespace velto
