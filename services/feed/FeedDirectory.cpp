#include "services/feed/FeedDirectory.h"

#include <optional>
#include <utility>

#include "platform/DirectoryReader.h"
#include "services/feed/FeedFormat.h"
#include "services/feed/FeedImportError.h"

namespace velto {

Folder FeedDirectory::openFeedFolder(const std::filesystem::path& url) {
    if (url.empty() || !url.is_absolute()) {
        throw FeedImportError::invalid("feed must be a local directory");
    }
    try {
        return Folder::open(url);
    } catch (const Error&) {
        // Missing, a link, not a directory or not permitted: all mean the feed is not there
        // as a folder we may read, which the user sees as "still arriving or unreadable".
        throw FeedImportError::incomplete("feed directory");
    }
}

FeedDirectory::FeedDirectory(const std::filesystem::path& url) : folder_(openFeedFolder(url)) {}

std::string FeedDirectory::read(int parent, const std::string& name, std::int64_t maximum) {
    DirectoryFileRead result = readFileInDirectory(parent, name, maximum);
    using Outcome = DirectoryFileRead::Outcome;
    switch (result.outcome) {
        case Outcome::read:
            return std::move(result.bytes);
        case Outcome::cannotOpen:
        case Outcome::readFailed:
            throw FeedImportError::incomplete(name);
        case Outcome::notBoundedRegular:
            throw FeedImportError::invalid("bounded regular file required");
        case Outcome::exceedsLimit:
            throw FeedImportError::invalid("file exceeds limit");
        case Outcome::changed:
            throw FeedImportError::changedDuringImport();
    }
    throw FeedImportError::incomplete(name);
}

std::string FeedDirectory::readPayload(const std::string& digest, std::int64_t expectedSize) const {
    std::optional<Folder> payloads;
    try {
        payloads.emplace(folder_.openFolder(kFeedPayloadFolderName));
    } catch (const Error&) {
        throw FeedImportError::incomplete(kFeedPayloadFolderName);
    }
    std::string bytes;
    try {
        bytes = read(payloads->fd(), digest + ".json", kFeedPayloadMaximumBytes);
    } catch (const FeedImportError& refused) {
        // Too large or not yet a plain file: whatever the file is now, its name (the digest)
        // says what it is to become, so the same index may still import.
        if (refused.kind() != FeedImportError::Kind::invalid) throw;
        throw FeedImportError::unmatchedPayload(refused.reason());
    }
    if (std::int64_t(bytes.size()) != expectedSize) {
        throw FeedImportError::unmatchedPayload("payload size mismatch");
    }
    return bytes;
}

}  // namespace velto
