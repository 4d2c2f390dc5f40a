/*
 * Translates between the capture's optional audio settings and those of the AAC writer's encoder.
 */
#include "capture/CaptureFileOutput.h"

namespace velto {

std::optional<AudioSettings> CaptureFileOutput::audioSettings() const {
    std::optional<AacEncoderFormat> format = writer_.format();
    if (!format) return std::nullopt;
    return AudioSettings{.formatID = format->formatID,
                         .sampleRate = double(format->sampleRate),
                         .channelCount = format->channelCount,
                         .bitRate = int(format->bitRate),
                         .encoderQuality = quality_};
}

void CaptureFileOutput::setAudioSettings(const std::optional<AudioSettings>& settings) {
    quality_ = settings ? settings->encoderQuality : std::nullopt;
    // Tests that the values are present, not that they are in range: a rate of 0 still reaches
    // configure().
    bool usable = settings && settings->formatID == AudioConfig::kFormatMPEG4AAC &&
                  settings->sampleRate && settings->channelCount && settings->bitRate;
    if (!usable) {
        writer_.configure(AacEncoderSettings{});  // refused: leaves no encoder
        return;
    }
    // The cast drops a fraction: 16000.5 is configured as 16000, and a read-back of 16000 then
    // fails the equality test in CaptureFileEncoding::apply.
    writer_.configure(AacEncoderSettings{.sampleRate = int(*settings->sampleRate),
                                         .channelCount = *settings->channelCount,
                                         .bitRate = *settings->bitRate});
}

}  // namespace velto
