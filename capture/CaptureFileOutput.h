#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "capture/CaptureFileEncoding.h"
#include "platform/audio/AacFileWriter.h"

namespace velto {

class Folder;

// The file output of a microphone capture: the AAC encoder and the M4A file it writes. Its
// audio settings are those of the opened encoder, read back from it; the quality has no
// counterpart in FFmpeg's AAC encoder and is reported as it was given. Tests derive from it
// to report other settings.
class CaptureFileOutput : public CaptureFileAudioSettings {
  public:
    std::optional<AudioSettings> audioSettings() const override;
    // Opens a new encoder for AAC settings with a sample rate, channels and bit rate; any
    // other settings leave it without one.
    void setAudioSettings(const std::optional<AudioSettings>& settings) override;

    // See AacFileWriter.
    void create(const Folder& folder, const std::string& name) { writer_.create(folder, name); }
    void write(std::span<const std::int16_t> samples) { writer_.write(samples); }
    void finish() { writer_.finish(); }
    void discard() { writer_.discard(); }

  private:
    AacFileWriter writer_;
    std::optional<int> quality_;
};

}  // namespace velto
