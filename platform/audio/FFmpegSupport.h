#pragma once

// What every part of the program that calls FFmpeg shares: the audio layer here and the
// playback decoder (services/playback).

#include <string>

namespace velto {

// FFmpeg writes its own log to standard error; this program writes no log, so it is switched
// off once for the whole process before the first use.
void silenceFFmpegLog();

// FFmpeg's text for one of its negative error codes.
std::string ffmpegErrorText(int errorCode);

}  // namespace velto
