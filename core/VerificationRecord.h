#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"

namespace velto {

// One blob whose bytes hashed to its name, and the identity its file had when they did.
struct VerifiedBlob {
    Sha256Digest digest{};
    FileIdentity identity;

    bool operator==(const VerifiedBlob&) const = default;
};

// "payload-verification.record" in the library folder: what the payload audits of every
// process have verified, so that a new process compares each blob's identity instead of
// hashing its bytes again. It is only a cache of earlier work. Nothing depends on it being
// there: a missing, unreadable, damaged or foreign record (another version) reads as none, and
// the next audit that verifies something writes a new one.
//
// Format (all integers little-endian):
//
//     8 bytes   "VeltoPVR"
//     4 bytes   version, 1
//     4 bytes   number of entries, n (at most kMaximumEntries)
//     n x 72    entries in strictly ascending order of digest:
//                 32 bytes SHA-256 digest of the blob,
//                 8 bytes device, 8 bytes inode, 8 bytes size (signed),
//                 8 bytes modification time, 8 bytes change time (signed nanoseconds)
//     32 bytes  SHA-256 of everything before it
//
// Invariant: an entry is only ever written for a blob that was read whole and hashed to its
// digest while its file had exactly that identity, with a change time far enough before the
// hashing that no later write could have kept it (PayloadAudit). Any write moves a file's
// change time, which no one but the system clock can set back, and a replaced file has another
// inode or change time; so a blob whose identity equals its entry still holds those bytes.
//
// The record is replaced atomically, so readers need only the library's lock, of either kind.
// Writers also take ".payload-verification.lock" for their read, merge and write, so that two
// processes auditing at once never drop each other's entries.
class VerificationRecord {
  public:
    static constexpr const char* kFileName = "payload-verification.record";
    static constexpr const char* kLockFileName = ".payload-verification.lock";
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kMaximumEntries = 1u << 20;

    // The entries of the record in the library folder `root`; none when it is missing,
    // unreadable, not a regular file, damaged or of another version. `identity` receives the
    // record file's identity when it was read.
    static std::optional<std::vector<VerifiedBlob>> read(const Folder& root,
                                                         FileIdentity* identity = nullptr);

    // The record's bytes for entries in strictly ascending digest order.
    static std::string encode(const std::vector<VerifiedBlob>& entries);
    // The entries of a record's bytes; none for anything but a whole record of this version.
    static std::optional<std::vector<VerifiedBlob>> decode(std::string_view bytes);

    // Under the record's own lock: reads the record (none when it reads as none), lets `merge`
    // make the new entries from it, and writes them atomically with mode 0600. Failures of the
    // lock or the write are thrown (FileSystemError and the like); the old record then stays.
    using Merge =
        std::function<std::vector<VerifiedBlob>(std::optional<std::vector<VerifiedBlob>> stored)>;
    static void update(const Folder& root, const Merge& merge);
};

}  // namespace velto
