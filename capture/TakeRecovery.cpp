#include "capture/TakeRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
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
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioFileProbe.h"

namespace velto {

namespace {

constexpr std::uint64_t kBoxHeaderBytes = 8;
constexpr std::uint64_t kLargeBoxHeaderBytes = 16;

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool readAt(int fd, unsigned char* into, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += std::size_t(got);
    }
    return true;
}

// The take's file as it was measured: its size, and the length of its whole fragments (what a
// cut would leave).
struct TakeLength {
    std::uint64_t size = 0;
    std::uint64_t whole = 0;
};

// The take's file, opened without following a link; only a regular file is a take.
FileDescriptor openTake(const std::filesystem::path& audioURL, int access, struct stat& status) {
    Folder folder = Folder::openFollowingLinks(audioURL.parent_path());
    int raw = ::openat(folder.fd(), audioURL.filename().c_str(),
                       access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) throwFileSystemError("open", audioURL, errno);
    FileDescriptor fd(raw);
    if (::fstat(fd.get(), &status) != 0) throwFileSystemError("stat", audioURL, errno);
    if (!S_ISREG(status.st_mode)) throw RecordingManifestError::invalidRecording();
    return fd;
}

TakeLength measure(const std::filesystem::path& audioURL) {
    struct stat status {};
    FileDescriptor fd = openTake(audioURL, O_RDONLY, status);
    const std::uint64_t size = std::uint64_t(status.st_size);
    return {.size = size, .whole = TakeRecovery::completeFragmentsLength(fd.get(), size)};
}

// Cuts the file back to the whole fragments it was judged on and syncs it. A file whose size
// is no longer the one judged changed meanwhile: it is left as it is, for a later pass.
void cutTornFragment(const std::filesystem::path& audioURL, const TakeLength& judged) {
    if (judged.whole == judged.size) return;
    struct stat status {};
    FileDescriptor fd = openTake(audioURL, O_RDWR, status);
    if (std::uint64_t(status.st_size) != judged.size) throw FileChangedError(audioURL);
    if (::ftruncate(fd.get(), off_t(judged.whole)) != 0)
        throwFileSystemError("truncate", audioURL, errno);
    if (::fsync(fd.get()) != 0) throwFileSystemError("sync", audioURL, errno);
}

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

// Writes the take's completion marker; a disk too full for it is told apart from other
// failures, which pass unchanged.
void writeMarker(const std::filesystem::path& audioURL) {
    try {
        RecordingManifest::write(audioURL);
    } catch (const FileSystemError& error) {
        if (isOutOfSpace(error.errorNumber())) throw NoRoomForTakeError();
        throw;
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

double durationOf(const std::filesystem::path& audioURL) {
    std::optional<AudioFileFormat> format = probeAudioFile(audioURL);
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

std::uint64_t TakeRecovery::completeFragmentsLength(int fd, std::uint64_t fileSize) {
    std::uint64_t offset = 0;
    std::uint64_t whole = 0;
    bool sawHeader = false;  // the file type box first, then the movie header
    bool sawMovie = false;
    while (offset + kBoxHeaderBytes <= fileSize) {
        std::array<unsigned char, kLargeBoxHeaderBytes> header{};
        if (!readAt(fd, header.data(), kBoxHeaderBytes, offset)) break;
        std::uint64_t size = bigEndian(header.data(), 4);
        std::string type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (offset == 0 && type != "ftyp") return fileSize;  // not an MP4 file: left alone
        sawHeader = true;
        if (size == 1) {  // a 64-bit size follows the type
            if (offset + kLargeBoxHeaderBytes > fileSize ||
                !readAt(fd, header.data() + kBoxHeaderBytes, 8, offset + kBoxHeaderBytes))
                break;
            size = bigEndian(header.data() + kBoxHeaderBytes, 8);
        } else if (size == 0) {  // "to the end of the file": its end cannot be known
            break;
        }
        if (size < kBoxHeaderBytes || size > fileSize - offset) break;  // torn or not a box
        offset += size;
        if (type == "moov") sawMovie = true;
        // A fragment's header is of use only with the media data after it.
        if (type != "moof") whole = offset;
    }
    // Without a whole movie header nothing of the file can be read: it is left as it is.
    if (!sawHeader || !sawMovie) return fileSize;
    return whole;
}

std::optional<std::string> TakeRecovery::checkStoppedTake(const std::filesystem::path& audioURL,
                                                          std::uint64_t length) {
    return CaptureFileFinalization::problem(audioURL, true, std::nullopt, length);
}

RecoveredTake TakeRecovery::salvage(const std::filesystem::path& audioURL,
                                    const CaptureSession& session, const AudioCheck& check,
                                    const FolderLook& look) {
    const std::optional<FileIdentity> folder = look(audioURL.parent_path());
    // Nothing is read or cut while the marker could not be written anyway.
    if (!hasRoomForAFile(audioURL.parent_path())) throw NoRoomForTakeError();
    // Judged as a file that was stopped on request, before anything is cut: what a cut would
    // leave must be usable audio, or the file stays as it is.
    const TakeLength length = measure(audioURL);
    if (std::optional<std::string> problem = check(audioURL, length.whole)) {
        // Before the take is given up its folder is looked at again: one that went away while
        // the take was judged, or is no longer the one it was (mounted over, moved away and
        // back), may have failed the reading rather than the audio.
        if (look(audioURL.parent_path()) != folder) throw TakeFolderAwayError();
        throw UnusableTakeError(*problem);
    }
    cutTornFragment(audioURL, length);
    writeMarker(audioURL);
    return RecoveredTake{.capture = readBackOwnMarker(audioURL, session),
                         .durationSeconds = durationOf(audioURL)};
}

RecoveredTake TakeRecovery::readBackFinished(const std::filesystem::path& audioURL,
                                             const CaptureSession& session, const AudioCheck& check,
                                             const FolderLook& look) {
    try {
        return RecoveredTake{.capture = readBackMarker(audioURL, session),
                             .durationSeconds = durationOf(audioURL)};
    } catch (const TakeChangedError&) {
        // A copy or sync that stopped short, a drive pulled mid-write, bytes added or replaced:
        // what is whole of the file now is the take, as for one cut short while recorded.
        return salvage(audioURL, session, check, look);
    }
}

std::vector<RecoveredTake> TakeRecovery::recoverInterrupted(const std::filesystem::path& leaseURL,
                                                            const AudioCheck& check,
                                                            const FolderLook& look,
                                                            const TakeFilter& takesOver) {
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
            recovered.push_back(isFinalized(take)
                                    ? readBackFinished(take.audioURL, take.session, check, look)
                                    : salvage(take.audioURL, take.session, check, look));
        } catch (const UnusableTakeError&) {
            // No whole fragment: the file stays as it is and is not offered again.
            journal.remove(take.session.id);
        } catch (const CaptureError&) {
            // A marker beside it that describes another file: not ours to replace.
            journal.remove(take.session.id);
        } catch (const std::exception&) {
            // A full disk, a folder that went away while the take was judged, audio still being
            // written, or a marker that cannot be written now: tried again later.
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
