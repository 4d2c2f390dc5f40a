/*
 * Turns a failure kind and its optional detail into the one sentence that the base Error carries.
 * The factories prepare the detail and the private constructor passes it through describe(), so
 * the wording is fixed once at construction. The kind and the raw detail are kept beside it for
 * callers that compare errors or need the detail alone.
 */
#include "capture/RecordingError.h"

#include <utility>

namespace velto {

namespace {

std::string describe(RecordingError::Kind kind, const std::string& detail) {
    using Kind = RecordingError::Kind;
    // Without a default label, a compiler can warn when a new Kind has no sentence here.
    switch (kind) {
        case Kind::outputAlreadyExists:
            return "A recording named " + detail +
                   " already exists. Wait until the next minute or use a different course code.";
        case Kind::manifestWriteFailed:
            return "Audio was saved, but its completion marker could not be written: " + detail;
        case Kind::missingMicrophoneUsageDescription:
            return "Add NSMicrophoneUsageDescription to the app's Info.plist before recording.";
        case Kind::microphonePermissionRequired:
            return "Allow microphone access in the system's sound settings.";
        case Kind::microphoneUnavailable:
            return "The selected microphone is unavailable. Reconnect it or choose another input.";
        case Kind::invalidCourseCode:
            return "Enter a course code using letters, numbers, spaces, underscores, or hyphens.";
        case Kind::failedToPrepare:
            return "The audio recorder could not prepare the output file.";
        case Kind::failedToStart:
            // The detail brings its own final full stop from failedToStartIn(), so none is added
            // here.
            if (!detail.empty()) return "The audio recorder could not start recording in " + detail;
            return "The audio recorder could not start recording.";
        case Kind::recordingFailed:
            return "Recording ended unexpectedly. The audio file may be incomplete.";
        case Kind::encodingFailed:
            return "The audio recorder encountered an encoding error.";
        case Kind::soundServerNotRunning:
            return "The sound server is not running. Start PipeWire or PulseAudio, then try "
                   "again.";
        case Kind::soundServerNotResponding:
            return "The sound server is not responding. Restart PipeWire or PulseAudio, then try "
                   "again.";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "The audio recorder could not complete this action.";
}

}  // namespace

// The base is initialized before the members, so describe() reads `detail` before it is moved into
// detail_.
RecordingError::RecordingError(Kind kind, std::string detail)
    : Error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

RecordingError RecordingError::outputAlreadyExists(std::string fileName) {
    return RecordingError(Kind::outputAlreadyExists, std::move(fileName));
}

RecordingError RecordingError::failedToStartIn(const std::filesystem::path& folder,
                                               const std::string& reason) {
    // For folder /data/notes and reason "Disk full" the detail is "/data/notes": Disk full. with
    // the quotes and the full stop, so `reason` should come without one.
    return RecordingError(Kind::failedToStart, "\"" + folder.string() + "\": " + reason + ".");
}

RecordingError RecordingError::manifestWriteFailed(std::string reason) {
    return RecordingError(Kind::manifestWriteFailed, std::move(reason));
}

}  // namespace velto
