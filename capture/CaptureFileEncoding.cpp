/*
 * Sets a recording's audio settings on an output and accepts them only if the output reports the
 * same numbers back.
 */
#include "capture/CaptureFileEncoding.h"

namespace velto {

namespace {

template <class A, class B>
bool sameNumber(const std::optional<A>& requested, const std::optional<B>& readBack) {
    // Two absent values do not match, so a setting missing on either side fails the check.
    // Comparing as double lets an integer 16000 equal 16000.0.
    return requested && readBack && double(*requested) == double(*readBack);
}

}  // namespace

bool CaptureFileEncoding::apply(const AudioSettings& requested, CaptureFileAudioSettings& output) {
    output.setAudioSettings(requested);
    std::optional<AudioSettings> readBack = output.audioSettings();
    if (!readBack || requested.empty()) return false;
    return sameNumber(requested.formatID, readBack->formatID) &&
           sameNumber(requested.sampleRate, readBack->sampleRate) &&
           sameNumber(requested.channelCount, readBack->channelCount) &&
           sameNumber(requested.bitRate, readBack->bitRate) &&
           sameNumber(requested.encoderQuality, readBack->encoderQuality);
}

}  // namespace velto
