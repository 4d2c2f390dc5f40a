/*
 * Builds the errors thrown for failed audio file writes: a factory per domain looks up the text
 * for a number and passes it to the private constructor.
 */
#include "platform/audio/AudioFileError.h"

#include <system_error>
#include <utility>

#include "platform/Files.h"
#include "platform/audio/FFmpegSupport.h"

namespace velto {

AudioFileError::AudioFileError(std::string domain, std::int64_t code,
                               const std::string& description)
    : Error("The audio file could not be written: " + description + "."),
      domain_(std::move(domain)),
      code_(code) {}

AudioFileError AudioFileError::posix(int errorNumber) {
    return AudioFileError(kPOSIXDomain, errorNumber, std::generic_category().message(errorNumber));
}

// Codes mean something only within their domain, so an FFmpeg error answers false whatever its
// number.
bool AudioFileError::isOutOfSpace() const {
    return domain_ == kPOSIXDomain && velto::isOutOfSpace(int(code_));
}

AudioFileError AudioFileError::ffmpeg(int errorCode) {
    return AudioFileError(kFFmpegDomain, errorCode, ffmpegErrorText(errorCode));
}

}  // namespace velto
