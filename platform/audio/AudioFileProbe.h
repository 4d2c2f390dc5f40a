#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velto {

// What an M4A file holds, as FFmpeg's MPEG-4 demuxer reads it.
struct AudioFileFormat {
    bool hasAudioStream = false;  // false for a container whose only track was dropped
    std::uint32_t formatID = 0;   // kAacFormatID for AAC, else FFmpeg's codec number
    double sampleRate = 0;
    int channelCount = 0;
    std::int64_t frameCount = 0;  // sample frames of the first audio stream

    bool operator==(const AudioFileFormat&) const = default;
};

// Opens the file with the MPEG-4 family demuxer (the one container this program writes) and
// describes its first audio stream. None when the file cannot be opened or read as such.
std::optional<AudioFileFormat> probeAudioFile(const std::filesystem::path& path);

// The same description of the first `length` bytes alone of the file open at `fd`: the file as
// a cut at `length` would leave it, judged without cutting it. Read through the descriptor with
// pread() alone, so what is described is the file the caller holds, whatever its path names
// meanwhile.
std::optional<AudioFileFormat> probeAudioFilePrefix(int fd, std::uint64_t length);

}  // namespace velto
