#include "capture/TakeRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "capture/AudioConfig.h"
#include "capture/CaptureError.h"
#include "capture/CaptureFileFinalization.h"
#include "capture/CaptureLease.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioFileProbe.h"
#include "platform/audio/TornFragment.h"

namespace velto {

namespace {

// The take's file, opened once without following a link: everything the salvage reads and
// judges goes through this descriptor, and the file is cut only while its path still names it
// unchanged. What was judged is its identity as the descriptor saw it when opened (device,
// inode, size and times); a file put at the path or changed after that is not what was judged.
// Where times cannot tell a rewrite in place apart (a file system that counts whole seconds,
// a rewrite within one clock tick), the bytes can: the fragment a cut removes is found torn
// again just before the cut, and the marker is written only for the bytes judged and checked
// against the audio before the take is handed over.
class TakeFile {
  public:
    explicit TakeFile(const std::filesystem::path& audioURL) : audioURL_(audioURL) {
        Folder folder = Folder::openFollowingLinks(audioURL.parent_path());
        fd_ = openEntry(folder, O_RDONLY);
        struct stat status {};
        if (::fstat(fd_.get(), &status) != 0) throwFileSystemError("stat", audioURL_, errno);
        if (!S_ISREG(status.st_mode)) throw RecordingManifestError::invalidRecording();
        judged_ = FileIdentity::of(status);
    }

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return std::uint64_t(judged_.size); }

    // The SHA-256 of the file's first `length` bytes, read through the descriptor.
    std::string digestOf(std::uint64_t length) const {
        Sha256 hasher;
        std::string chunk(kReadChunkBytes, '\0');
        for (std::uint64_t at = 0; at < length;) {
            const std::size_t wanted =
                std::size_t(std::min<std::uint64_t>(chunk.size(), length - at));
            const ssize_t got = readFullyAt(fd_.get(), chunk.data(), wanted, off_t(at));
            if (got < 0) throwFileSystemError("read", audioURL_, errno);
            // Shorter than it was judged.
            if (std::size_t(got) < wanted) throw FileChangedError(audioURL_);
            hasher.update(std::string_view(chunk.data(), std::size_t(got)));
            at += std::uint64_t(got);
        }
        return toHex(hasher.finish());
    }

    // True while the path names the descriptor's file and neither moved from what was judged.
    bool isAsJudged() const {
        struct stat atPath {};
        struct stat held {};
        return ::fstatat(AT_FDCWD, audioURL_.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) == 0 &&
               ::fstat(fd_.get(), &held) == 0 && FileIdentity::of(atPath) == judged_ &&
               FileIdentity::of(held) == judged_;
    }

    // Cuts the file back to its first `length` bytes, where its torn last fragment begins, and
    // syncs it; what is judged from then on is the file so cut. The cut goes through a writable
    // descriptor opened at the path, which must be the judged file unchanged and still torn
    // there: another file at the path, or this one changed (grown by a sync client, rewritten
    // in place), is left as it is, for a later pass, with FileChangedError.
    void cutTo(std::uint64_t length) {
        if (length == size()) return;
        Folder folder = Folder::openFollowingLinks(audioURL_.parent_path());
        FileDescriptor writable = openEntry(folder, O_RDWR);
        struct stat status {};
        if (::fstat(writable.get(), &status) != 0) throwFileSystemError("stat", audioURL_, errno);
        if (FileIdentity::of(status) != judged_) throw FileChangedError(audioURL_);
        if (lengthWithoutTornFragment(writable.get(), size()) != length)
            throw FileChangedError(audioURL_);
        if (::ftruncate(writable.get(), off_t(length)) != 0)
            throwFileSystemError("truncate", audioURL_, errno);
        if (::fsync(writable.get()) != 0) throwFileSystemError("sync", audioURL_, errno);
        if (::fstat(writable.get(), &status) != 0) throwFileSystemError("stat", audioURL_, errno);
        judged_ = FileIdentity::of(status);
    }

  private:
    FileDescriptor openEntry(const Folder& folder, int access) const {
        int raw = ::openat(folder.fd(), audioURL_.filename().c_str(),
                           access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (raw < 0) throwFileSystemError("open", audioURL_, errno);
        return FileDescriptor(raw);
    }

    std::filesystem::path audioURL_;
    FileDescriptor fd_;
    FileIdentity judged_;
};

// The hidden plain copy that a rewrite interrupted by the end of its process left beside the
// take. Only a regular file of that name is ours to remove; the take itself is not touched.
void removeInterruptedRewrite(const std::filesystem::path& audioURL) {
    try {
        Folder folder = Folder::openFollowingLinks(audioURL.parent_path());
        const std::string name = AacFileWriter::plainRewriteName(audioURL.filename().string());
        std::optional<struct stat> status = folder.entryStatus(name);
        if (status && S_ISREG(status->st_mode)) ::unlinkat(folder.fd(), name.c_str(), 0);
    } catch (const std::exception&) {
        // A folder that cannot be opened: the take's own recovery meets it too.
    }
}

// Writes the completion marker of the take for the bytes it was judged on; a disk too full for
// it is told apart from other failures, and a file that no longer holds those bytes from them
// too.
void writeMarker(const std::filesystem::path& audioURL, const std::string& judgedDigest) {
    try {
        RecordingManifest::writeJudged(audioURL, judgedDigest);
    } catch (const FileSystemError& error) {
        if (isOutOfSpace(error.errorNumber())) throw NoRoomForTakeError();
        throw;
    } catch (const RecordingManifestError&) {
        throw FileChangedError(audioURL);
    }
}

// Most starts and polls find no journal: a folder read is all they cost.
bool isEmpty(const TakeJournal& journal) {
    std::error_code noJournal;
    return std::filesystem::is_empty(journal.folder(), noJournal) || noJournal;
}

enum class AudioWhereabouts { present, gone, unreachable };

bool isTheTakesFolder(const JournalledTake& take, const FileIdentity& folder) {
    return take.folder == TakeFolder::of(folder);
}

// Only the take's own folder answering without the file means the audio is gone. A folder that
// is absent or does not answer may be a synced folder its client has not mounted yet or a drive
// unplugged for a moment, and another folder at its path may be the empty mount point that
// drive left: its take waits. An entry that does not say which folder it was written in (one
// written before that was recorded) cannot tell its folder from such a mount point, so it waits
// too. The folder is looked at before and after the file, so one that went away (or was mounted
// over) in between is not taken for one without it.
AudioWhereabouts whereabouts(const JournalledTake& take, const TakeRecovery::FolderLook& look) {
    const std::filesystem::path folderPath = take.audioURL.parent_path();
    const std::optional<FileIdentity> folder = look(folderPath);
    struct stat status {};
    if (::lstat(take.audioURL.c_str(), &status) == 0) return AudioWhereabouts::present;
    if (errno != ENOENT || !folder || !isTheTakesFolder(take, *folder))
        return AudioWhereabouts::unreachable;
    return look(folderPath) == folder ? AudioWhereabouts::gone : AudioWhereabouts::unreachable;
}

bool isFinalized(const JournalledTake& take) {
    return somethingExistsAt(RecordingManifest::markerPath(take.audioURL));
}

// The marker beside the take, refused when it does not describe this file.
RecordingManifest markerOf(const std::filesystem::path& audioURL) {
    RecordingManifest marker = RecordingManifest::read(RecordingManifest::markerPath(audioURL));
    if (!marker.describes(audioURL)) throw CaptureError::invalidConfiguration();
    return marker;
}

FinalizedCapture captureOf(const RecordingManifest& marker, const std::filesystem::path& audioURL,
                           const CaptureSession& session) {
    return FinalizedCapture{.session = session,
                            .filename = marker.filename,
                            .sizeBytes = marker.sizeBytes,
                            .sha256 = marker.sha256,
                            .audioURL = audioURL,
                            .readyURL = RecordingManifest::markerPath(audioURL)};
}

// The length of the audio the demuxer described, none when it could not read it.
double durationOf(const std::optional<AudioFileFormat>& format) {
    if (!format || format->sampleRate <= 0) return 0;
    return double(format->frameCount) / format->sampleRate;
}

}  // namespace

NoRoomForTakeError::NoRoomForTakeError()
    : Error("The disk is full: the recording's completion marker cannot be written.") {}

TakeFolderAwayError::TakeFolderAwayError()
    : Error("The recording's folder went away while the recording was checked.") {}

TakeChangedError::TakeChangedError()
    : Error("The recording changed after its completion marker was written.") {}

FinalizedCapture TakeRecovery::readBackMarker(const std::filesystem::path& audioURL,
                                              const CaptureSession& session) {
    const RecordingManifest marker = markerOf(audioURL);
    // The marker is what Velto remembers of the audio; the file is what playback will verify.
    if (!marker.matchesRecording(audioURL)) throw TakeChangedError();
    return captureOf(marker, audioURL, session);
}

FinalizedCapture TakeRecovery::readBackOwnMarker(const std::filesystem::path& audioURL,
                                                 const CaptureSession& session) {
    return captureOf(markerOf(audioURL), audioURL, session);
}

bool TakeRecovery::audioStillMatches(const FinalizedCapture& capture) {
    return verifiedAudioIdentity(capture).has_value();
}

std::optional<FileIdentity> TakeRecovery::verifiedAudioIdentity(const FinalizedCapture& capture) {
    const RecordingManifest identity{
        .filename = capture.filename, .sizeBytes = capture.sizeBytes, .sha256 = capture.sha256};
    return identity.verifiedIdentity(capture.audioURL);
}

std::optional<std::string> TakeRecovery::checkStoppedTake(int fd, std::uint64_t length) {
    return CaptureFileFinalization::problemOfStoppedPrefix(fd, length);
}

RecoveredTake TakeRecovery::salvage(const std::filesystem::path& audioURL,
                                    const CaptureSession& session, const AudioCheck& check,
                                    const FolderLook& look, const StepHook& atStep) {
    const std::optional<FileIdentity> folder = look(audioURL.parent_path());
    // Nothing is read or cut while the marker could not be written anyway.
    if (!hasRoomForAFile(audioURL.parent_path())) throw NoRoomForTakeError();
    TakeFile take(audioURL);
    atStep(SalvageStep::opened);
    // Only a last fragment the file stops inside is torn; damage anywhere else cuts nothing.
    const std::uint64_t kept = lengthWithoutTornFragment(take.fd(), take.size());
    atStep(SalvageStep::measured);
    // Judged as a file that was stopped on request, before anything is cut: what a cut would
    // leave must be usable audio, or the file stays as it is. Those are the bytes the marker
    // may announce.
    const std::string judgedDigest = take.digestOf(kept);
    if (std::optional<std::string> problem = check(take.fd(), kept)) {
        // Before the take is given up its folder is looked at again: one that went away while
        // the take was judged, or is no longer the one it was (mounted over, moved away and
        // back), may have failed the reading rather than the audio. So may a file that changed
        // or was replaced meanwhile: what was judged is not what is there now.
        if (look(audioURL.parent_path()) != folder) throw TakeFolderAwayError();
        if (!take.isAsJudged() || take.digestOf(kept) != judgedDigest)
            throw FileChangedError(audioURL);
        throw UnusableTakeError(*problem);
    }
    atStep(SalvageStep::judged);
    take.cutTo(kept);
    atStep(SalvageStep::cut);
    writeMarker(audioURL, judgedDigest);
    atStep(SalvageStep::marked);
    // What is handed over is what the marker says and the file still holds: the marker is
    // checked against the audio (bytes a rewrite changed after the marker was written, which
    // times cannot always tell, throw TakeChangedError).
    const FinalizedCapture capture = readBackMarker(audioURL, session);
    return RecoveredTake{
        .capture = capture,
        .durationSeconds = durationOf(probeAudioFilePrefix(take.fd(), take.size()))};
}

RecoveredTake TakeRecovery::readBackFinished(const std::filesystem::path& audioURL,
                                             const CaptureSession& session, const AudioCheck& check,
                                             const FolderLook& look, const StepHook& atStep) {
    try {
        return RecoveredTake{.capture = readBackMarker(audioURL, session),
                             .durationSeconds = durationOf(probeAudioFile(audioURL))};
    } catch (const TakeChangedError&) {
        // A copy or sync that stopped short, a drive pulled mid-write, bytes added or replaced:
        // what is whole of the file now is the take, as for one cut short while recorded.
        return salvage(audioURL, session, check, look, atStep);
    }
}

std::vector<RecoveredTake> TakeRecovery::recoverInterrupted(const std::filesystem::path& leaseURL,
                                                            const AudioCheck& check,
                                                            const FolderLook& look,
                                                            const TakeFilter& takesOver,
                                                            const StepHook& atStep) {
    // Without a journal the lease (a locked, written, synced file) is left alone.
    if (isEmpty(TakeJournal(leaseURL))) return {};
    std::unique_ptr<CaptureLease> lease;
    try {
        lease = CaptureLease::acquire(leaseURL, Uuid::random());
    } catch (const std::exception&) {
        return {};  // a recorder runs (or the lease cannot be had): its takes are not ours
    }
    TakeJournal journal(leaseURL);
    std::vector<RecoveredTake> recovered;
    for (const JournalledTake& take : journal.entries()) {
        // Hashing a long take is costly: one that is not the caller's is not read at all.
        if (!takesOver(take.session)) continue;
        removeInterruptedRewrite(take.audioURL);
        const AudioWhereabouts audio = whereabouts(take, look);
        if (audio == AudioWhereabouts::unreachable) continue;  // kept until its folder is back
        if (audio == AudioWhereabouts::gone) {
            journal.remove(take.session.id);
            continue;
        }
        try {
            recovered.push_back(
                isFinalized(take)
                    ? readBackFinished(take.audioURL, take.session, check, look, atStep)
                    : salvage(take.audioURL, take.session, check, look, atStep));
        } catch (const UnusableTakeError&) {
            // No whole fragment: the file stays as it is and is not offered again.
            journal.remove(take.session.id);
        } catch (const CaptureError&) {
            // A marker beside it that describes another file: not ours to replace.
            journal.remove(take.session.id);
        } catch (const std::exception&) {
            // A full disk, a folder that went away while the take was judged, audio still being
            // written or replaced while it was judged, or a marker that cannot be written now:
            // tried again later.
        }
    }
    lease->release();
    return recovered;
}

bool TakeRecovery::hasTakesToRecover(const std::filesystem::path& leaseURL,
                                     const std::set<Uuid>& handedOver) {
    const TakeJournal journal(leaseURL);
    if (isEmpty(journal)) return false;
    for (const JournalledTake& take : journal.entries()) {
        if (handedOver.contains(take.session.id) || !somethingExistsAt(take.audioURL)) continue;
        if (isFinalized(take) || hasRoomForAFile(take.audioURL.parent_path())) return true;
    }
    return false;
}

}  // namespace velto
