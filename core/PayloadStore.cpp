#include "core/PayloadStore.h"

#include <time.h>

#include <unordered_set>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "platform/Graphemes.h"
#include "platform/Sha256.h"

namespace velto {

namespace {

// A file whose change time is this close to the moment it was hashed may still change within
// the same tick of the file system's clock without moving its change time; its verdict is not
// kept. Two seconds covers the coarsest timestamps of common file systems.
constexpr std::int64_t kUnsettledNanoseconds = 2'000'000'000;

std::int64_t nowNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool wellFormed(const PayloadReference& reference) {
    return isLowercaseHexDigest(reference.sha256) &&
           reference.byteCount <= PayloadStore::maximumPayloadBytes;
}

ReadOptions blobRead(bool syncBeforeClose = false) {
    return ReadOptions{.maximumBytes = PayloadStore::maximumPayloadBytes,
                       .syncBeforeClose = syncBeforeClose};
}

// The verified read of one blob in an open "payloads" folder. Each chunk is hashed as it
// arrives, while it is still in the processor's cache, instead of in a second pass over a
// payload of up to 128 MiB.
std::string readVerified(const Folder& folder, const PayloadReference& reference,
                         bool syncBeforeClose) {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    std::string bytes;
    bytes.reserve(std::size_t(reference.byteCount));  // at most 128 MiB: wellFormed()
    Sha256 hash;
    LibraryFolder::translatingRefusals([&] {
        readRegularFileChunks(folder, PayloadStore::blobName(reference.sha256),
                              blobRead(syncBeforeClose), [&](std::string_view chunk) {
                                  bytes += chunk;
                                  hash.update(chunk);
                              });
    });
    if (bytes.size() != reference.byteCount || toHex(hash.finish()) != reference.sha256.str()) {
        throw ContextRepositoryError::invalidPayload();
    }
    return bytes;
}

}  // namespace

PayloadStore::PayloadStore(std::filesystem::path rootURL)
    : rootURL_(std::move(rootURL)), folderURL_(rootURL_ / LibraryFolder::kPayloadsFolderName) {}

Folder PayloadStore::openFolder() const {
    return LibraryFolder::translatingRefusals(
        [&] { return Folder::open(rootURL_).openFolder(LibraryFolder::kPayloadsFolderName); });
}

PayloadReference PayloadStore::writePayload(std::string_view bytes, const std::string& mediaType) {
    if (bytes.size() > maximumPayloadBytes ||
        graphemeCount(mediaType, maximumMediaTypeCharacters + 1) > maximumMediaTypeCharacters) {
        throw ContextRepositoryError::invalidPayload();
    }
    Folder folder = openFolder();
    PayloadReference reference{
        .sha256 = Sha256::hexDigest(bytes), .byteCount = bytes.size(), .mediaType = mediaType};
    std::string name = blobName(reference.sha256);

    if (folder.entryStatus(name)) {
        try {
            // Already stored: the bytes are forced to disk, since whoever wrote them may have
            // crashed before doing so, and nothing is written.
            readVerified(folder, reference, true);
            folder.sync();
            return reference;
        } catch (const CancellationError&) {
            throw;
        } catch (const Error&) {
            // A damaged, truncated or vanished blob: replaced below if it is a plain file.
        }
        std::optional<struct stat> existing = folder.entryStatus(name);
        if (existing && !S_ISREG(existing->st_mode)) throw ContextRepositoryError::unsafePath();
    }
    writeFileAtomically(folder, name, bytes, LibraryFolder::kPrivateFileMode);
    return reference;
}

std::string PayloadStore::readPayload(const PayloadReference& reference) const {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    return readVerified(openFolder(), reference, false);
}

std::filesystem::path PayloadStore::payloadURL(const PayloadReference& reference) const {
    readPayload(reference);
    return folderURL_ / blobName(reference.sha256);
}

void PayloadStore::readBackDurably(const std::vector<PayloadReference>& references) const {
    std::optional<Folder> folder;
    for (const PayloadReference& reference : references) {
        if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
        if (!folder) folder.emplace(openFolder());
        readVerified(*folder, reference, true);
    }
    if (folder) folder->sync();
}

// ---------------------------------------------------------------------------------------------
// The payload audit

bool PayloadStore::stillVerified(const Folder& folder, const PayloadReference& reference) const {
    auto known = verified_.find(reference.sha256.str());
    if (known == verified_.end()) return false;
    std::optional<struct stat> status = folder.entryStatus(blobName(reference.sha256));
    return status && S_ISREG(status->st_mode) && FileIdentity::of(*status) == known->second &&
           std::uint64_t(known->second.size) == reference.byteCount;
}

bool PayloadStore::verify(const Folder& folder, const PayloadReference& reference) {
    std::int64_t hashingStarted = nowNanoseconds();
    Sha256 hash;
    std::uint64_t bytesRead = 0;
    FileIdentity identity = readRegularFileChunks(folder, blobName(reference.sha256), blobRead(),
                                                  [&](std::string_view chunk) {
                                                      hash.update(chunk);
                                                      bytesRead += chunk.size();
                                                  });
    if (bytesRead != reference.byteCount || toHex(hash.finish()) != reference.sha256.str()) {
        return false;
    }
    bool settled = identity.changeNanoseconds < hashingStarted - kUnsettledNanoseconds;
    if (settled) {
        verified_[reference.sha256.str()] = identity;
    } else {
        verified_.erase(reference.sha256.str());
    }
    return true;
}

std::vector<PayloadReference> PayloadStore::unavailable(
    const std::vector<PayloadReference>& references) {
    std::vector<PayloadReference> failed;
    std::optional<Folder> folder;
    try {
        folder.emplace(openFolder());
    } catch (const Error&) {
        // No usable "payloads" folder: nothing in it can be read.
    }

    std::unordered_set<std::string> audited;
    for (const PayloadReference& reference : references) {
        audited.insert(reference.sha256.str());
        bool available = false;
        if (folder && wellFormed(reference)) {
            try {
                available = stillVerified(*folder, reference) || verify(*folder, reference);
            } catch (...) {
                // Any failure (missing, unsafe, changed while read, cancelled) makes the
                // payload unavailable; the audit itself never fails.
                available = false;
            }
        }
        if (!available) {
            verified_.erase(reference.sha256.str());
            failed.push_back(reference);
        }
    }
    // Forget blobs the document no longer names, so the cache stays as small as the library.
    std::erase_if(verified_, [&](const auto& entry) { return !audited.contains(entry.first); });
    return failed;
}

}  // namespace velto
