#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace velto {

// Writing or finishing an audio file failed. Keeps where the failure came from, so that a
// caller can name it: the system ("POSIX", with the errno) or the codec library ("FFmpeg",
// with its negative AVERROR value).
class AudioFileError : public Error {
  public:
    static constexpr const char* kPOSIXDomain = "POSIX";
    static constexpr const char* kFFmpegDomain = "FFmpeg";

    static AudioFileError posix(int errorNumber);
    static AudioFileError ffmpeg(int errorCode);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    // The system refused the write because the disk, or the user's share of it, is full.
    bool isOutOfSpace() const;

  private:
    AudioFileError(std::string domain, std::int64_t code, const std::string& description);

    std::string domain_;
    std::int64_t code_;
};

}  // namespace velto
