#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/Citations.h"
#include "platform/Files.h"

namespace velto {

// A payload whose blob (or the whole "payloads" folder) is not on disk. Still a
// FileNotFoundError for callers that count a missing payload as unavailable, but it reads as the
// sentence of every other payload failure, not as the system's "No such file or directory".
class MissingPayloadError : public FileNotFoundError {
  public:
    explicit MissingPayloadError(const FileNotFoundError& cause);
};

// One store of a payload by a writer that may give it up again before any commit names it (a
// feed import that fails): what ContextRepository::removeUnreferencedPayloads() needs to remove
// only a blob that writer alone stored.
struct TentativePayload {
    PayloadReference reference;
    // The blob's file as this store left it.
    FileIdentity identity;
    // This store wrote the blob. Otherwise its bytes were stored already, by another writer
    // that may not have committed yet, and `found` is the file as this store found it, before
    // the store left its mark on it.
    bool written = false;
    FileIdentity found;

    bool operator==(const TentativePayload&) const = default;
};

// The folder "payloads" of a library: one immutable file per payload, named by the SHA-256 of
// its bytes plus ".blob", holding exactly those bytes, mode 0600. The media type lives only in
// references. A valid blob is never changed; a file at a blob's path that fails verification
// is replaced, in one atomic step, by the next store of the right bytes.
//
// Reads take no lock: blobs never change in place, and every read checks length and SHA-256
// and that the file did not change while it was read. Writes rely on the caller holding the
// library's exclusive lock.
//
// A store of bytes already stored leaves a mark on their blob: its change time moves (its bytes
// and modification time stay, so no read is disturbed), or, where that cannot be done, the
// blob is written again as a new file. A writer that wrote a blob and gives it up deletes it
// only while its file is as that writer left it, so a blob another writer stored since for a
// commit still to come is never taken from under it. A store finding the blob exactly as this
// object's own last store of it left it needs no mark (no one else can hold a claim on it then),
// so storing the same bytes again through one object changes nothing, and the payload audit
// keeps trusting the blob.
class PayloadStore {
  public:
    static constexpr std::uint64_t maximumPayloadBytes = 134'217'728;  // 128 MiB
    static constexpr std::size_t maximumMediaTypeCharacters = 256;

    explicit PayloadStore(std::filesystem::path rootURL);

    // Stores the bytes unless a blob with the same digest already verifies, and returns their
    // reference. The blob and its folder entry are on disk when this returns, also when the
    // blob was already there, so a document that names it never outlives its bytes in a
    // crash. invalidPayload for bytes over 128 MiB or a media type over 256 characters;
    // unsafePath for a "payloads" or blob path that is a link or of the wrong kind;
    // LibraryNotWritableError when the folder may not be written to.
    PayloadReference writePayload(std::string_view bytes, const std::string& mediaType);
    // The same, telling whether this store wrote the blob and how it left the blob's file.
    TentativePayload writeTentativePayload(std::string_view bytes, const std::string& mediaType);

    // The bytes of a payload, verified: invalidPayload for a malformed digest or a declared
    // size over 128 MiB (no disk access), a wrong length or SHA-256, or a file that changed
    // while read; unsafePath for a link or non-regular file; MissingPayloadError for a missing
    // one.
    std::string readPayload(const PayloadReference& reference) const;
    // readPayload() without keeping the bytes: the same checks and failures, less memory.
    void verifyPayload(const PayloadReference& reference) const;
    // readPayload(), then the blob's path.
    std::filesystem::path payloadURL(const PayloadReference& reference) const;

    // Verifies each payload in order, as readPayload() does, and makes sure it is on disk
    // (fsync of each blob, then of the folder). Throws the first failure.
    void readBackDurably(const std::vector<PayloadReference>& references) const;

    // The "payloads" folder, opened without following links: unsafePath for a link or an item
    // of another kind, FileNotFoundError when it is missing.
    Folder openFolder() const;
    // Reads and hashes the blob of `reference` in `payloads` without keeping its bytes, with
    // the failures of readPayload(). Returns the file's identity as it was after the read.
    static FileIdentity verifyBlob(const Folder& payloads, const PayloadReference& reference);
    // A 64-digit lower-case digest and a size a blob may have.
    static bool wellFormed(const PayloadReference& reference);

    static std::string blobName(std::string_view sha256) { return std::string(sha256) + ".blob"; }

  private:
    // Leaves this store's mark on a blob it found stored as `found` (see above); returns the
    // blob's file as it is now.
    FileIdentity markFound(const Folder& folder, const PayloadReference& reference,
                           const FileIdentity& found, std::string_view bytes);

    std::filesystem::path rootURL_;
    std::filesystem::path payloadsFolder_;
    // By digest, the blob's file as this object's last store of it left it.
    std::unordered_map<std::string, FileIdentity> lastStored_;
};

}  // namespace velto
