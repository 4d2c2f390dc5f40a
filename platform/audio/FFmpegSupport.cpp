/*
 * Switches off FFmpeg's log and turns its error codes into text.
 */
#include "platform/audio/FFmpegSupport.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace velto {

void silenceFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string ffmpegErrorText(int errorCode) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means FFmpeg has no description for this code.
    if (av_strerror(errorCode, text, sizeof text) < 0) return "unknown error";
    return text;
}

}  // namespace velto
