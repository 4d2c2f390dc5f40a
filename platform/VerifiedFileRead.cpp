/*
 * Counts and hashes a file's chunks in one pass while handing them on, then judges the totals. The
 * consumer sees data before the outcome is known, so it must hold back its effects until verified
 * is returned.
 */
#include "platform/VerifiedFileRead.h"

#include <limits>

#include "platform/Sha256.h"

namespace velto {

VerifiedFileRead readVerifiedFile(const Folder& folder, const std::string& name,
                                  const ExpectedContent& expected,
                                  const VerifiedReadOptions& options,
                                  const std::function<void(std::string_view)>& consume) {
    using Outcome = VerifiedFileRead::Outcome;
    // For 100 expected bytes the bound is 101, leaving room to notice an extra byte. The largest
    // 64-bit value is kept as it is, since adding one would wrap to 0.
    const std::uint64_t bound = expected.byteCount == std::numeric_limits<std::uint64_t>::max()
                                    ? expected.byteCount
                                    : expected.byteCount + 1;
    Sha256 hash;
    std::uint64_t bytesRead = 0;
    VerifiedFileRead read;
    try {
        read.identity =
            readRegularFileChunks(folder, name,
                                  ReadOptions{.maximumBytes = bound,
                                              .stopToken = options.stopToken,
                                              .syncBeforeClose = options.syncBeforeClose},
                                  [&](std::string_view chunk) {
                                      hash.update(chunk);
                                      bytesRead += chunk.size();
                                      consume(chunk);
                                  });
    } catch (const UnsafeFileError& error) {
        // Only the size refusal becomes an outcome; other reasons go on to the caller.
        if (error.reason() != UnsafeFileError::Reason::tooLarge) throw;
        return VerifiedFileRead{.outcome = Outcome::wrongSize, .identity = {}};
    }
    if (bytesRead != expected.byteCount) {
        read.outcome = Outcome::wrongSize;
    } else if (toHex(hash.finish()) != expected.sha256) {
        // Compared as text, so the letter case of the expected digest matters.
        read.outcome = Outcome::wrongDigest;
    } else {
        read.outcome = Outcome::verified;
    }
    return read;
}

}  // namespace velto
