#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/audio/AudioFileError.h"

namespace velto {

// The check of a finished recording before its completion marker may be written: only a file
// that was stopped on request, ended without an error, can be read, is AAC at 16,000 Hz mono
// and holds at least one audio frame counts as finished.
//
// It only checks. The file is finished in MicrophoneCapture::endRecording (the output ends,
// then this check runs); AudioRecorder::complete then writes the completion marker
// (RecordingManifest::write), and TakeRecovery does both for a take a crash left behind.
struct CaptureFileFinalization {
    // The sentence that says why the file at `url` is not finished, first match wins; none
    // when it is. `error` is what the file output reported when it ended, if anything.
    static std::optional<std::string> problem(const std::filesystem::path& url, bool stopRequested,
                                              const std::optional<AudioFileError>& error);
    // The same for a recording stopped without an error, judged on the first `length` bytes of
    // the file open at `fd` (the file as a cut there would leave it), read through that
    // descriptor alone.
    static std::optional<std::string> problemOfStoppedPrefix(int fd, std::uint64_t length);
};

}  // namespace velto
