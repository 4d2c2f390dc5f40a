#include "core/PayloadStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "platform/Graphemes.h"
#include "platform/Sha256.h"
#include "platform/VerifiedFileRead.h"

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

// Reads one blob of an open "payloads" folder in chunks, handing each to `keep`: invalidPayload
// unless it holds exactly the bytes of `reference`. Its declared size bounds the read, so a blob
// grown larger is refused without being read. Returns the file's identity as it was after the
// read.
FileIdentity readVerifiedChunks(const Folder& folder, const PayloadReference& reference,
                                bool syncBeforeClose,
                                const std::function<void(std::string_view)>& keep) {
    const VerifiedFileRead read = LibraryFolder::translatingRefusals([&] {
        return readVerifiedFile(
            folder, PayloadStore::blobName(reference.sha256),
            ExpectedContent{.byteCount = reference.byteCount, .sha256 = reference.sha256.str()},
            VerifiedReadOptions{.syncBeforeClose = syncBeforeClose}, keep);
    });
    if (read.outcome != VerifiedFileRead::Outcome::verified)
        throw ContextRepositoryError::invalidPayload();
    return read.identity;
}

// The verified bytes of one blob in an open "payloads" folder.
std::string readVerified(const Folder& folder, const PayloadReference& reference) {
    if (!PayloadStore::wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    std::string bytes;
    bytes.reserve(std::size_t(reference.byteCount));  // at most 128 MiB: wellFormed()
    readVerifiedChunks(folder, reference, false, [&](std::string_view chunk) { bytes += chunk; });
    return bytes;
}

// Verifies a stored blob without keeping its bytes and forces it to disk, since whoever wrote
// it may have crashed before doing so. Returns the file's identity after the read.
FileIdentity verifyDurably(const Folder& folder, const PayloadReference& reference) {
    return readVerifiedChunks(folder, reference, true, [](std::string_view) {});
}

// The mark of a store that found its bytes stored: the blob's change time moves past the one
// found, by setting the file's mode to the mode it has. The clock of a file system may move in
// ticks of several milliseconds, so the change is tried again for a little while; none when
// the time did not move (a file of another owner, a coarse clock) or the file is no longer
// the one found.
std::optional<FileIdentity> moveChangeTime(const Folder& folder, const std::string& name,
                                           const FileIdentity& found) {
    constexpr int kAttempts = 20;
    FileDescriptor file = openForReading(folder, name);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !(FileIdentity::of(status) == found))
        return std::nullopt;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::fchmod(file.get(), status.st_mode & 07777) != 0) return std::nullopt;
        struct stat marked {};
        if (::fstat(file.get(), &marked) != 0) return std::nullopt;
        const FileIdentity identity = FileIdentity::of(marked);
        if (identity.changeNanoseconds != found.changeNanoseconds) return identity;
    }
    return std::nullopt;
}

void writeBlob(const Folder& folder, const std::string& name, std::string_view bytes) {
    namingReadOnlyFolder(
        [&] { writeFileAtomically(folder, name, bytes, LibraryFolder::kPrivateFileMode); });
}

FileIdentity entryIdentity(const Folder& folder, const std::string& name) {
    std::optional<struct stat> status = folder.entryStatus(name);
    // Gone at once, though the lock is held: nothing anyone may delete as this store's.
    return status ? FileIdentity::of(*status) : FileIdentity{};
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
    return writeTentativePayload(bytes, mediaType).reference;
}

TentativePayload PayloadStore::writeTentativePayload(std::string_view bytes,
                                                     const std::string& mediaType) {
    if (bytes.size() > maximumPayloadBytes ||
        graphemeCount(mediaType, maximumMediaTypeCharacters + 1) > maximumMediaTypeCharacters) {
        throw ContextRepositoryError::invalidPayload();
    }
    Folder folder = openFolder();
    TentativePayload stored{.reference = {.sha256 = Sha256::hexDigest(bytes),
                                          .byteCount = bytes.size(),
                                          .mediaType = mediaType},
                            .identity = {},
                            .written = false,
                            .found = {}};
    const std::string name = blobName(stored.reference.sha256);

    if (folder.entryStatus(name)) {
        std::optional<FileIdentity> found;
        try {
            found = verifyDurably(folder, stored.reference);
            folder.sync();
        } catch (const CancellationError&) {
            throw;
        } catch (const Error&) {
            // A damaged, truncated or vanished blob: replaced below if it is a plain file.
        }
        if (found) {
            stored.found = *found;
            stored.identity = markFound(folder, stored.reference, *found, bytes);
            lastStored_.insert_or_assign(stored.reference.sha256.str(), stored.identity);
            return stored;
        }
        std::optional<struct stat> existing = folder.entryStatus(name);
        if (existing && !S_ISREG(existing->st_mode)) throw ContextRepositoryError::unsafePath();
    }
    writeBlob(folder, name, bytes);
    stored.identity = entryIdentity(folder, name);
    stored.written = true;
    lastStored_.insert_or_assign(stored.reference.sha256.str(), stored.identity);
    return stored;
}

FileIdentity PayloadStore::markFound(const Folder& folder, const PayloadReference& reference,
                                     const FileIdentity& found, std::string_view bytes) {
    auto own = lastStored_.find(reference.sha256.str());
    if (own != lastStored_.end() && own->second == found) return found;
    const std::string name = blobName(reference.sha256);
    std::optional<FileIdentity> marked;
    try {
        marked = moveChangeTime(folder, name, found);
    } catch (const Error&) {
        // Not to be opened now: written again below, which marks it as well.
    }
    if (marked) return *marked;
    writeBlob(folder, name, bytes);
    return entryIdentity(folder, name);
}

std::string PayloadStore::readPayload(const PayloadReference& reference) const {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    return namingMissingPayloads([&] { return readVerified(openFolder(), reference); });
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
            verifyDurably(*folder, reference);
        });
    }
    if (folder) folder->sync();
}

FileIdentity PayloadStore::verifyBlob(const Folder& payloads, const PayloadReference& reference) {
    if (!wellFormed(reference)) throw ContextRepositoryError::invalidPayload();
    return namingMissingPayloads(
        [&] { return readVerifiedChunks(payloads, reference, false, [](std::string_view) {}); });
}

}  // namespace velto
