#include "core/Restore.h"

#include <fcntl.h>
#include <stdio.h>  // renameat
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/BackgroundFileWork.h"
#include "core/BackupExport.h"
#include "core/BackupFormat.h"
#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/LectureAudioBackup.h"
#include "core/PayloadStore.h"
#include "core/StateValidation.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/VerifiedFileRead.h"

namespace velto {

namespace fs = std::filesystem;

namespace detail {

// The result of a finished preparation, handed from the background job to the commit.
struct PreparedRestore {
    ContextState state;                        // the backup's document as read back from staging
    std::vector<PayloadReference> references;  // the manifest's entries; all staged
    std::vector<LectureRecording> audio;       // recordings whose audio was staged
};

// ".restore-<UUID>" in the library folder, laid out as an empty library of its own. Removed
// with everything in it when the restore ends; a failure of that removal is ignored.
//
// A restore killed midway cannot remove it, so the next opening of the library does
// (removeDeadRestoreStagings). Whether its restore still runs (in the app, while the bridge
// opens the library) is told by a lock: the restore holds its staging library's
// kRestoreStagingLockName from the moment the folder is made until the folder is gone, and
// makes both while it holds the library's transaction lock, which an opening holds
// exclusively while it looks. The transaction lock alone could not tell: a restore prepares
// for minutes without it.
class StagingLibrary {
  public:
    // The caller holds the library's transaction lock.
    explicit StagingLibrary(const fs::path& libraryRoot)
        : path_(libraryRoot / (std::string(kRestoreStagingPrefix) + Uuid::random().string())) {
        if (::mkdir(path_.c_str(), kBackupFolderMode) != 0)
            throwFileSystemError("create folder", path_, errno);
        try {
            if (::chmod(path_.c_str(), kBackupFolderMode) != 0)
                throwFileSystemError("set the mode of", path_, errno);
            held_.emplace(
                FileLock::open(Folder::open(path_), std::string(kRestoreStagingLockName)));
            held_->lock(FileLock::Mode::exclusive);  // new: no one else has it
            repository_ = std::make_unique<ContextRepository>(path_);
        } catch (...) {
            remove();
            throw;
        }
    }
    ~StagingLibrary() {
        repository_.reset();  // closes the store before its folder goes
        remove();             // and only then lets go of the lock
    }
    StagingLibrary(const StagingLibrary&) = delete;
    StagingLibrary& operator=(const StagingLibrary&) = delete;

    ContextRepository& repository() { return *repository_; }
    const fs::path& path() const { return path_; }

  private:
    void remove() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    fs::path path_;
    std::optional<FileLock> held_;
    std::unique_ptr<ContextRepository> repository_;
};

}  // namespace detail

void removeDeadRestoreStagings(const Folder& libraryRoot) {
    std::vector<std::string> entries;
    try {
        entries = libraryRoot.entryNames();
    } catch (const Error&) {
        return;  // left for the next opening
    }
    for (const std::string& entry : entries) {
        if (!entry.starts_with(kRestoreStagingPrefix)) continue;
        try {
            // A link of that name is never followed, nor removed.
            const std::optional<struct stat> status = libraryRoot.entryStatus(entry);
            if (!status || !S_ISDIR(status->st_mode)) continue;
            const Folder staging = libraryRoot.openFolder(entry);
            std::optional<FileLock> lock;
            try {
                lock.emplace(FileLock::openExisting(staging, std::string(kRestoreStagingLockName)));
            } catch (const FileNotFoundError&) {
                // Its restore ended between making the folder and its lock.
            }
            if (lock && !lock->tryLock(FileLock::Mode::exclusive)) continue;  // still running
            std::error_code ignored;
            fs::remove_all(libraryRoot.pathOf(entry), ignored);
        } catch (const Error&) {
            // Left for the next opening; a staging library takes room and harms nothing.
        }
    }
}

namespace {

using detail::PreparedRestore;
using detail::StagingLibrary;

PayloadSource verifiedReadOf(const ContextRepository& repository) {
    return [&repository](const PayloadReference& reference) {
        return repository.readPayload(reference);
    };
}

// ---------------------------------------------------------------------------------------------
// Reading a backup where it lies

// A failure to write into the staging library is the restore's own failure, not a flaw of the
// backup; it is carried past readBackup's conversion unchanged.
struct SinkFailure {
    std::exception_ptr error;
};

// A backup folder opened once, without following a link in its place; every file of it is read
// relative to that handle, so nothing swapped in after the check can redirect a read.
class BackupFolder {
  public:
    explicit BackupFolder(const fs::path& backup) : folder_(open(backup)) {}

    std::string readFile(std::string_view name, std::uint64_t maximum) const {
        ReadOptions options{.maximumBytes = maximum};
        return readRegularFile(folder_, std::string(name), options).bytes;
    }

    // The verified bytes of one backup blob.
    std::string readPayload(const PayloadReference& reference) {
        requireWellFormed(reference);
        std::string bytes;
        bytes.reserve(std::size_t(reference.byteCount));
        const VerifiedFileRead read = readVerifiedFile(
            payloads(), blobFileName(reference.sha256),
            ExpectedContent{.byteCount = reference.byteCount, .sha256 = reference.sha256.str()}, {},
            [&](std::string_view chunk) { bytes += chunk; });
        if (read.outcome != VerifiedFileRead::Outcome::verified)
            throw ContextRepositoryError::invalidBackup();
        return bytes;
    }

    // Copies one backup blob into `staged` and returns the copy's bytes once they verify: the
    // check of the backup's blob and its staging in one in-kernel copy and one hashing pass.
    // A blob that is missing, cannot be opened or read, or does not verify fails as the
    // backup's flaw; a failure to create, write or read back the copy is the restore's own
    // (SinkFailure).
    std::string stagePayload(const PayloadReference& reference, const Folder& staged) {
        requireWellFormed(reference);
        const fs::path blob = payloads().pathOf(blobFileName(reference.sha256));
        std::optional<std::string> bytes;
        try {
            bytes = copyBlobVerified(payloads(), staged, reference);
        } catch (const CancellationError&) {
            throw;
        } catch (const UnsafeFileError& error) {
            // A link, not a regular file, or cannot be opened: the backup's blob, or the copy.
            if (error.path() != blob) throw SinkFailure{std::current_exception()};
            throw;
        } catch (const FileSystemError& error) {
            // Missing or unreadable: the backup's blob, or the copy.
            if (error.path() != blob) throw SinkFailure{std::current_exception()};
            throw;
        } catch (...) {
            throw SinkFailure{std::current_exception()};
        }
        if (!bytes) throw ContextRepositoryError::invalidBackup();
        return std::move(*bytes);
    }

  private:
    static void requireWellFormed(const PayloadReference& reference) {
        if (!validDigest(reference.sha256) || reference.byteCount > kMaximumBackupPayloadBytes)
            throw ContextRepositoryError::invalidBackup();
    }

    const Folder& payloads() {
        if (!payloads_) payloads_ = folder_.openFolder(std::string(kBackupPayloadsFolder));
        return *payloads_;
    }

    static Folder open(const fs::path& backup) {
        if (!LibraryFolder::isFileURL(backup)) throw ContextRepositoryError::unsafePath();
        return Folder::open(backup);
    }

    Folder folder_;
    std::optional<Folder> payloads_;
};

// Reads one backup blob verified while the backup is checked. A restore passes one that stages
// each blob on that read instead of reading and hashing it again.
using BackupBlobReader = std::function<std::string(BackupFolder&, const PayloadReference&)>;

// A backup folder read and verified where it lies (every acceptance rule but the audio files'
// own bytes, which are checked while they are staged).
struct BackupContents {
    ContextState state;
    std::vector<PayloadReference> payloads;  // the manifest's entries, in its order
    std::vector<LectureRecording> audio;     // the recordings whose audio the backup holds
};

BackupContents readBackupUnconverted(const fs::path& backup, const BackupBlobReader& readBlob) {
    BackupFolder folder(backup);
    ContextBackupManifest manifest = decodeJson<ContextBackupManifest>(
        folder.readFile(kBackupManifestFile, kMaximumBackupManifestBytes));
    checkManifestHeader(manifest);

    const std::string contextBytes = folder.readFile(kBackupContextFile, kMaximumBackupStateBytes);
    checkStateBytes(manifest, contextBytes);
    ContextState state = decodeLibraryDocument(contextBytes);
    checkBackupDocument(manifest, state);

    // Every entry within its limits before any blob is read. The entries are exactly the
    // document's payloads, so validation's verified read of each referenced payload is also
    // the check of each entry's blob.
    BackupPayloadBudget budget;
    for (const PayloadReference& entry : manifest.payloads) budget.admit(entry);
    validate(state, true,
             [&](const PayloadReference& reference) { return readBlob(folder, reference); });

    std::vector<LectureRecording> audio =
        RecordingAudioBackup::selections(manifest, state.recordings);
    return {std::move(state), std::move(manifest.payloads), std::move(audio)};
}

// Throws unsupportedSchema for a manifest version other than 1 or 2 or a document schema
// version other than 1, CancellationError when cancelled, the failure of `readBlob` to write
// into the staging library unchanged, and invalidBackup for every other problem of the folder.
BackupContents readBackup(const fs::path& backup, const BackupBlobReader& readBlob) {
    try {
        return readBackupUnconverted(backup, readBlob);
    } catch (const CancellationError&) {
        throw;
    } catch (const SinkFailure& failure) {
        std::rethrow_exception(failure.error);
    } catch (const ContextRepositoryError& error) {
        if (error.kind() == ContextRepositoryError::Kind::unsupportedSchema) throw;
        throw ContextRepositoryError::invalidBackup();
    } catch (...) {
        // Missing or oversized files, links, JSON errors, failed validation: whatever is wrong
        // with the folder, it is not a backup this library can take.
        throw ContextRepositoryError::invalidBackup();
    }
}

// ---------------------------------------------------------------------------------------------
// Recovery copies

// A salvage copy of `state` for when a full recovery copy cannot be written: the document as
// stored (grants and local audio paths included), every payload that still reads back
// verified, and a note of the ones that did not. It has no manifest, so it can never be
// restored by mistake.
void exportIncompleteRecovery(const PayloadSource& payload, const ContextState& state,
                              const fs::path& destination) {
    LibraryFolder::ensureDirectory(destination);
    LibraryFolder::ensureDirectory(destination / std::string(kBackupPayloadsFolder));
    const Folder folder = Folder::open(destination);
    const Folder payloads = folder.openFolder(std::string(kBackupPayloadsFolder));

    writeFileAtomically(folder, std::string(kBackupContextFile), SnapshotStore::encode(state),
                        kBackupFileMode);
    IncompleteRecovery note;
    for (const PayloadReference& reference : allPayloads(state)) {
        std::string bytes;
        try {
            bytes = payload(reference);
        } catch (const CancellationError&) {
            throw;  // a cancelled restore is not a salvage
        } catch (const std::exception&) {
            note.missingPayloads.push_back(reference);
            continue;
        }
        writeFileAtomically(payloads, blobFileName(reference.sha256), bytes, kBackupFileMode);
    }
    writeFileAtomically(folder, std::string(kIncompleteRecoveryFile), SnapshotStore::encode(note),
                        kBackupFileMode);
}

// Reads the library in `libraryRoot` through its folder alone, never through its repository
// object (this runs in the background job).
void writeRecoveryCopy(const fs::path& libraryRoot, const ContextState& previous,
                       const fs::path& destination) {
    try {
        exportUnlocked(libraryRoot, previous, destination, true,
                       RecordingAudioBackup::Scope::managedRecovery(libraryRoot));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // Whatever stopped the full copy (a missing blob, an unreadable file), the student
        // still gets everything that can be read.
        const PayloadStore store(libraryRoot);
        exportIncompleteRecovery(
            [&store](const PayloadReference& reference) { return store.readPayload(reference); },
            previous, destination);
    }
}

// Checks the backup, copies it into the staging library and checks the copy again, then writes
// the recovery copy of `previous`, the document of the library in `libraryRoot`. Runs without
// any lock of the library and without its repository object.
PreparedRestore prepareRestore(const fs::path& libraryRoot, const fs::path& backup,
                               const ContextState& previous, StagingLibrary& staging) {
    ContextRepository& stage = staging.repository();
    const Folder stagedPayloads =
        Folder::open(stage.rootURL() / LibraryFolder::kPayloadsFolderName);
    // The staging library is new and private: a plain exclusive copy of each blob is enough,
    // made durable with the rest before the commit. A blob read a second time by the checks
    // (a cited text) is read where it lies.
    std::unordered_set<std::string> stagedDigests;
    auto stageBlob = [&](BackupFolder& folder, const PayloadReference& reference) {
        if (!stagedDigests.insert(reference.sha256.str()).second)
            return folder.readPayload(reference);
        return folder.stagePayload(reference, stagedPayloads);
    };
    BackupContents contents = readBackup(backup, stageBlob);
    RecordingAudioBackup::stage(contents.audio, backup, staging.path());

    // Checking the backup read every payload its document names, which the manifest's entries
    // are exactly; any it did not reach are staged now, each verified again.
    BackupFolder folder(backup);
    for (const PayloadReference& reference : contents.payloads) {
        checkCancellation();
        if (!stagedDigests.contains(reference.sha256.str())) {
            try {
                stageBlob(folder, reference);
            } catch (const SinkFailure& failure) {
                std::rethrow_exception(failure.error);
            }
        }
    }
    PayloadSource staged = verifiedReadOf(stage);
    stage.snapshotStore().writeState(contents.state);
    ContextState readBack = stage.snapshotStore().readState();
    // Both documents are validated against the staged bytes; when the store gave back exactly
    // what it was given, one validation is the other's, so it runs once.
    if (!(readBack == contents.state)) validate(contents.state, true, staged);
    validate(readBack, true, staged);

    writeRecoveryCopy(libraryRoot, previous, staging.path() / std::string(kStagedRecoveryFolder));
    syncBackupTree(stagedPayloads);
    return {std::move(readBack), std::move(contents.payloads), std::move(contents.audio)};
}

// ---------------------------------------------------------------------------------------------
// The commit

void keepRecoveryCopy(const fs::path& libraryRoot, const Folder& staging) {
    const fs::path backupsPath = libraryRoot / LibraryFolder::kBackupsFolderName;
    LibraryFolder::ensureDirectory(backupsPath);
    const Folder backups = Folder::open(backupsPath);
    renameWithoutReplacing(staging, std::string(kStagedRecoveryFolder), backups,
                           std::string(kRecoveryCopyPrefix) + Uuid::random().string());
}

// Moves each staged blob into the library's payloads. An existing regular blob of the same
// digest is replaced by the verified staged copy; anything else at a blob's path, a link even
// a dangling one included, is refused, and an entry that appears after the check is never
// replaced.
void installPayloads(const std::vector<PayloadReference>& references, const Folder& root,
                     const Folder& staging) {
    LibraryFolder::requireDirectory(root.pathOf(LibraryFolder::kPayloadsFolderName),
                                    LibraryFolder::ItemKind::directory);
    const Folder payloads = root.openFolder(LibraryFolder::kPayloadsFolderName);
    const Folder staged = staging.openFolder(LibraryFolder::kPayloadsFolderName);
    for (const PayloadReference& reference : references) {
        const std::string name = blobFileName(reference.sha256);
        std::optional<struct stat> existing = payloads.entryStatus(name);
        if (existing && !S_ISREG(existing->st_mode)) throw ContextRepositoryError::unsafePath();
        int moved = existing ? ::renameat(staged.fd(), name.c_str(), payloads.fd(), name.c_str())
                             : renameatWithoutReplacing(staged.fd(), name.c_str(), payloads.fd(),
                                                        name.c_str());
        if (moved != 0) throwFileSystemError("move", payloads.pathOf(name), errno);
    }
    // One sync per folder for the whole batch: the document that names the blobs is written
    // only after this.
    payloads.sync();
    staged.sync();
}

// `begunAt` is what the store held when the restore read the document its recovery copy keeps.
void commitRestore(ContextRepository& repository, PreparedRestore prepared,
                   std::uint64_t expectedRevision, const StoreBasis& begunAt,
                   const fs::path& stagingPath) {
    LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
    // The store must hold exactly what the restore read: no commit since, and no other bytes at
    // the path. A revision would not tell: a file put at the path meanwhile (a copy from another
    // machine) can hold the same revision with other content, which the recovery copy does not
    // keep. Checked again at the commit itself, whose last look is the one that counts.
    if (!repository.snapshotStore().holds(begunAt))
        throw ContextRepositoryError::libraryChangedDuringRestore();
    if (expectedRevision == std::numeric_limits<std::uint64_t>::max())
        throw ContextRepositoryError::invalidState("revision overflow");

    const Folder staging = Folder::open(stagingPath);
    keepRecoveryCopy(repository.rootURL(), staging);
    installPayloads(prepared.references, lock.root(), staging);
    std::unordered_map<Uuid, Text> audioPaths =
        RecordingAudioBackup::install(prepared.audio, stagingPath, repository.rootURL());

    ContextState next = std::move(prepared.state);
    for (LectureRecording& recording : next.recordings) {
        auto installed = audioPaths.find(recording.id);
        if (installed != audioPaths.end())
            recording.localAudioPath = installed->second;
        else
            recording.localAudioPath.reset();
    }
    next.grants.clear();
    // Every blob the document names was just renamed into place from the staging library,
    // where both validations read it verified, and the staging library was private to this
    // restore: there is nothing unavailable to find, so the lock is not held for hashing up to
    // 1 GiB again. The next refresh audits the library as always.
    try {
        repository.commitUntilLanded(
            [&](const ContextRepository::StoredDocument& stored) {
                // Built only on what the restore read (its last look is the commit's own): a
                // file put at the path since is someone else's, and is kept as it came.
                if (!sameDocument(stored.basis.document, begunAt.document) ||
                    stored.state->revision != expectedRevision) {
                    throw ContextRepositoryError::libraryChangedDuringRestore();
                }
                return next;
            },
            ContextRepository::PayloadsAt::justVerified);
    } catch (const LibraryReplacedError&) {
        throw ContextRepositoryError::libraryChangedDuringRestore();
    }
}

}  // namespace

void restoreBackupInBackground(ContextRepository& repository, const fs::path& backup,
                               std::uint64_t expectedRevision, const RestoreVeto& beforeCommit,
                               std::stop_token caller) {
    RestoreJob job = RestoreJob::begin(repository, backup, expectedRevision);
    // The job watches the caller's own token, so a stop requested after the background job
    // ended is still seen by the commit's check.
    backgroundIO([&] { job.prepare(caller); }, caller);
    job.commit(repository, beforeCommit);
}

void restoreBackup(ContextRepository& repository, const fs::path& backup) {
    std::optional<ContextRepository::StoredDocument> previous;
    std::optional<StagingLibrary> staging;
    {
        LibraryLock lock = repository.lock(LibraryLock::Mode::shared);
        previous = repository.storedDocumentLocked();
        staging.emplace(repository.rootURL());
    }
    PreparedRestore prepared =
        prepareRestore(repository.rootURL(), backup, *previous->state, *staging);
    commitRestore(repository, std::move(prepared), previous->state->revision, previous->basis,
                  staging->path());
}

// ---------------------------------------------------------------------------------------------
// RestoreJob

RestoreJob::RestoreJob(fs::path libraryRoot, fs::path backup, std::uint64_t expectedRevision,
                       ContextState previous, StoreBasis begunAt,
                       std::unique_ptr<StagingLibrary> staging)
    : libraryRoot_(std::move(libraryRoot)),
      backup_(std::move(backup)),
      expectedRevision_(expectedRevision),
      previous_(std::move(previous)),
      begunAt_(begunAt),
      staging_(std::move(staging)) {}

RestoreJob::RestoreJob(RestoreJob&& other) noexcept = default;
RestoreJob& RestoreJob::operator=(RestoreJob&& other) noexcept = default;
RestoreJob::~RestoreJob() = default;

RestoreJob RestoreJob::begin(ContextRepository& repository, const fs::path& backup,
                             std::uint64_t expectedRevision) {
    LibraryLock lock = repository.lock(LibraryLock::Mode::shared);
    ContextRepository::StoredDocument previous = repository.storedDocumentLocked();
    // The caller shows the repository's document: the stored one must be that very document,
    // not only one of the same revision (a file put at the path since may hold the same
    // revision with other content).
    if (previous.state != repository.snapshot() || previous.state->revision != expectedRevision)
        throw ContextRepositoryError::libraryChangedDuringRestore();
    auto staging = std::make_unique<StagingLibrary>(repository.rootURL());
    return RestoreJob(repository.rootURL(), backup, expectedRevision, *previous.state,
                      previous.basis, std::move(staging));
}

void RestoreJob::prepare(std::stop_token stop) {
    if (!staging_ || prepared_) throw std::logic_error("a restore is prepared once, before commit");
    stop_ = stop;
    CancellationScope cancellation(std::move(stop));
    prepared_ = std::make_unique<PreparedRestore>(
        prepareRestore(libraryRoot_, backup_, previous_, *staging_));
}

void RestoreJob::commit(ContextRepository& repository, const RestoreVeto& beforeCommit) {
    if (!prepared_) throw std::logic_error("a restore commits only after its preparation");
    // Taken out of the job, so the staging library goes when this returns or throws.
    const std::unique_ptr<StagingLibrary> staging = std::move(staging_);
    std::unique_ptr<PreparedRestore> prepared = std::move(prepared_);
    if (stop_.stop_requested()) throw CancellationError();
    if (beforeCommit) beforeCommit();
    commitRestore(repository, std::move(*prepared), expectedRevision_, begunAt_, staging->path());
}

}  // namespace velto
