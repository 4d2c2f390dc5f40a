#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velto {

// The largest lecture audio file that is verified and played: the whole file is held in memory.
inline constexpr std::uint64_t kMaximumVerifiedAudioBytes = 536'870'912;  // 512 MiB

struct VerifiedAudioReadOptions {
    // Checked before the first read and after each piece; a stop request ends the read with
    // CancellationError (platform/Error.h).
    std::stop_token stopToken = {};
    // Called after each piece was appended and hashed, with the bytes read so far. Lets a test
    // change the file between two pieces.
    std::function<void(std::uint64_t bytesRead)> afterChunk = {};
};

// Reads the lecture audio file at `path` whole into memory, proving on the way that it is the
// recording the library knows: an absolute path, an expected size of 1 byte to 512 MiB, a
// regular file (not reached through a symbolic link) of exactly `size` bytes that did not
// change while it was read, whose SHA-256 in lower-case hex equals `digest`. Returns the bytes.
// The file is read as every verified file is (platform/VerifiedFileRead.h), 1 MiB at a time
// into one buffer of the expected size; its failures are named in the terms the student sees.
//
// Failures (AudioPlaybackError): unsafeFile (path or size out of bounds, checked before
// anything is opened; not a regular file), missingAudio (cannot be opened, a symbolic link, a
// failed read), sizeMismatch (other size, more bytes than expected, changed while read),
// digestMismatch. CancellationError when stopped.
std::string readVerifiedAudio(const std::filesystem::path& path, std::uint64_t size,
                              std::string_view digest,
                              const VerifiedAudioReadOptions& options = {});

}  // namespace velto
