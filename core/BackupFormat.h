#pragma once

// The backup folder: what a backup holds, the manifest that lets a reader verify every byte
// before trusting any of it, and the rules a folder must meet to be accepted. Writing is
// BackupExport's work and reading Restore's; this file holds the shared form and the checks
// that need no file access.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Citations.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

class ContextState;

// Entries of a backup folder. Audio files are named by the recording's digest, never by its
// own filename, so recordings that share a digest share one file.
inline constexpr std::string_view kBackupContextFile = "context.json";
inline constexpr std::string_view kBackupManifestFile = "manifest.json";
inline constexpr std::string_view kBackupPayloadsFolder = "payloads";
inline constexpr std::string_view kBackupAudioFolder = "audio";
inline constexpr std::string_view kIncompleteRecoveryFile = "incomplete-recovery.json";
inline constexpr std::string_view kBlobExtension = ".blob";
inline constexpr std::string_view kAudioExtension = ".m4a";

// Manifest versions: 1 carries no lecture audio, 2 carries it in "audio".
inline constexpr std::int64_t kBackupVersionWithoutAudio = 1;
inline constexpr std::int64_t kBackupVersionWithAudio = 2;

// Limits a reader enforces on every backup (the writer enforces the payload sum and the
// audio limits itself).
inline constexpr std::uint64_t kMaximumBackupManifestBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t kMaximumBackupStateBytes = 67'108'864;     // 64 MiB
inline constexpr std::size_t kMaximumBackupPayloadEntries = 100'000;
inline constexpr std::uint64_t kMaximumBackupPayloadBytes = 134'217'728;    // 128 MiB
inline constexpr std::uint64_t kMaximumBackupPayloadTotal = 1'073'741'824;  // 1 GiB
inline constexpr std::size_t kMaximumTranscriptCacheOmissions = 100'000;
inline constexpr std::uint64_t kMaximumBackupAudioFileBytes = 536'870'912;      // 512 MiB
inline constexpr std::uint64_t kMaximumBackupAudioTotalBytes = 34'359'738'368;  // 32 GiB

// The manifest's list of what a backup does not carry, for people reading it.
inline constexpr std::string_view kExcludedAccessGrants = "access grants";
inline constexpr std::string_view kExcludedConnectionSecrets = "connection secrets";
inline constexpr std::string_view kExcludedSearchIndex = "derived search index";
inline constexpr std::string_view kExcludedRawAudio = "raw audio";
inline constexpr std::string_view kExcludedTranscriptCaches = "unpinned transcript caches";

// One transcript revision that a user backup left out because no citation pins its content.
struct TranscriptCacheOmission {
    Uuid recordingID;
    Uuid revisionID;
    Text payloadSHA256;

    bool operator==(const TranscriptCacheOmission&) const = default;
};

// "manifest.json". stateSHA256 covers the exact bytes of "context.json", so a reader never
// re-encodes the document to check it. An absent list differs from an empty one.
struct ContextBackupManifest {
    std::int64_t version = kBackupVersionWithoutAudio;
    Instant createdAt;
    Text stateSHA256;
    std::uint64_t stateByteCount = 0;
    std::vector<PayloadReference> payloads;
    std::vector<Text> omittedAudio;
    std::optional<std::vector<Uuid>> includedAudioRecordingIDs;
    std::optional<std::vector<TranscriptCacheOmission>> omittedTranscriptCaches;
    std::vector<Text> exclusions;

    bool operator==(const ContextBackupManifest&) const = default;
};

// "incomplete-recovery.json": the note of a salvage copy written when a full recovery copy
// could not be. Written, never read back; `complete` is always false.
struct IncompleteRecovery {
    bool complete = false;
    std::vector<PayloadReference> missingPayloads;

    bool operator==(const IncompleteRecovery&) const = default;
};

template <>
struct JsonCoder<TranscriptCacheOmission> {
    static void write(JsonWriter& w, const TranscriptCacheOmission& v);
    static TranscriptCacheOmission read(const JsonValue& v);
};

template <>
struct JsonCoder<ContextBackupManifest> {
    static void write(JsonWriter& w, const ContextBackupManifest& v);
    static ContextBackupManifest read(const JsonValue& v);
};

template <>
struct JsonCoder<IncompleteRecovery> {
    static void write(JsonWriter& w, const IncompleteRecovery& v);
};

// The exclusions in their fixed order: grants, secrets and the search index always; "raw
// audio" when no audio was included; the transcript caches last, when they were left out.
std::vector<Text> backupExclusions(bool audioIncluded, bool transcriptCachesLeftOut);

// Acceptance checks that need no file access, in the order a reader runs them. Each throws
// ContextRepositoryError: unsupportedSchema for a version other than 1 or 2, invalidBackup for
// every other violation.

// The version, then the bounds of stateByteCount, stateSHA256 and the payload list.
void checkManifestHeader(const ContextBackupManifest& manifest);

// The bytes of "context.json" (already read within kMaximumBackupStateBytes) match the
// manifest's count and digest.
void checkStateBytes(const ContextBackupManifest& manifest, std::string_view contextBytes);

// The decoded document against the manifest: no grants; transcript-cache omissions that name
// known recordings, valid digests and revisions that are neither in the document nor listed
// twice; and payload entries that are exactly the document's payloads (digest and byte count),
// each once.
void checkBackupDocument(const ContextBackupManifest& manifest, const ContextState& state);

// The running bound on a backup's payloads: each at most 128 MiB, all together at most 1 GiB.
// Admit the entries one by one, before each is read, so an oversized backup fails at the first
// entry that crosses a limit.
class BackupPayloadBudget {
  public:
    void admit(const PayloadReference& reference);
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

// Backups hold the student's notes: every folder a backup or recovery copy creates is private
// (0700) and every file is written readable by the owner only (0600).
inline constexpr mode_t kBackupFolderMode = 0700;
inline constexpr mode_t kBackupFileMode = 0600;

// Creates the folder `name` in `parent` with exactly mode 0700; fails (FileExistsError) when
// anything is already there, so a backup never adopts a folder it did not make.
void createBackupFolder(const Folder& parent, const std::string& name);

// Creates the file `name` in `folder` with mode 0600, never replacing anything (FileExistsError).
// The file is not synced on its own: a backup or staging folder is written whole, then made
// durable at once with syncBackupTree() before it is moved into place, which costs one flush
// instead of two per file. A failure after creating the file removes it.
void writeBackupFile(const Folder& folder, const std::string& name, std::string_view bytes);

// Copies the blob of `reference` from the folder `from` into a new file of the same name in
// `to` (mode 0600, never replacing anything), then reads the copy back and returns its bytes
// when they are exactly the reference's (length and SHA-256); none otherwise, with the copy
// removed. The bytes are copied inside the kernel: writing a payload out of this process's
// memory costs several times more than the in-kernel copy, while reading the copy back is
// cheap. So each blob is copied once and hashed once, and what is verified is the copy the
// backup keeps, not only its source. The source is opened as every stored file is read (no
// link followed, a regular file) and fails as that read does (FileNotFoundError,
// UnsafeFileError; FileSystemError for a failed read). Each error names the file it belongs
// to, the source or the copy, so a caller can tell a bad source from a failure to write the
// copy; errors of the copy and cancellation pass unchanged. Like writeBackupFile(), the copy
// is made durable later by syncBackupTree().
std::optional<std::string> copyBlobVerified(const Folder& from, const Folder& to,
                                            const PayloadReference& reference);

// Flushes everything written so far to the file system that holds `folder` (syncfs), so the
// files written with writeBackupFile() survive a crash once the folder is moved into place.
void syncBackupTree(const Folder& folder);

// File names inside "payloads" and "audio".
std::string blobFileName(std::string_view sha256);
std::string audioFileName(std::string_view sha256);

}  // namespace velto
