#include "core/PayloadStore.h"

#include <cerrno>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "platform/Graphemes.h"
#include "platform/Sha256.h"

namespace velto {

MissingPayloadError::MissingPayloadError(const FileNotFoundError& cause)
    : FileNotFoundError(ContextRepositoryError::invalidPayload().what(), cause) {}

namespace {

// Runs a read of blobs, a missing blob or folder read as MissingPayloadError.
template <class Read>
decltype(auto) namingMissingPayloads(Read&& read) {
    try {
        return std::forward<Read>(read)();
    } catch (const MissingPayloadError&) {
        throw;
    } catch (const FileNotFoundError& missing) {
        throw MissingPayloadError(missing);
    }
}

// Runs a write into the "payloads" folder; a folder that may not be written to fails with the
// library's own sentence.
template <class Write>
decltype(auto) namingReadOnlyFolder(Write&& write) {
    try {
        return std::forward<Write>(write)();
    } catch (const FileSystemError& error) {
        const int number = error.errorNumber();
        if (number == EACCES || number == EPERM || number == EROFS) throw LibraryNotWritableError();
        throw;
    }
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
    if (!PayloadStore::wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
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

bool PayloadStore::wellFormed(const PayloadReference& reference) {
    return isLowercaseHexDigest(reference.sha256) && reference.byteCount <= maximumPayloadBytes;
}

PayloadStore::PayloadStore(std::filesystem::path rootURL)
    : rootURL_(std::move(rootURL)),
      payloadsFolder_(rootURL_ / LibraryFolder::kPayloadsFolderName) {}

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
    namingReadOnlyFolder(
        [&] { writeFileAtomically(folder, name, bytes, LibraryFolder::kPrivateFileMode); });
    return reference;
}

std::string PayloadStore::readPayload(const PayloadReference& reference) const {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    return namingMissingPayloads([&] { return readVerified(openFolder(), reference, false); });
}

void PayloadStore::verifyPayload(const PayloadReference& reference) const {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    namingMissingPayloads([&] { verifyBlob(openFolder(), reference); });
}

std::filesystem::path PayloadStore::payloadURL(const PayloadReference& reference) const {
    readPayload(reference);
    return payloadsFolder_ / blobName(reference.sha256);
}

void PayloadStore::readBackDurably(const std::vector<PayloadReference>& references) const {
    std::optional<Folder> folder;
    for (const PayloadReference& reference : references) {
        if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
        namingMissingPayloads([&] {
            if (!folder) folder.emplace(openFolder());
            readVerified(*folder, reference, true);
        });
    }
    if (folder) folder->sync();
}

FileIdentity PayloadStore::verifyBlob(const Folder& payloads, const PayloadReference& reference) {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    Sha256 hash;
    std::uint64_t bytesRead = 0;
    FileIdentity identity = namingMissingPayloads([&] {
        return LibraryFolder::translatingRefusals([&] {
            return readRegularFileChunks(payloads, blobName(reference.sha256), blobRead(),
                                         [&](std::string_view chunk) {
                                             hash.update(chunk);
                                             bytesRead += chunk.size();
                                         });
        });
    });
    if (bytesRead != reference.byteCount || toHex(hash.finish()) != reference.sha256.str()) {
        throw ContextRepositoryError::invalidPayload();
    }
    return identity;
}

}  // namespace velto
