/*
 * Copies the audio of recordings into a backup and brings it back, checking size and digest on
 * each copy. An export selects recordings, checks their limits and writes one file per digest into
 * the backup's audio folder. A restore runs in three steps: selections() matches the manifest with
 * the recordings, stage() copies the verified files into a staging folder, and install() renames
 * them into the library and returns the new paths. File names derive from the digest, so
 * recordings with the same bytes share one file.
 */
#include "core/LectureAudioBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>

#include "core/ContextRepositoryError.h"
#include "core/StateValidation.h"
#include "platform/Files.h"
#include "platform/VerifiedFileRead.h"

namespace velto {

namespace {

// Creation fails if the name is already taken, even by a link, so a copy never writes over or
// through an existing entry.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

ContextRepositoryError unavailable(const LectureRecording& recording) {
    return ContextRepositoryError::unavailableBackupAudio(recording.filename);
}

// An audio file to read, or to create, inside an open folder.
struct FileInFolder {
    // Held by reference: the folder must stay open for as long as this value is used.
    const Folder& folder;
    std::string name;
};

// Reads `source` as every verified file is read, into the destination, if any (created with the
// first bytes), and requires exactly the recording's size and digest from a file that did not
// change while it was read. A source that is missing, a symbolic link or cannot be opened fails
// with `cannotOpen`; every other fault of it with unavailableBackupAudio. A partly written
// destination is left for the caller to remove.
void copyVerified(const FileInFolder& source, const LectureRecording& recording,
                  const std::optional<FileInFolder>& destination,
                  const ContextRepositoryError& cannotOpen) {
    FileDescriptor target;
    const std::filesystem::path targetPath =
        destination ? destination->folder.pathOf(destination->name) : std::filesystem::path();
    auto write = [&](std::string_view bytes) {
        // Without a destination the source is still read to its end and verified; only the writing
        // is left out.
        if (!destination) return;
        // Opened on the first call only, so a source that cannot be opened leaves no empty file
        // behind.
        if (!target) {
            target = FileDescriptor(::openat(destination->folder.fd(), destination->name.c_str(),
                                             kCreateFlags, kBackupFileMode));
            if (!target) throwFileSystemError("create", targetPath, errno);
        }
        writeAll(target.get(), bytes, targetPath);
    };

    VerifiedFileRead read;
    try {
        read = readVerifiedFile(
            source.folder, source.name,
            ExpectedContent{.byteCount = recording.sizeBytes, .sha256 = recording.sha256.str()}, {},
            write);
    } catch (const UnsafeFileError& error) {
        // Something of the wrong kind under the name is always reported as unavailable audio, even
        // when the caller passed another error for a source it cannot open.
        if (error.reason() == UnsafeFileError::Reason::wrongKind) throw unavailable(recording);
        throw cannotOpen;
    } catch (const FileChangedError&) {
        throw unavailable(recording);
    } catch (const FileSystemError& error) {
        // Errors thrown by `write` arrive here too, and the path tells them apart. A full disk at
        // the destination must not be reported as bad source audio, which a recovery export would
        // skip.
        if (destination && error.path() == targetPath) throw;  // the copy's own failure
        if (error.errorNumber() == ENOENT) throw cannotOpen;
        throw unavailable(recording);
    }
    // The bytes may already be in the destination at this point, as the digest is known only after
    // the last of them.
    if (read.outcome != VerifiedFileRead::Outcome::verified) throw unavailable(recording);

    if (target) {
        // Backups and restores must survive a crash once they report success.
        if (::fsync(target.get()) != 0) throwFileSystemError("sync", targetPath, errno);
        // Ownership is given up before closing, so the destructor cannot close the same number a
        // second time, not even when close() fails.
        int fd = target.release();
        if (::close(fd) != 0) throwFileSystemError("close", targetPath, errno);
    }
}

// The folder that holds a linked recording's audio, reached as its path reaches it (links
// included): only the audio file itself is never followed.
Folder folderHoldingAudio(const std::filesystem::path& audio, const LectureRecording& recording) {
    // A path that ends in a slash has an empty file name, and "." and ".." name folders, so none
    // of them can be an audio file.
    const std::filesystem::path name = audio.filename();
    if (name.empty() || name == "." || name == "..") throw unavailable(recording);
    try {
        return Folder::openFollowingLinks(audio.parent_path());
    } catch (const Error&) {
        throw unavailable(recording);
    }
}

// Creates a private folder for audio. With `acceptExisting`, an entry already there is left
// for the caller to open (and refuse when it is not a real folder).
void createAudioFolder(const Folder& parent, const std::string& name, bool acceptExisting) {
    try {
        createBackupFolder(parent, name);
    } catch (const FileExistsError&) {
        if (!acceptExisting) throw;
        return;
    }
    // Makes the entry of the new folder durable; syncing the files inside it would not do that.
    parent.sync();
}

// A zero byte would end the path early in a system call, so "/a/b", a zero byte and "c" would open
// "/a/b" instead.
bool isAbsoluteWithoutNul(const Text& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

std::optional<Folder> openManagedAudioFolder(const std::filesystem::path& libraryFolder) {
    try {
        return Folder::open(libraryFolder / std::string(RecordingAudioBackup::kManagedAudioFolder));
    } catch (const std::exception&) {
        // Missing, a link or not a folder: the library manages no audio.
        return std::nullopt;
    }
}

// Recordings without a local path have no audio to copy. Under ManagedRecovery the stored path
// must also equal the managed path character for character, so audio elsewhere, or the same file
// spelled differently, is left out.
std::vector<LectureRecording> selectForExport(const std::vector<LectureRecording>& recordings,
                                              const RecordingAudioBackup::Scope& scope) {
    std::vector<LectureRecording> selected;
    for (const LectureRecording& recording : recordings) {
        if (!recording.localAudioPath) continue;
        if (const auto* managed =
                std::get_if<RecordingAudioBackup::Scope::ManagedRecovery>(&scope.value)) {
            std::string managedPath =
                RecordingAudioBackup::managedAudioPath(managed->libraryFolder, recording.sha256);
            if (recording.localAudioPath->str() != managedPath) continue;
        }
        selected.push_back(recording);
    }
    return selected;
}

void removeIfPresent(const Folder& folder, const std::string& name) {
    // The file may never have been created, since copyVerified() creates it only with the first
    // bytes.
    if (!folder.entryStatus(name)) return;
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0)
        throwFileSystemError("remove", folder.pathOf(name), errno);
}

}  // namespace

// Used both to store paths in install() and to recognise them in selectForExport(). A change of
// the form here would make recordings with older stored paths drop out of recovery copies.
std::string RecordingAudioBackup::managedAudioPath(const std::filesystem::path& libraryFolder,
                                                   std::string_view sha256) {
    return (libraryFolder / std::string(kManagedAudioFolder) / audioFileName(sha256)).string();
}

void RecordingAudioBackup::checkBounds(const std::vector<LectureRecording>& recordings) {
    std::uint64_t total = 0;
    std::unordered_map<std::string, std::uint64_t> sizeOfDigest;
    for (const LectureRecording& recording : recordings) {
        // The total never passes its limit, so the subtraction cannot wrap, whereas adding first
        // could. With a limit of 100 and 70 used, a size of 30 passes and 31 is refused.
        // Recordings that share a digest are each counted in full.
        if (!validDigest(recording.sha256) || recording.sizeBytes < 1 ||
            recording.sizeBytes > kMaximumBackupAudioFileBytes ||
            recording.sizeBytes > kMaximumBackupAudioTotalBytes - total)
            throw unavailable(recording);
        auto [known, inserted] = sizeOfDigest.emplace(recording.sha256.str(), recording.sizeBytes);
        // One digest stands for one content, so two sizes for it cannot both be right.
        if (!inserted && known->second != recording.sizeBytes) throw unavailable(recording);
        total += recording.sizeBytes;
    }
}

// Returns the recordings whose audio was verified, including those that share a file with an
// earlier one. Audio that cannot be verified ends an ordinary export with an error but is merely
// left out under ManagedRecovery.
std::vector<LectureRecording> RecordingAudioBackup::exportAudio(
    const std::vector<LectureRecording>& recordings, const std::filesystem::path& backupFolder,
    const Scope& scope) {
    if (std::holds_alternative<Scope::Omit>(scope.value)) return {};
    const auto* managed = std::get_if<Scope::ManagedRecovery>(&scope.value);

    std::optional<Folder> managedFolder;
    if (managed) {
        managedFolder = openManagedAudioFolder(managed->libraryFolder);
        if (!managedFolder) return {};
    }
    std::vector<LectureRecording> selected = selectForExport(recordings, scope);
    // Runs before any folder is created, so a refusal leaves the backup folder as it was.
    checkBounds(selected);
    if (selected.empty()) return {};

    Folder backup = Folder::open(backupFolder);
    const std::string audioName(kBackupAudioFolder);
    // An audio folder that already exists is an error here, so the export always starts with a
    // folder of its own.
    createAudioFolder(backup, audioName, false);
    Folder audio = backup.openFolder(audioName);

    std::vector<LectureRecording> included;
    std::unordered_set<std::string> copiedDigests;
    for (const LectureRecording& recording : selected) {
        if (!isAbsoluteWithoutNul(*recording.localAudioPath)) throw unavailable(recording);
        std::optional<FileInFolder> destination;
        // If recordings A and B share a digest, A is copied and B gets no destination, yet B's own
        // source is still verified before B counts as included.
        if (!copiedDigests.contains(recording.sha256.str()))
            destination.emplace(FileInFolder{audio, audioFileName(recording.sha256)});
        try {
            if (managed) {
                copyVerified({*managedFolder, audioFileName(recording.sha256)}, recording,
                             destination, unavailable(recording));
            } else {
                const std::filesystem::path path(recording.localAudioPath->str());
                // The temporary folder is held by reference and lives until this statement ends,
                // which covers the whole copy.
                copyVerified({folderHoldingAudio(path, recording), path.filename().string()},
                             recording, destination, unavailable(recording));
            }
        } catch (const ContextRepositoryError& error) {
            // Only unavailable audio is skipped. Failures to write the copy are of another type
            // and pass this handler, so they stop a recovery export as well.
            if (!managed || error.kind() != ContextRepositoryError::Kind::unavailableBackupAudio)
                throw;
            // A recovery copy goes on without audio it cannot verify; only its partial copy
            // has to go.
            if (destination) removeIfPresent(audio, destination->name);
            continue;
        }
        // Noted only after success. If the first recording with a digest fails, the next one tries
        // the copy again, which works because the partial file was removed and the name is free.
        copiedDigests.insert(recording.sha256.str());
        included.push_back(recording);
    }
    // The contents were synced file by file; this makes their names in the folder durable.
    audio.sync();
    return included;
}

// Cross-checks manifest and recordings before any audio is touched: every recording must be either
// listed as included or named as omitted. The result follows the order of the recordings, not that
// of the manifest.
std::vector<LectureRecording> RecordingAudioBackup::selections(
    const ContextBackupManifest& manifest, const std::vector<LectureRecording>& recordings) {
    // A local path in a backup's document makes the backup invalid; paths are assigned later by
    // install().
    for (const LectureRecording& recording : recordings)
        if (recording.localAudioPath) throw ContextRepositoryError::invalidBackup();

    if (manifest.version == kBackupVersionWithoutAudio) {
        if (manifest.includedAudioRecordingIDs) throw ContextRepositoryError::invalidBackup();
        return {};
    }
    if (!manifest.includedAudioRecordingIDs ||
        manifest.includedAudioRecordingIDs->size() > recordings.size())
        throw ContextRepositoryError::invalidBackup();

    const std::vector<Uuid>& includedIDs = *manifest.includedAudioRecordingIDs;
    // The set drops repeated ids, which the size checks below then reveal: [a, a, b] leaves 2 of
    // 3, and [a, x] with an unknown x selects only 1 of 2.
    std::unordered_set<Uuid> listed(includedIDs.begin(), includedIDs.end());
    std::vector<LectureRecording> selected;
    std::vector<std::string> omittedNames;
    for (const LectureRecording& recording : recordings) {
        if (listed.contains(recording.id))
            selected.push_back(recording);
        else
            omittedNames.push_back(recording.filename.str());
    }
    // Every listed id must name a recording, and none twice.
    if (selected.size() != includedIDs.size() || listed.size() != includedIDs.size())
        throw ContextRepositoryError::invalidBackup();

    std::vector<std::string> manifestNames(manifest.omittedAudio.begin(),
                                           manifest.omittedAudio.end());
    // Sorting both lists makes their order irrelevant while repeated names still count: two
    // omitted recordings with one file name need that name twice in the manifest.
    std::sort(omittedNames.begin(), omittedNames.end());
    std::sort(manifestNames.begin(), manifestNames.end());
    if (omittedNames != manifestNames) throw ContextRepositoryError::invalidBackup();

    checkBounds(selected);
    return selected;
}

void RecordingAudioBackup::stage(const std::vector<LectureRecording>& recordings,
                                 const std::filesystem::path& backupFolder,
                                 const std::filesystem::path& stagingFolder) {
    if (recordings.empty()) return;
    const std::string audioName(kBackupAudioFolder);
    std::optional<Folder> backupAudio;
    try {
        backupAudio = Folder::open(backupFolder).openFolder(audioName);
    } catch (const std::exception&) {
        throw ContextRepositoryError::invalidBackup();
    }
    // Opened outside the try block, so a fault of the staging folder keeps its own error and is
    // not blamed on the backup.
    Folder staging = Folder::open(stagingFolder);
    createAudioFolder(staging, audioName, false);
    Folder stagedAudio = staging.openFolder(audioName);

    std::unordered_set<std::string> stagedDigests;
    for (const LectureRecording& recording : recordings) {
        // One copy per digest is enough, and a second attempt would fail because the staged file
        // already exists.
        if (!stagedDigests.insert(recording.sha256.str()).second) continue;
        std::string name = audioFileName(recording.sha256);
        // A file missing from the backup makes the backup invalid, while one with the wrong size
        // or digest is reported as unavailable audio with the recording's name.
        copyVerified({*backupAudio, name}, recording, FileInFolder{stagedAudio, name},
                     ContextRepositoryError::invalidBackup());
    }
    stagedAudio.sync();
}

std::unordered_map<Uuid, Text> RecordingAudioBackup::install(
    const std::vector<LectureRecording>& recordings, const std::filesystem::path& stagingFolder,
    const std::filesystem::path& libraryFolder) {
    if (recordings.empty()) return {};
    const std::string managedName(kManagedAudioFolder);
    Folder library = Folder::open(libraryFolder);
    // The library may already have this folder from earlier work, so an existing entry is
    // accepted; opening it below refuses one that is not a real folder.
    createAudioFolder(library, managedName, true);

    std::optional<Folder> managed;
    try {
        managed = library.openFolder(managedName);
    } catch (const std::exception&) {
        throw ContextRepositoryError::unsafePath();
    }
    std::optional<Folder> staged;
    try {
        staged = Folder::open(stagingFolder).openFolder(std::string(kBackupAudioFolder));
    } catch (const std::exception&) {
        throw ContextRepositoryError::invalidBackup();
    }

    std::unordered_map<Uuid, Text> paths;
    std::unordered_set<std::string> movedDigests;
    for (const LectureRecording& recording : recordings) {
        std::string name = audioFileName(recording.sha256);
        // The rename takes the file out of staging, so a second recording with the same digest has
        // nothing left to move. It still gets its path below, equal to that of the first.
        if (movedDigests.insert(recording.sha256.str()).second) {
            // A file already there under this digest is replaced by the verified staged copy
            // of the same bytes.
            if (::renameat(staged->fd(), name.c_str(), managed->fd(), name.c_str()) != 0)
                throwFileSystemError("move", managed->pathOf(name), errno);
        }
        paths[recording.id] = Text(managedAudioPath(libraryFolder, recording.sha256));
    }
    // A rename changes two folders, so both are synced, and the paths are returned only after
    // that.
    managed->sync();
    staged->sync();
    return paths;
}

}  // namespace velto
