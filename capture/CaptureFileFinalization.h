#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/audio/AudioFileError.h"

namespace velto {

// The check of a finished recording before its completion marker may be written: only a file
// that was stopped on request, ended without an error, can be read, is AAC at 16,000 Hz mono
// and holds at least one audio frame counts as finished.
struct CaptureFileFinalization {
    // The sentence that says why the file at `url` is not finished, first match wins; none
    // when it is. `error` is what the file output reported when it ended, if anything.
    static std::optional<std::string> problem(const std::filesystem::path& url, bool stopRequested,
                                              const std::optional<AudioFileError>& error);
};

}  // namespace velto
