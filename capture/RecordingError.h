#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace velto {

// The failures of the audio recorder engine, each with a sentence for the user. The two
// cases that carry a text put it into their sentence: the recording's file name, the reason
// a completion marker could not be written.
class RecordingError : public Error {
  public:
    // In declaration order.
    enum class Kind {
        outputAlreadyExists,
        manifestWriteFailed,
        missingMicrophoneUsageDescription,
        microphonePermissionRequired,
        microphoneUnavailable,
        invalidCourseCode,
        failedToPrepare,
        failedToStart,
        recordingFailed,
        encodingFailed,
        soundServerNotRunning,
        soundServerNotResponding,
    };

    static RecordingError outputAlreadyExists(std::string fileName);
    static RecordingError manifestWriteFailed(std::string reason);
    static RecordingError missingMicrophoneUsageDescription() {
        return RecordingError(Kind::missingMicrophoneUsageDescription, {});
    }
    static RecordingError microphonePermissionRequired() {
        return RecordingError(Kind::microphonePermissionRequired, {});
    }
    static RecordingError microphoneUnavailable() {
        return RecordingError(Kind::microphoneUnavailable, {});
    }
    static RecordingError invalidCourseCode() {
        return RecordingError(Kind::invalidCourseCode, {});
    }
    static RecordingError failedToPrepare() { return RecordingError(Kind::failedToPrepare, {}); }
    static RecordingError failedToStart() { return RecordingError(Kind::failedToStart, {}); }
    // The file could not be made in `folder`; `reason` is the system's error.
    static RecordingError failedToStartIn(const std::filesystem::path& folder,
                                          const std::string& reason);
    static RecordingError recordingFailed() { return RecordingError(Kind::recordingFailed, {}); }
    static RecordingError encodingFailed() { return RecordingError(Kind::encodingFailed, {}); }
    // Linux's stand-ins for a refused microphone permission: recording needs the sound server.
    static RecordingError soundServerNotRunning() {
        return RecordingError(Kind::soundServerNotRunning, {});
    }
    static RecordingError soundServerNotResponding() {
        return RecordingError(Kind::soundServerNotResponding, {});
    }

    Kind kind() const { return kind_; }
    // The file name of outputAlreadyExists, the reason of manifestWriteFailed, the folder and
    // the system's error of failedToStartIn, empty otherwise.
    const std::string& detail() const { return detail_; }

    friend bool operator==(const RecordingError& a, const RecordingError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

  private:
    RecordingError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
};

}  // namespace velto
