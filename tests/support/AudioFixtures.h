#pragma once

// Lecture audio for playback tests: sine tones written as M4A files with FFmpeg's native AAC
// encoder (the recorder's own AacFileWriter), the SHA-256 of a file read in pieces, and a
// recording that names a file by its size and digest.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/Lectures.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/audio/AacFileWriter.h"

namespace velto::testing {

// Writes `seconds` of a sine tone at half of full scale as a new M4A file.
inline void writeSineM4a(const std::filesystem::path& path, double seconds, int sampleRate = 16'000,
                         int channelCount = 1, double frequency = 440) {
    AacFileWriter writer;
    if (!writer.configure(
            {.sampleRate = sampleRate, .channelCount = channelCount, .bitRate = 64'000})) {
        throw std::runtime_error("the AAC encoder refused the fixture's settings");
    }
    // The writer refers to the folder until finish(), so the folder lives as long as it.
    Folder folder = Folder::open(path.parent_path());
    writer.create(folder, path.filename().string());
    auto frames = std::int64_t(std::llround(seconds * sampleRate));
    const std::int64_t block = sampleRate / 10;
    std::vector<std::int16_t> samples;
    for (std::int64_t at = 0; at < frames; at += block) {
        std::int64_t count = std::min(block, frames - at);
        samples.assign(std::size_t(count * channelCount), 0);
        for (std::int64_t i = 0; i < count; ++i) {
            double t = double(at + i) / sampleRate;
            auto value = std::int16_t(16'383 * std::sin(2 * std::numbers::pi * frequency * t));
            std::fill_n(samples.begin() + i * channelCount, channelCount, value);
        }
        writer.write(samples);
    }
    writer.finish();
}

inline std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lower-case hex SHA-256 of the file, read 1 MiB at a time.
inline std::string sha256OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    Sha256 hash;
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        hash.update(buffer.data(), std::size_t(in.gcount()));
    }
    return toHex(hash.finish());
}

// A recording whose audio is the file at `path`, as it is now.
inline LectureRecording recordingOf(const std::filesystem::path& path,
                                    const Uuid& id = Uuid::random()) {
    LectureRecording recording;
    recording.id = id;
    recording.filename = Text(path.filename().string());
    recording.sizeBytes = std::filesystem::file_size(path);
    recording.sha256 = Text(sha256OfFile(path));
    return recording;
}

// 512 MiB, the largest audio that is verified and played, as a sparse file (cheap to make,
// read as zeros), and the SHA-256 of that many zero bytes.
inline constexpr std::uint64_t kLargestAudioBytes = 536'870'912;
inline constexpr const char* kLargestZeroAudioSHA256 =
    "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767";

inline void writeLargestSparseAudio(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, kLargestAudioBytes);
}

}  // namespace velto::testing
