#pragma once

#include <cstdint>
#include <optional>

namespace velto {

// The settings of one recording by key, as a file output is asked for them and as it reports
// them back. An absent key was not asked for, or was not reported.
struct AudioSettings {
    std::optional<std::uint32_t> formatID{};  // 1633772320 ('aac ') for MPEG-4 AAC
    std::optional<double> sampleRate{};
    std::optional<int> channelCount{};
    std::optional<int> bitRate{};         // bit/s
    std::optional<int> encoderQuality{};  // 64 is medium

    bool empty() const {
        return !formatID && !sampleRate && !channelCount && !bitRate && !encoderQuality;
    }
    bool operator==(const AudioSettings&) const = default;
};

// The encoding of every recording: AAC, 16 kHz, mono, 32 kbit/s, medium quality. Speech stays
// clear at that rate, and a two-hour lecture takes about 29 MB.
struct AudioConfig {
    static constexpr std::uint32_t kFormatMPEG4AAC = 1633772320;  // the characters 'aac '
    static constexpr int kMediumQuality = 64;

    double sampleRate = 16'000;
    int channelCount = 1;
    int bitRate = 32'000;

    // Exactly the five keys, set to this configuration and medium quality.
    AudioSettings recorderSettings() const {
        return AudioSettings{.formatID = kFormatMPEG4AAC,
                             .sampleRate = sampleRate,
                             .channelCount = channelCount,
                             .bitRate = bitRate,
                             .encoderQuality = kMediumQuality};
    }
};

}  // namespace velto
