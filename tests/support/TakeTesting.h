#pragma once

// Takes as a recorder whose process ended mid-recording leaves them: fragmented M4A files
// written with the recorder's own writer and never finished, and the top-level boxes they are
// made of (a file type box, the movie header, then a fragment header `moof` and its media data
// `mdat` for about every second).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "tests/support/FileTesting.h"

namespace velto::testing {

// Writes `seconds` of a sine tone at `frequency` as the recorder writes a take, and ends without
// finishing it, as a killed process does: no last fragment, no trailer. The file ends after its
// last whole fragment; tones of other frequencies make fragments of other sizes.
inline void writeUnfinishedTake(const std::filesystem::path& path, double seconds,
                                double frequency = 440) {
    constexpr int kRate = 16'000;
    Folder folder = Folder::open(path.parent_path());
    AacFileWriter writer;
    if (!writer.configure({.sampleRate = kRate, .channelCount = 1, .bitRate = 32'000}))
        throw std::runtime_error("the AAC encoder refused the take's settings");
    writer.create(folder, path.filename().string());
    std::vector<std::int16_t> samples(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            std::int16_t(16000 * std::sin(2 * std::numbers::pi * frequency * double(i) / kRate));
    }
    writer.write(samples);
}  // destroyed unfinished

struct Box {
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return offset + size; }
};

// The top-level boxes of an MP4 file's bytes, as far as their 32-bit sizes lead (the writer
// writes no other kind); the last may reach past the end of a file cut short.
inline std::vector<Box> boxesIn(std::string_view bytes) {
    std::vector<Box> boxes;
    std::uint64_t offset = 0;
    while (offset + 8 <= bytes.size()) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | static_cast<unsigned char>(bytes[offset + i]);
        boxes.push_back(
            {.type = std::string(bytes.substr(offset + 4, 4)), .offset = offset, .size = size});
        if (size < 8) break;
        offset += size;
    }
    return boxes;
}

inline std::vector<Box> boxesOf(const std::filesystem::path& path) {
    return boxesIn(readFile(path));
}

// Where the last media data box that lies whole in `bytes` ends, as far as the boxes' sizes
// lead; 0 when there is none. What a take made of these bytes keeps at least, whatever a crash
// tore after it.
inline std::uint64_t endOfWholeFragments(std::string_view bytes) {
    std::uint64_t end = 0;
    for (const Box& box : boxesIn(bytes))
        if (box.type == "mdat" && box.size >= 8 && box.end() <= bytes.size()) end = box.end();
    return end;
}

// Where the fragment of the whole take `pristine` begins that its first `length` bytes stop
// inside (its header or media data begun, not ended): what a take cut there is torn in. None
// when they stop between fragments or before the first.
inline std::optional<std::uint64_t> tornFragmentStart(std::string_view pristine,
                                                      std::uint64_t length) {
    const std::vector<Box> boxes = boxesIn(pristine);
    for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
        if (boxes[i].type != "moof" || boxes[i + 1].type != "mdat") continue;
        if (boxes[i].offset < length && length < boxes[i + 1].end()) return boxes[i].offset;
    }
    return std::nullopt;
}

}  // namespace velto::testing
