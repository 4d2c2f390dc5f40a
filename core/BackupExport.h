#pragma once

// Backup export: a complete backup folder (see BackupFormat.h) written from the library a
// ContextRepository holds open. The library lock is held only while the stored document is
// read; all file work runs afterwards without a lock, since payloads are immutable and verified
// on every read and audio is verified while it is copied. The folder is assembled in a private
// staging folder beside the destination and moved onto it only when complete, so a failed or
// cancelled export leaves nothing at the destination and no staging folder.

#include <filesystem>
#include <memory>
#include <stop_token>

#include "core/LectureAudioBackup.h"
#include "core/PayloadAccess.h"
#include "platform/Cancellation.h"

namespace velto {

class ContextRepository;
class ContextState;

// The staging folder of one export: ".velto-backup-" and a new random UUID, beside the
// destination.
inline constexpr std::string_view kBackupStagingPrefix = ".velto-backup-";

// Backs the stored library up into `destination`, a folder that must not exist yet (its
// parents are created, private, when missing). Unpinned transcript revisions are left out and
// listed; lecture audio is included only with `includingLinkedAudio`. Runs on the caller's
// thread; throws destinationExists when something is at the destination, and the error of the
// step that failed otherwise.
void exportBackup(ContextRepository& repository, const std::filesystem::path& destination,
                  bool includingLinkedAudio);

// The same, with the file work in a background job that the caller waits for: the document is
// read on the calling thread, then everything else runs in the job. A stop requested on
// `caller` cancels the job, which ends with CancellationError.
void exportBackupInBackground(ContextRepository& repository,
                              const std::filesystem::path& destination, bool includingLinkedAudio,
                              std::stop_token caller = currentStopToken());

// One user backup in its two halves, for a caller that hands the file work to a thread of its
// own and keeps its thread free meanwhile (the desktop app's main thread):
//
// - begin(), on the caller's thread, checks the destination and reads the stored document under
//   the shared lock;
// - run(), on any thread, writes the backup. It uses the library folder's path and the document
//   begin() read, never the ContextRepository object, which its owner may go on using (or
//   destroy) while the backup is written.
class BackupExportJob {
  public:
    // Fails as exportBackup() does before any file work: unsafePath or destinationExists for
    // the destination, then the lock's and the store's errors.
    static BackupExportJob begin(ContextRepository& repository,
                                 const std::filesystem::path& destination,
                                 bool includingLinkedAudio);

    // Writes the backup, once. A stop requested on `stop` (also one requested before the call)
    // ends it with CancellationError at its next checkpoint; every failure leaves nothing at the
    // destination and no staging folder.
    void run(std::stop_token stop) const;

    const std::filesystem::path& destination() const { return destination_; }

  private:
    BackupExportJob(std::filesystem::path libraryRoot, std::shared_ptr<const ContextState> state,
                    std::filesystem::path destination, bool includingLinkedAudio);

    std::filesystem::path libraryRoot_;
    std::shared_ptr<const ContextState> state_;  // the stored document begin() read; never null
    std::filesystem::path destination_;
    bool includingLinkedAudio_ = false;
};

// Writes a backup folder of `state`, a document the caller has already read, reading its
// payloads through `payload` (the library's verified read). Takes no lock and may run on any
// thread. With `includeUnpinnedTranscriptCaches` every transcript revision is kept (a
// recovery copy); without, unpinned ones are left out and listed in the manifest.
void exportUnlocked(const PayloadSource& payload, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope);

// The same for a document read from the library in the folder `libraryRoot`: its payloads are
// copied straight from the library's "payloads" folder and verified in the backup (the errors
// are the library's verified read's). Reads the folder only, never a ContextRepository object.
void exportUnlocked(const std::filesystem::path& libraryRoot, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope);

}  // namespace velto
