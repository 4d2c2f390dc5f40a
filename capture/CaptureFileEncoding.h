#pragma once

#include <optional>

#include "capture/AudioConfig.h"

namespace velto {

// Something that writes a recording and can be asked for its audio settings: the capture's
// encoder output, or a fake in tests.
class CaptureFileAudioSettings {
  public:
    virtual ~CaptureFileAudioSettings() = default;

    // The settings it works with as it reports them; none when it has none.
    virtual std::optional<AudioSettings> audioSettings() const = 0;
    virtual void setAudioSettings(const std::optional<AudioSettings>& settings) = 0;
};

// Gives an output the settings of a recording and checks that it took exactly those.
struct CaptureFileEncoding {
    // Sets `requested` on `output` and reads them back. True only when the requested settings
    // are not empty and, for each of format, sample rate, channels, bit rate and quality, both
    // hold a number and the two numbers are equal.
    static bool apply(const AudioSettings& requested, CaptureFileAudioSettings& output);
};

}  // namespace velto
