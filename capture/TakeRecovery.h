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

// Finalizes takes that ended without a Stop: the audio file is written in fragments of about
// a second (AacFileWriter), so everything up to the last whole fragment is kept.
class TakeRecovery {
  public:
    // Makes the take at `audioURL` a finished recording as it stands: a last fragment torn by
    // the interruption is cut off, the rest must be AAC at 16,000 Hz mono with at least one
    // frame, and its completion marker is written and read back. Throws the finished-file
    // check's sentence as UnusableTakeError when there is no usable audio, and the marker's failure
    // when it cannot be written.
    static RecoveredTake salvage(const std::filesystem::path& audioURL,
                                 const CaptureSession& session);

    // The takes of the journal beside the lease at `leaseURL` whose process ended while they
    // recorded. Runs only while nobody holds the capture lease (taken here without waiting and
    // released before returning): a take of a running recorder is never touched. Each take is
    // salvaged; one whose completion marker already exists (its process ended after writing
    // it) is read back as it is. Entries whose audio is gone or holds no usable audio are
    // dropped, one that fails otherwise (a marker that cannot be written now) is kept for the
    // next start; the recovered ones stay in the journal until the caller has filed them
    // (TakeJournal::remove).
    static std::vector<RecoveredTake> recoverInterrupted(const std::filesystem::path& leaseURL);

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
