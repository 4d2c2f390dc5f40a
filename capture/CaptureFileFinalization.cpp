#include "capture/CaptureFileFinalization.h"

#include "capture/AudioConfig.h"
#include "platform/NumberFormatting.h"
#include "platform/audio/AudioFileProbe.h"

namespace velto {

namespace {

constexpr const char* kNoAudioFrames =
    "The recording contains no audio frames. The file was preserved without a completion "
    "marker.";

// The sentence for a recording stopped without an error whose audio the demuxer described as
// `format` (none when it could not read it).
std::optional<std::string> problemOfFormat(const std::optional<AudioFileFormat>& format) {
    if (!format) {
        return std::string(
            "The finalized audio could not be read. The file was preserved without a completion "
            "marker.");
    }
    AudioConfig expected;
    // The muxer drops a track that never received a packet, so a recording stopped before
    // any audio arrived opens as a container without an audio stream.
    if (!format->hasAudioStream) return kNoAudioFrames;
    if (format->formatID == AudioConfig::kFormatMPEG4AAC &&
        format->sampleRate == expected.sampleRate &&
        format->channelCount == expected.channelCount) {
        if (format->frameCount < 1) return kNoAudioFrames;
        return std::nullopt;
    }
    return "The recording has an unexpected format (" +
           formatNumberInCurrentLocale(format->sampleRate) + " Hz, " +
           std::to_string(format->channelCount) + " channels, codec " +
           std::to_string(format->formatID) +
           "); expected AAC, 16,000 Hz, mono. The audio was preserved without a completion "
           "marker.";
}

}  // namespace

std::optional<std::string> CaptureFileFinalization::problem(
    const std::filesystem::path& url, bool stopRequested,
    const std::optional<AudioFileError>& error) {
    if (error) {
        return "The audio output could not finalize (" + error->domain() + ", code " +
               std::to_string(error->code()) +
               "). The audio was preserved without a completion marker.";
    }
    if (!stopRequested) {
        return std::string(
            "Recording ended without a Stop or Quit request. The audio was preserved without a "
            "completion marker.");
    }
    return problemOfFormat(probeAudioFile(url));
}

std::optional<std::string> CaptureFileFinalization::problemOfStoppedPrefix(int fd,
                                                                           std::uint64_t length) {
    return problemOfFormat(probeAudioFilePrefix(fd, length));
}

}  // namespace velto
