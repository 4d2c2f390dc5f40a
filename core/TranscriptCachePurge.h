#pragma once

// Transcript revisions that the lecture feed stored are disposable caches: the feed can deliver
// them again. What must never be lost is a transcript revision something in the library cites.
// The purge removes every transcript revision whose content no pin covers, in one commit, and
// then deletes the blobs nothing references any more.

#include <cstdint>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/PayloadStore.h"
#include "core/model/Lectures.h"

namespace velto {

class ContextRepository;
class ContextState;

struct TranscriptCacheCleanupResult {
    std::int64_t revisionsRemoved = 0;
    std::int64_t payloadsRemoved = 0;
    std::uint64_t bytesRemoved = 0;  // byteCount of the deleted blobs' references

    bool operator==(const TranscriptCacheCleanupResult&) const = default;
};

// Removes from `state` (a copy of `original`) every transcript revision whose content digest is
// not among its pinned payloads once the pin step has completed them; a recording whose
// current transcript was removed is left with none and marked "not_cached". Since every
// citation of the copy is already in `original`, the pin step reads no payload bytes here.
// Returns the removed revisions in their document order.
std::vector<TranscriptRevision> removeUnpinnedTranscriptRows(ContextState& state,
                                                             const ContextState& original,
                                                             const PayloadSource& payload);

// Under the exclusive lock: removes the unpinned transcript revisions, stores the document with
// its revision raised by one (also when nothing was removed), then deletes the blobs of removed
// revisions that nothing references any more. A blob that is missing, is not a regular file or
// cannot be deleted is skipped silently; the purge still succeeds.
TranscriptCacheCleanupResult purgeUnpinnedTranscriptCaches(ContextRepository& repository);

// Under the exclusive lock: deletes the blobs that these stores wrote and the stored document
// does not refer to, each only while its file is as its store left it, skipping as the purge
// does; `revisionsRemoved` stays 0. A blob that another writer stored since (for a commit it has
// not made yet, say) carries that store's mark and stays (PayloadStore.h), as does one a store
// found stored already.
TranscriptCacheCleanupResult removeUnreferencedPayloads(
    ContextRepository& repository, const std::vector<TentativePayload>& stored);

}  // namespace velto
