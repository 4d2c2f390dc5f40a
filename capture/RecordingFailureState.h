#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "capture/AudioRecording.h"

namespace velto {

// The failure message of the running recording object, written by its reports from whatever
// thread they arrive on and taken by the engine on the main thread when the recording
// completes. Reports about any other object are ignored; of several reports the last wins.
class RecordingFailureState {
  public:
    // A recording object is about to start: it becomes the current one, with no message.
    void begin(RecordingIdentity identity);
    // Keeps `message` if `identity` is the current object.
    void record(RecordingIdentity identity, std::string message);
    // For the current object: its message, after which there is no current object. Nothing
    // for any other.
    std::optional<std::string> finish(RecordingIdentity identity);
    // For the current object: its message so far, which stays. Nothing for any other.
    std::optional<std::string> pending(RecordingIdentity identity);

  private:
    std::mutex mutex_;
    std::optional<RecordingIdentity> identity_;
    std::optional<std::string> message_;
};

}  // namespace velto
