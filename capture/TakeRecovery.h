#pragma once

#include <filesystem>
#include <vector>

#include "capture/CaptureModel.h"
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

// Finalizes takes that ended without a Stop: the audio file is written in fragments of about
// a second (AacFileWriter), so everything up to the last whole fragment is kept.
class TakeRecovery {
  public:
    // Makes the take at `audioURL` a finished recording as it stands: a last fragment torn by
    // the interruption is cut off, the rest must be AAC at 16,000 Hz mono with at least one
    // frame, and its completion marker is written and read back. Throws the finished-file
    // check's sentence as UnusableTakeError when there is no usable audio, NoRoomForTakeError
    // when the disk is full (then before anything of the take was changed, where that can be
    // told beforehand), and the marker's failure when it cannot be written otherwise.
    static RecoveredTake salvage(const std::filesystem::path& audioURL,
                                 const CaptureSession& session);

    // The takes of the journal beside the lease at `leaseURL` whose process ended while they
    // recorded, or whose recorder could not finalize them. Runs only while nobody holds the
    // capture lease (taken here without waiting and released before returning): a take of a
    // running recorder is never touched. What an interrupted rewrite of a take left beside it
    // (AacFileWriter::plainRewriteName) is removed; then each take is salvaged, or, when its
    // completion marker already exists (its process ended after writing it), read back as it
    // is. Entries whose audio is gone (its folder is there without the file) or holds no usable
    // audio are dropped. One whose folder cannot be reached now (a synced folder not mounted
    // yet, a drive unplugged) is left untouched, and one that fails otherwise (a full disk, a
    // marker that cannot be written now) is kept too, both for a later pass; the recovered ones
    // stay in the journal until the caller has filed them (TakeJournal::remove).
    static std::vector<RecoveredTake> recoverInterrupted(const std::filesystem::path& leaseURL);

    // True when the journal beside the lease names a take that is not finalized yet (its audio
    // exists without a completion marker) and whose disk has room for the marker now: a take
    // recoverInterrupted() may finalize, unless a running recorder holds it. Reads only the
    // journal and the file system's free space.
    static bool hasTakesToFinalize(const std::filesystem::path& leaseURL);

    // The take at `audioURL` as its completion marker describes it. A marker that does not
    // describe this file is refused (CaptureError::invalidConfiguration) rather than handed on
    // as an identity the library would refuse.
    static FinalizedCapture readBackMarker(const std::filesystem::path& audioURL,
                                           const CaptureSession& session);

    // The byte length of the file's leading whole MP4 boxes, ending after the last box that
    // is not a fragment header (`moof`) waiting for its media data: what survives of a
    // fragmented file cut short. A file that does not begin with a file type box and hold a
    // whole movie header is not cut: its whole size. Exposed for tests.
    static std::uint64_t completeFragmentsLength(int fd, std::uint64_t fileSize);
};

}  // namespace velto
