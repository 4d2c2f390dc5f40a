/*
 * Turns a list of verified blobs into the bytes of a record file and back, and replaces that file
 * under a lock. encode and decode share one byte layout, so a change to either side needs the same
 * change in the other. read passes the file's bytes to decode, and update calls read, hands the
 * outcome to the caller's merge and writes the merged list through encode.
 */
#include "core/VerificationRecord.h"

#include <algorithm>
#include <cstring>

#include "core/LibraryFolder.h"
#include "platform/FileLock.h"

namespace velto {

namespace {

constexpr std::string_view kMagic = "VeltoPVR";
constexpr std::size_t kHeaderBytes = 16;
// A 32-byte digest and five 8-byte integers: 32 + 5 * 8 = 72. The offsets 32 to 64 in decode rest
// on this split.
constexpr std::size_t kEntryBytes = 72;
constexpr std::size_t kChecksumBytes = 32;
// 16 + 1048576 * 72 + 32 = 75497520 bytes, the limit that read sets on the file.
constexpr std::size_t kMaximumBytes =
    kHeaderBytes + std::size_t(VerificationRecord::kMaximumEntries) * kEntryBytes + kChecksumBytes;

// Shifting puts the lowest byte first whatever the host's byte order: 258 in width 4 becomes 02 01
// 00 00. The width must not exceed 8, the size of the value.
void appendInteger(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

std::uint64_t integerAt(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // The step through unsigned char matters where char is signed: a byte such as F0 would
        // otherwise extend its sign over the higher bytes.
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + std::size_t(i)])) << (8 * i);
    }
    return value;
}

}  // namespace

// Neither sorts nor checks the entries. A list out of order or with a digest twice is encoded all
// the same, but decode then refuses the whole record.
std::string VerificationRecord::encode(const std::vector<VerifiedBlob>& entries) {
    std::string bytes;
    bytes.reserve(kHeaderBytes + entries.size() * kEntryBytes + kChecksumBytes);
    bytes.append(kMagic);
    appendInteger(bytes, kVersion, 4);
    appendInteger(bytes, entries.size(), 4);
    for (const VerifiedBlob& entry : entries) {
        bytes.append(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size());
        appendInteger(bytes, entry.identity.device, 8);
        appendInteger(bytes, entry.identity.inode, 8);
        appendInteger(bytes, std::uint64_t(entry.identity.size), 8);
        appendInteger(bytes, std::uint64_t(entry.identity.modificationNanoseconds), 8);
        appendInteger(bytes, std::uint64_t(entry.identity.changeNanoseconds), 8);
    }
    const Sha256Digest checksum = Sha256::digest(bytes);
    bytes.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
    return bytes;
}

std::optional<std::vector<VerifiedBlob>> VerificationRecord::decode(std::string_view bytes) {
    // The length comes first, so that the reads at offsets 8 and 12 stay inside the bytes. The
    // least that passes is 48 bytes, a record without entries.
    if (bytes.size() < kHeaderBytes + kChecksumBytes || bytes.substr(0, kMagic.size()) != kMagic ||
        integerAt(bytes, 8, 4) != kVersion) {
        return std::nullopt;
    }
    const std::uint64_t count = integerAt(bytes, 12, 4);
    // Checked before the vector is allocated, so a damaged count cannot ask for a huge one. The
    // length must match exactly: 2 entries need 16 + 144 + 32 = 192 bytes, and trailing bytes are
    // refused too.
    if (count > kMaximumEntries ||
        bytes.size() != kHeaderBytes + count * kEntryBytes + kChecksumBytes) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
    const Sha256Digest checksum = Sha256::digest(body);
    if (std::memcmp(checksum.data(), bytes.data() + body.size(), kChecksumBytes) != 0) {
        return std::nullopt;
    }

    std::vector<VerifiedBlob> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderBytes + i * kEntryBytes;
        VerifiedBlob& entry = entries[i];
        std::memcpy(entry.digest.data(), bytes.data() + at, entry.digest.size());
        entry.identity = FileIdentity{
            .device = integerAt(bytes, at + 32, 8),
            .inode = integerAt(bytes, at + 40, 8),
            .size = std::int64_t(integerAt(bytes, at + 48, 8)),
            .modificationNanoseconds = std::int64_t(integerAt(bytes, at + 56, 8)),
            .changeNanoseconds = std::int64_t(integerAt(bytes, at + 64, 8)),
        };
        // The strict comparison refuses equal neighbours as well as descending ones.
        if (entry.identity.size < 0 || (i > 0 && !(entries[i - 1].digest < entry.digest))) {
            return std::nullopt;
        }
    }
    return entries;
}

std::optional<std::vector<VerifiedBlob>> VerificationRecord::read(const Folder& root,
                                                                  FileIdentity* identity) {
    try {
        FileContents contents =
            readRegularFile(root, kFileName, ReadOptions{.maximumBytes = kMaximumBytes});
        // Set before decoding, so the caller learns the identity even of a record that decode
        // refuses; when reading throws, it is left untouched.
        if (identity) *identity = contents.identity;
        return decode(contents.bytes);
    } catch (const Error&) {
        // Missing, a link, a folder, too large, changed while read: a record that is not there.
        return std::nullopt;
    }
}

void VerificationRecord::update(const Folder& root, const Merge& merge) {
    FileLock lock = FileLock::open(root, kLockFileName);
    lock.lock(FileLock::Mode::exclusive);
    // Read only once the lock is held, so merge sees what the last writer left. The merged list
    // replaces the old one entirely: an entry that merge leaves out is gone.
    const std::vector<VerifiedBlob> entries = merge(read(root));
    // More than a record may hold would read back as none; the old record serves better.
    if (entries.size() > kMaximumEntries) return;
    writeFileAtomically(root, kFileName, encode(entries), LibraryFolder::kPrivateFileMode);
}

}  // namespace velto
