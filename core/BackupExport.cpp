#include "core/BackupExport.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/BackgroundFileWork.h"
#include "core/BackupFormat.h"
#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/PayloadStore.h"
#include "core/StateValidation.h"
#include "core/TranscriptCachePurge.h"
#include "core/model/ContextState.h"
#include "platform/Sha256.h"

namespace velto {

namespace {

// Removes the staging folder, with everything in it, however the export ends, unless it was
// moved onto the destination. A failure to remove it is ignored: the export's own outcome is
// what the caller needs to hear about.
class StagingFolderGuard {
  public:
    explicit StagingFolderGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~StagingFolderGuard() {
        if (moved_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StagingFolderGuard(const StagingFolderGuard&) = delete;
    StagingFolderGuard& operator=(const StagingFolderGuard&) = delete;

    void markMoved() { moved_ = true; }

  private:
    std::filesystem::path path_;
    bool moved_ = false;
};

// The destination as a parent folder and an entry name. Only an absolute path with a real last
// component names a place a backup can be moved onto.
std::filesystem::path checkedDestination(const std::filesystem::path& destination) {
    if (!LibraryFolder::isFileURL(destination)) throw ContextRepositoryError::unsafePath();
    std::filesystem::path normal = destination.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    if (!normal.has_filename() || normal.filename() == "..")
        throw ContextRepositoryError::unsafePath();
    return normal;
}

// "Something is at the destination" follows a link to what it points to. A dangling link is
// not caught here, but the final no-replace move refuses it.
void requireNothingAt(const std::filesystem::path& destination) {
    struct stat status {};
    if (::stat(destination.c_str(), &status) == 0)
        throw ContextRepositoryError::destinationExists();
    if (errno != ENOENT && errno != ENOTDIR) throwFileSystemError("inspect", destination, errno);
}

ContextState readStoredDocument(ContextRepository& repository) {
    LibraryLock lock = repository.lock(LibraryLock::Mode::shared);
    return repository.snapshotStore().readState();
}

RecordingAudioBackup::Scope userAudioScope(bool includingLinkedAudio) {
    return includingLinkedAudio ? RecordingAudioBackup::Scope::linked()
                                : RecordingAudioBackup::Scope::omit();
}

// The exported document: the stored one without grants and without local audio paths, and,
// for a user backup, without unpinned transcript revisions (returned for the manifest).
ContextState exportedCopy(const ContextState& state, bool includeUnpinnedTranscriptCaches,
                          const PayloadSource& payload,
                          std::vector<TranscriptRevision>& removedTranscripts) {
    ContextState copy = state;
    if (!includeUnpinnedTranscriptCaches)
        removedTranscripts = removeUnpinnedTranscriptRows(copy, state, payload);
    copy.grants.clear();
    for (LectureRecording& recording : copy.recordings) recording.localAudioPath.reset();
    return copy;
}

// Writes each payload into the backup the first time it is read verified. Validation reads
// every payload the exported document names, so the copy rides on that read instead of hashing
// every payload a second time; copyAll() then enforces the size limit in document order and
// copies whatever validation did not read. Payloads are handled one at a time.
//
// With the library's "payloads" folder at hand, a blob is copied from it inside the kernel and
// the copy is read back verified (copyBlobVerified()), which costs a fraction of writing the
// bytes out of memory; errors are those of the library's verified read.
class PayloadCopier {
  public:
    PayloadCopier(const PayloadSource& payload, const Folder& payloadsFolder,
                  const Folder* libraryPayloads)
        : payload_(payload), folder_(payloadsFolder), libraryPayloads_(libraryPayloads) {}

    std::string read(const PayloadReference& reference) {
        if (copied_.contains(reference.sha256.str())) return payload_(reference);
        std::string bytes;
        if (libraryPayloads_ && validDigest(reference.sha256) &&
            reference.byteCount <= ContextRepository::maximumPayloadBytes) {
            std::optional<std::string> copy = LibraryFolder::translatingRefusals(
                [&] { return copyBlobVerified(*libraryPayloads_, folder_, reference); });
            if (!copy) throw ContextRepositoryError::invalidPayload();
            bytes = std::move(*copy);
        } else {
            bytes = payload_(reference);
            writeBackupFile(folder_, blobFileName(reference.sha256), bytes);
        }
        copied_.insert(reference.sha256.str());
        return bytes;
    }

    PayloadSource source() {
        return [this](const PayloadReference& reference) { return read(reference); };
    }

    void copyAll(const std::vector<PayloadReference>& references) {
        std::uint64_t total = 0;
        for (const PayloadReference& reference : references) {
            checkCancellation();
            addWithinLimit(total, reference);
            if (!copied_.contains(reference.sha256.str())) read(reference);
        }
    }

    // Refuses a document whose payloads add up to more than a backup may hold before any of
    // them is read. A document whose references cannot be collected is left to validation,
    // which reports it.
    static void requireWithinLimit(const ContextState& copy) {
        std::vector<PayloadReference> references;
        try {
            references = allPayloads(copy);
        } catch (const ContextRepositoryError&) {
            return;
        }
        std::uint64_t total = 0;
        for (const PayloadReference& reference : references) addWithinLimit(total, reference);
    }

  private:
    static void addWithinLimit(std::uint64_t& total, const PayloadReference& reference) {
        // A declared byteCount may be anything: compare without overflowing.
        if (reference.byteCount > kMaximumBackupPayloadTotal - total)
            throw ContextRepositoryError::invalidBackup();
        total += reference.byteCount;
    }

    const PayloadSource& payload_;
    const Folder& folder_;
    const Folder* libraryPayloads_;
    std::unordered_set<std::string> copied_;
};

std::vector<Text> omittedAudioOf(const ContextState& copy,
                                 const std::vector<LectureRecording>& included) {
    std::unordered_set<Uuid> includedIDs;
    for (const LectureRecording& recording : included) includedIDs.insert(recording.id);
    std::vector<Text> omitted;
    for (const LectureRecording& recording : copy.recordings)
        if (!includedIDs.contains(recording.id)) omitted.push_back(recording.filename);
    return omitted;
}

ContextBackupManifest manifestOf(std::string_view contextBytes,
                                 std::vector<PayloadReference> payloads,
                                 std::vector<Text> omittedAudio,
                                 const std::vector<LectureRecording>& included,
                                 const std::vector<TranscriptRevision>& removedTranscripts,
                                 bool includeUnpinnedTranscriptCaches) {
    const bool audioIncluded = !included.empty();
    ContextBackupManifest manifest;
    manifest.version = audioIncluded ? kBackupVersionWithAudio : kBackupVersionWithoutAudio;
    manifest.createdAt = Instant::now();
    manifest.stateSHA256 = Sha256::hexDigest(contextBytes);
    manifest.stateByteCount = contextBytes.size();
    manifest.payloads = std::move(payloads);
    manifest.omittedAudio = std::move(omittedAudio);
    if (audioIncluded) {
        std::vector<Uuid> ids;
        for (const LectureRecording& recording : included) ids.push_back(recording.id);
        manifest.includedAudioRecordingIDs = std::move(ids);
    }
    std::vector<TranscriptCacheOmission> omissions;
    for (const TranscriptRevision& revision : removedTranscripts)
        omissions.push_back({revision.recordingID, revision.id, revision.content.sha256});
    manifest.omittedTranscriptCaches = std::move(omissions);
    manifest.exclusions = backupExclusions(audioIncluded, !includeUnpinnedTranscriptCaches);
    return manifest;
}

// The library's "payloads" folder, when it opens as a real folder; otherwise none, and every
// payload goes through the verified read, which reports what is wrong.
std::optional<Folder> libraryPayloadsOf(const std::filesystem::path& libraryRoot) {
    try {
        return Folder::open(libraryRoot).openFolder(LibraryFolder::kPayloadsFolderName);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void exportWith(const PayloadSource& payload, const Folder* libraryPayloads,
                const ContextState& state, const std::filesystem::path& destination,
                bool includeUnpinnedTranscriptCaches,
                const RecordingAudioBackup::Scope& audioScope) {
    const std::filesystem::path target = checkedDestination(destination);
    requireNothingAt(target);
    const std::filesystem::path parentPath = target.parent_path();
    LibraryFolder::ensureDirectory(parentPath);
    const Folder parent = Folder::open(parentPath);

    const std::string stagingName = std::string(kBackupStagingPrefix) + Uuid::random().string();
    createBackupFolder(parent, stagingName);
    StagingFolderGuard guard(parent.pathOf(stagingName));
    const Folder staging = parent.openFolder(stagingName);
    const std::string payloadsName(kBackupPayloadsFolder);
    createBackupFolder(staging, payloadsName);
    const Folder payloadsFolder = staging.openFolder(payloadsName);

    std::vector<TranscriptRevision> removedTranscripts;
    ContextState copy =
        exportedCopy(state, includeUnpinnedTranscriptCaches, payload, removedTranscripts);
    PayloadCopier::requireWithinLimit(copy);
    PayloadCopier copier(payload, payloadsFolder, libraryPayloads);
    validate(copy, true, copier.source());

    std::vector<PayloadReference> references = allPayloads(copy);
    copier.copyAll(references);

    // The stored recordings still carry their local audio paths; the copy's do not.
    std::vector<LectureRecording> included =
        RecordingAudioBackup::exportAudio(state.recordings, staging.path(), audioScope);

    const std::string contextBytes = SnapshotStore::encode(copy);
    writeBackupFile(staging, std::string(kBackupContextFile), contextBytes);
    ContextBackupManifest manifest =
        manifestOf(contextBytes, std::move(references), omittedAudioOf(copy, included), included,
                   removedTranscripts, includeUnpinnedTranscriptCaches);
    writeBackupFile(staging, std::string(kBackupManifestFile), SnapshotStore::encode(manifest));
    syncBackupTree(staging);

    checkCancellation();
    // Never onto anything created at the destination meanwhile, a dangling link included.
    renameWithoutReplacing(parent, stagingName, parent, target.filename().string());
    guard.markMoved();
}

}  // namespace

void exportUnlocked(const PayloadSource& payload, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope) {
    exportWith(payload, nullptr, state, destination, includeUnpinnedTranscriptCaches, audioScope);
}

void exportUnlocked(const std::filesystem::path& libraryRoot, const ContextState& state,
                    const std::filesystem::path& destination, bool includeUnpinnedTranscriptCaches,
                    const RecordingAudioBackup::Scope& audioScope) {
    // A store of its own over the library's payloads: reads take no lock and keep no state, so
    // this is the library's verified read without its repository object.
    const PayloadStore store(libraryRoot);
    const PayloadSource verifiedRead = [&store](const PayloadReference& reference) {
        return store.readPayload(reference);
    };
    std::optional<Folder> libraryPayloads = libraryPayloadsOf(libraryRoot);
    exportWith(verifiedRead, libraryPayloads ? &*libraryPayloads : nullptr, state, destination,
               includeUnpinnedTranscriptCaches, audioScope);
}

void exportBackup(ContextRepository& repository, const std::filesystem::path& destination,
                  bool includingLinkedAudio) {
    BackupExportJob::begin(repository, destination, includingLinkedAudio).run(currentStopToken());
}

void exportBackupInBackground(ContextRepository& repository,
                              const std::filesystem::path& destination, bool includingLinkedAudio,
                              std::stop_token caller) {
    const BackupExportJob job =
        BackupExportJob::begin(repository, destination, includingLinkedAudio);
    backgroundIO([&] { job.run(currentStopToken()); }, std::move(caller));
}

// ---------------------------------------------------------------------------------------------
// BackupExportJob

BackupExportJob::BackupExportJob(std::filesystem::path libraryRoot,
                                 std::shared_ptr<const ContextState> state,
                                 std::filesystem::path destination, bool includingLinkedAudio)
    : libraryRoot_(std::move(libraryRoot)),
      state_(std::move(state)),
      destination_(std::move(destination)),
      includingLinkedAudio_(includingLinkedAudio) {}

BackupExportJob BackupExportJob::begin(ContextRepository& repository,
                                       const std::filesystem::path& destination,
                                       bool includingLinkedAudio) {
    // A destination that is taken fails before the lock is waited for. run() checks again:
    // something may appear there meanwhile.
    requireNothingAt(checkedDestination(destination));
    auto state = std::make_shared<const ContextState>(readStoredDocument(repository));
    return BackupExportJob(repository.rootURL(), std::move(state), destination,
                           includingLinkedAudio);
}

void BackupExportJob::run(std::stop_token stop) const {
    CancellationScope cancellation(std::move(stop));
    exportUnlocked(libraryRoot_, *state_, destination_, false,
                   userAudioScope(includingLinkedAudio_));
}

}  // namespace velto
