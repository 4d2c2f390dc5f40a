#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/CaptureModel.h"
#include "capture/TakeJournal.h"
#include "platform/Error.h"

namespace velto {

// A take finalized after it was cut short, and how much audio it holds.
struct RecoveredTake {
    FinalizedCapture capture{};
    double durationSeconds = 0;

    bool operator==(const RecoveredTake&) const = default;
};

// A cut-short take holds no audio that can be kept; what() is the finished-file check's
// sentence.
class UnusableTakeError : public Error {
  public:
    using Error::Error;
};

// A cut-short take cannot be finalized now because its disk is full: there is no room for its
// completion marker. The take is kept as it is, to be finalized once there is room.
class NoRoomForTakeError : public Error {
  public:
    NoRoomForTakeError();
};

// A cut-short take's folder went away, or another folder took its place, while its audio was
// judged: what failed may have been the reading rather than the audio, so the take is kept as
// it is for a later pass.
class TakeFolderAwayError : public Error {
  public:
    TakeFolderAwayError();
};

// A finished take's audio no longer holds what its completion marker says: it was cut short,
// grown or replaced after the marker was written, so the marker's size and digest are not its
// identity.
class TakeChangedError : public Error {
  public:
    TakeChangedError();
};

// Finalizes takes that ended without a Stop: the audio file is written in fragments of about
// a second (AacFileWriter), so everything up to the last whole fragment is kept.
class TakeRecovery {
  public:
    // How a cut-short take's audio is judged before anything of it is cut and its marker is
    // written: the file open at `fd` as its first `length` bytes (without the fragment it stops
    // inside) would be alone; the sentence that says why that is not usable, none when it is.
    using AudioCheck = std::function<std::optional<std::string>(int fd, std::uint64_t length)>;
    // The finished-file check of a recording stopped on request (CaptureFileFinalization): what
    // is left must be AAC at 16,000 Hz mono with at least one frame, read through `fd` alone.
    // The check every caller uses; tests give one of their own that acts at the moment the
    // audio is judged.
    static std::optional<std::string> checkStoppedTake(int fd, std::uint64_t length);
    // How a take's folder is looked at: the folder at the path as it stands now, none when no
    // folder answers there. lookAtFolder for every caller; tests give one of their own that
    // changes the folder between two looks.
    using FolderLook =
        std::function<std::optional<FileIdentity>(const std::filesystem::path& folder)>;

    // The steps of a salvage, in their order: the take's file opened, the fragment it stops
    // inside (if any) found, its audio judged, that fragment cut off (or nothing to cut), its
    // completion marker written. A hook is called after each; noStepHook for every caller,
    // tests give one that changes the file at that moment.
    enum class SalvageStep { opened, measured, judged, cut, marked };
    using StepHook = std::function<void(SalvageStep step)>;
    static void noStepHook(SalvageStep) {}

    // Makes the take at `audioURL` a finished recording as it stands. Its file is opened once,
    // without following a link, and read and judged through that descriptor: only a last
    // fragment the file provably stops inside (lengthWithoutTornFragment) is cut off, once what
    // is left passed `check`; damage anywhere else cuts nothing. The cut is made only while the
    // path names the file judged, unchanged (device, inode, size and times as they were) and
    // still torn there; the completion marker is written only for the bytes judged, and checked
    // against the audio before the take is handed over. Throws:
    // - UnusableTakeError with the check's sentence when there is no usable audio, the file left
    //   byte for byte as it was; TakeFolderAwayError instead when the take's folder, as `look`
    //   sees it, did not stay as it was meanwhile;
    // - FileChangedError when the file changed, or another took its place, after it was opened
    //   (nothing is cut once that was seen), TakeChangedError when that was after its marker
    //   was written;
    // - NoRoomForTakeError when the disk is full (then before anything of the take was changed,
    //   where that can be told beforehand);
    // - the marker's failure when it cannot be written otherwise.
    static RecoveredTake salvage(const std::filesystem::path& audioURL,
                                 const CaptureSession& session,
                                 const AudioCheck& check = checkStoppedTake,
                                 const FolderLook& look = lookAtFolder,
                                 const StepHook& atStep = noStepHook);

    // The finished take at `audioURL` (its completion marker written) as its audio now is: read
    // back from its marker when the audio holds what the marker says, otherwise (cut short,
    // grown or replaced since) salvaged again as a take cut short is, and so finalized as the
    // file now stands. Throws what readBackMarker() throws for a marker that cannot be read or
    // does not describe the file and for audio that cannot be read now (FileChangedError while
    // it is still being written), and what salvage() throws.
    static RecoveredTake readBackFinished(const std::filesystem::path& audioURL,
                                          const CaptureSession& session,
                                          const AudioCheck& check = checkStoppedTake,
                                          const FolderLook& look = lookAtFolder,
                                          const StepHook& atStep = noStepHook);

    // The take at `audioURL` as the completion marker this process just wrote from it describes
    // it: the marker was made from a read that saw the audio unchanged throughout, so it is not
    // checked against the audio a second time. A marker that does not describe this file is
    // refused (CaptureError::invalidConfiguration); the marker's read failures pass to the caller.
    static FinalizedCapture readBackOwnMarker(const std::filesystem::path& audioURL,
                                              const CaptureSession& session);

    // Which journalled takes the caller takes over; one it does not is left as it is: its folder
    // is not looked at and its audio not read. everyTake for callers that take all.
    using TakeFilter = std::function<bool(const CaptureSession& session)>;
    static bool everyTake(const CaptureSession&) { return true; }

    // The takes of the journal beside the lease at `leaseURL` whose process ended while they
    // recorded, or whose recorder could not finalize them. Runs only while nobody holds the
    // capture lease (taken here without waiting and released before returning): a take of a
    // running recorder is never touched. What an interrupted rewrite of a take left beside it
    // (AacFileWriter::plainRewriteName) is removed; then each take is salvaged, or, when its
    // completion marker already exists (its process ended after writing it), read back as its
    // audio now is (readBackFinished). Entries whose audio is gone (the folder the take was
    // written in is there without the file) or holds no usable audio are dropped. One whose folder
    // cannot be reached now (a synced folder not mounted yet, a drive unplugged, the empty mount
    // point a drive left, or a folder that went away or changed while its take was judged) is left
    // untouched, and one that fails otherwise (a full disk, a marker that cannot be written now,
    // a file that changed or was replaced while it was judged) is kept too, both for a later pass;
    // the recovered ones stay in the journal until the caller has filed them (TakeJournal::remove).
    // Only the takes `takesOver` accepts are touched at all; `atStep` is called at each step of
    // each salvage.
    static std::vector<RecoveredTake> recoverInterrupted(const std::filesystem::path& leaseURL,
                                                         const AudioCheck& check = checkStoppedTake,
                                                         const FolderLook& look = lookAtFolder,
                                                         const TakeFilter& takesOver = everyTake,
                                                         const StepHook& atStep = noStepHook);

    // True when the journal beside the lease names a take recoverInterrupted() would hand over
    // now that is not among `handedOver` (those it handed over before): one whose audio is there
    // with its completion marker (written before its folder went away, or by a process that
    // ended before the take was filed), or without one and with room on its disk for it. A
    // running recorder's take is among them, but the recovery leaves it alone. Reads only the
    // journal, the takes' folders and the file system's free space.
    static bool hasTakesToRecover(const std::filesystem::path& leaseURL,
                                  const std::set<Uuid>& handedOver);

    // The take at `audioURL` as its completion marker describes it, once its audio is checked
    // against the marker (RecordingManifest::matchesRecording: the size, then the SHA-256, in
    // one read). A marker that does not describe this file is refused
    // (CaptureError::invalidConfiguration) rather than handed on as an identity the library
    // would refuse, and audio that no longer holds what the marker says with TakeChangedError;
    // the audio's read failures pass to the caller.
    static FinalizedCapture readBackMarker(const std::filesystem::path& audioURL,
                                           const CaptureSession& session);

    // True when the finished capture's audio still holds what the capture says: its size, then
    // its SHA-256, in one read (RecordingManifest::matchesRecording). For a capture kept a
    // while before it is filed. The read's failures pass to the caller.
    static bool audioStillMatches(const FinalizedCapture& capture);
    // The same read; the audio's identity as the read left it when it matches, none when not.
    static std::optional<FileIdentity> verifiedAudioIdentity(const FinalizedCapture& capture);
};

}  // namespace velto
