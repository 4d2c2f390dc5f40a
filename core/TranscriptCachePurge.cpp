#include "core/TranscriptCachePurge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "core/CitationChecks.h"
#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"

namespace velto {

namespace {

// A blob to delete once nothing references it, and for the blob of a tentative store, the file
// that store left (a file that differs was stored again since, by someone who may need it).
struct Candidate {
    PayloadReference reference;
    std::optional<FileIdentity> onlyWhile;
};

// Deletes the blobs of `candidates` that the stored document no longer references, each digest
// once. Only a well-formed digest names a blob (anything else could name another entry of the
// folder), and the deletion goes through a no-follow handle on "payloads", so neither a crafted
// digest nor a link swapped in for the folder reaches outside it.
void deleteUnreferencedBlobs(const Folder& root, const std::vector<Candidate>& candidates,
                             const std::set<std::string>& stillReferenced,
                             TranscriptCacheCleanupResult& result) {
    std::optional<Folder> payloads;
    try {
        payloads = root.openFolder(LibraryFolder::kPayloadsFolderName);
    } catch (const std::exception&) {
        return;  // No blob can be deleted safely; the purge still succeeded.
    }
    std::unordered_set<std::string> handled;
    for (const Candidate& candidate : candidates) {
        const PayloadReference& content = candidate.reference;
        if (!validDigest(content.sha256)) continue;
        if (stillReferenced.contains(content.sha256.str())) continue;
        if (!handled.insert(content.sha256.str()).second) continue;

        std::string name = PayloadStore::blobName(content.sha256);
        struct stat status {};
        if (::fstatat(payloads->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        if (candidate.onlyWhile && !(FileIdentity::of(status) == *candidate.onlyWhile)) continue;
        if (::unlinkat(payloads->fd(), name.c_str(), 0) != 0) continue;
        result.payloadsRemoved += 1;
        result.bytesRemoved += content.byteCount;
    }
    try {
        payloads->sync();
    } catch (const std::exception&) {
        // The deletions are done; making them durable now is best effort.
    }
}

}  // namespace

std::vector<TranscriptRevision> removeUnpinnedTranscriptRows(ContextState& state,
                                                             const ContextState& original,
                                                             const PayloadSource& payload) {
    pinCitations(state, original, payload);

    std::unordered_set<std::string> pinned;
    for (const PayloadReference& reference : state.pinnedPayloads)
        pinned.insert(reference.sha256.str());

    std::vector<TranscriptRevision> removed;
    std::vector<TranscriptRevision> kept;
    std::unordered_set<Uuid> removedIDs;
    for (TranscriptRevision& revision : state.transcriptRevisions) {
        if (pinned.contains(revision.content.sha256.str())) {
            kept.push_back(std::move(revision));
        } else {
            removedIDs.insert(revision.id);
            removed.push_back(std::move(revision));
        }
    }
    state.transcriptRevisions = std::move(kept);

    for (LectureRecording& recording : state.recordings) {
        if (recording.currentTranscriptRevisionID &&
            removedIDs.contains(*recording.currentTranscriptRevisionID)) {
            recording.currentTranscriptRevisionID.reset();
            recording.status.transcriptAvailable = Text(kTranscriptNotCached);
        }
    }
    return removed;
}

TranscriptCacheCleanupResult purgeUnpinnedTranscriptCaches(ContextRepository& repository) {
    LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
    PayloadSource payload = [&](const PayloadReference& reference) {
        return repository.readPayload(reference);
    };

    std::vector<TranscriptRevision> removed;
    std::set<std::string> stillReferenced;
    // Worked out again on the file now at the path when it was replaced during the commit: what
    // may be deleted is decided by the document that landed. An attempt whose commit landed
    // unseen is taken as made, so what it worked out stands.
    repository.commitUntilLanded(
        [&](const ContextRepository::StoredDocument& stored) {
            ContextState next = *stored.state;
            removed = removeUnpinnedTranscriptRows(next, *stored.state, payload);
            validate(next, false, payload);
            stillReferenced.clear();
            for (const PayloadReference& reference : allPayloads(next))
                stillReferenced.insert(reference.sha256.str());
            return next;
        },
        ContextRepository::PayloadsAt::audited);

    TranscriptCacheCleanupResult result;
    result.revisionsRemoved = static_cast<std::int64_t>(removed.size());
    std::vector<Candidate> contents;
    contents.reserve(removed.size());
    for (const TranscriptRevision& revision : removed)
        contents.push_back({.reference = revision.content, .onlyWhile = std::nullopt});
    deleteUnreferencedBlobs(lock.root(), contents, stillReferenced, result);
    // The unavailable payloads computed by the commit stay right: every deleted blob was
    // unreferenced by the committed document.
    return result;
}

TranscriptCacheCleanupResult removeUnreferencedPayloads(
    ContextRepository& repository, const std::vector<TentativePayload>& stored) {
    TranscriptCacheCleanupResult result;
    std::vector<Candidate> written;
    for (const TentativePayload& store : stored) {
        if (store.written)
            written.push_back({.reference = store.reference, .onlyWhile = store.identity});
    }
    if (written.empty()) return result;
    LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
    // Checked under the lock against what is stored, not against a cached document: no commit
    // can name one of the blobs, and no store mark one, between this check and its deletion.
    std::set<std::string> stillReferenced;
    for (const PayloadReference& reference : allPayloads(*repository.storedDocumentLocked().state))
        stillReferenced.insert(reference.sha256.str());
    deleteUnreferencedBlobs(lock.root(), written, stillReferenced, result);
    return result;
}

}  // namespace velto
