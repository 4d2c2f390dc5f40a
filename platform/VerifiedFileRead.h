#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace velto {

// What a stored file must hold to be the one its record names: exactly this many bytes, whose
// SHA-256 is `sha256` in lower-case hexadecimal digits.
struct ExpectedContent {
    std::uint64_t byteCount = 0;
    std::string_view sha256;
};

struct VerifiedFileRead {
    enum class Outcome {
        verified,     // exactly the expected bytes
        wrongSize,    // larger than expected when opened, or another number of bytes read
        wrongDigest,  // the expected number of bytes, but other ones
    };

    Outcome outcome = Outcome::wrongSize;
    // The file as it was after the read; empty when it was refused by its size before reading.
    FileIdentity identity;
};

struct VerifiedReadOptions {
    // Checked before each chunk, as the bounded read checks it.
    std::stop_token stopToken = {};
    // fsync the file before closing it, so that bytes verified now are also on disk.
    bool syncBeforeClose = false;
};

// Reads the file `name` of `folder` through the one bounded read (readRegularFileChunks, 1 MiB
// at a time) with the expected size plus one byte as its bound, so that a file found larger
// when opened is not read at all and one that grows while read is given up one byte past its
// size. Each chunk is hashed as it arrives, while it is still in the processor's cache, and then
// handed to `consume`: the chunks of a file that does not verify too, for the caller to drop.
//
// The outcome tells a file of another size from one of other bytes. Every other failure is the
// bounded read's, thrown as it throws it: FileNotFoundError, UnsafeFileError (a symbolic link,
// not a regular file, cannot be opened), FileChangedError, FileSystemError, CancellationError.
VerifiedFileRead readVerifiedFile(const Folder& folder, const std::string& name,
                                  const ExpectedContent& expected,
                                  const VerifiedReadOptions& options,
                                  const std::function<void(std::string_view)>& consume);

}  // namespace velto
