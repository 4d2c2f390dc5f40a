#pragma once

// Backup export: a complete backup folder (see BackupFormat.h) written from the library a
// ContextRepository holds open. The library lock is held only while the stored document is
// read; all file work runs afterwards without a lock, since payloads are immutable and verified
// on every read and audio is verified while it is copied. The folder is assembled in a private
// staging folder beside the destination and moved onto it only when complete, so a failed or
// cancelled export leaves nothing at the destination and no staging folder.

#include <filesystem>
#include <stop_token>

#include "core/LectureAudioBackup.h"
#include "core/PayloadAccess.h"
#include "platform/Cancellation.h"

namespace velto {

class ContextRepository;
struct ContextState;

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

// Writes a backup folder of `state`, a document the caller has already read, reading its
// payloads through `payload` (the library's verified read). Takes no lock and may run on any
// thread. With `includeUnpinnedTranscriptCaches` every transcript revision is kept (a
// recovery copy); without, unpinned ones are left out and listed in the manifest.
void exportUnlocked(const PayloadSource& payload, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope);

// The same for a document read from `repository`: its payloads are copied straight from the
// library's "payloads" folder and verified in the backup (the errors are the library's verified
// read's).
void exportUnlocked(const ContextRepository& repository, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope);

}  // namespace velto
