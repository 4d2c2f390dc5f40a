#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "services/retrieval/AccessScope.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/ContextSearch.h"
#include "services/retrieval/PassageResolution.h"
#include "services/retrieval/SearchPassageCache.h"

namespace velto {

// The read side of the library: listings, search, exact resolution of citations and pinning,
// all within what the caller may see. No grant means the desktop application, which sees the
// whole library and works on the repository's document as it is; a grant means an agent, for
// which the library is refreshed and the grant re-checked at every call, so a revocation in
// the application takes effect at the agent's next call.
//
// Every call reads one immutable snapshot of the library document, taken once (after the
// refresh, for an agent): a refresh or update during the call never changes what it reads,
// and every result of a call comes from one revision. Payloads are read through the
// repository's verified read on every use. Used by one thread at a time.
class RetrievalService {
  public:
    // `cacheBudgetBytes` bounds what search keeps, per payload digest, of the passages it
    // decoded and folded, for the next search of this service.
    explicit RetrievalService(
        ContextRepository& repository,
        std::size_t cacheBudgetBytes = SearchPassageCache::kDefaultBudgetBytes);
    RetrievalService(const RetrievalService&) = delete;
    RetrievalService& operator=(const RetrievalService&) = delete;

    ContextRepository& repository() const { return repository_; }

    // -- Access

    // The grant rule. Without a grant: nothing is read or refreshed, and no grant comes back.
    // With one: refreshes the library (its errors pass unchanged), then the grant must exist,
    // be unrevoked and have its connection (else revokedGrant), and have a valid window and a
    // connection holding "read_context" (else outOfScope).
    std::optional<AgentGrant> access(const std::optional<Uuid>& grantID);
    // access(), then every class must exist (missingClass, all before any scope check) and lie
    // in the grant (outOfScope).
    std::optional<AgentGrant> authorize(const std::vector<Uuid>& classIDs,
                                        const std::optional<Uuid>& grantID);

    // The caller's classes (archived ones too), by trimmed course code or title, then id.
    std::vector<ClassEnrollment> listClasses(const std::optional<Uuid>& grantID);
    // The caller's materials of one class, by title, then id.
    std::vector<SourceMaterial> listMaterials(const Uuid& classID,
                                              const std::optional<Uuid>& grantID);

    static bool validTimeBounds(const std::optional<Instant>& eventFrom,
                                const std::optional<Instant>& eventUntil) {
        return velto::validTimeBounds(eventFrom, eventUntil);
    }
    static bool matchesEventTime(const std::optional<Instant>& time,
                                 const std::optional<Instant>& eventFrom,
                                 const std::optional<Instant>& eventUntil) {
        return velto::matchesEventTime(time, eventFrom, eventUntil);
    }

    // -- Accepted transcripts

    // The recording's current accepted transcript revision in the repository's document as
    // last loaded (no refresh, no lock), or none.
    std::optional<TranscriptRevision> currentTranscript(const Uuid& recordingID) const;
    // Checks the revision's stored payload against the recording and the revision.
    void validateTranscript(const TranscriptRevision& revision,
                            const LectureRecording& recording) const;

    // -- Citations

    // A citation with the system's identity for this passage and the label cut to 4,096 bytes.
    static SourceCitation citation(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                                   const Uuid& revisionID, std::string_view digest,
                                   const SourceLocator& locator, std::string_view label) {
        return makeCitation(classID, kind, sourceID, revisionID, digest, locator, label);
    }

    // The exact passage the citation names, at most `maxBytes` (1 to 1,048,576) long, inside
    // the caller's scope. Changes nothing.
    ResolvedPassage resolve(const SourceCitation& citation, const std::optional<Uuid>& grantID,
                            std::int64_t maxBytes);

    // Resolves the citation (no grant, 65,536 bytes) and adds it to the pinned citations in one
    // update. A pinned citation with the same id and the same passage is returned as stored
    // (with its label); one with the same id and another passage is invalidCitation.
    SourceCitation pin(const SourceCitation& citation);

    // -- Search

    ContextSearchPage search(const ContextQuery& query, const std::optional<Uuid>& grantID);

    static std::string locatorLabel(const SourceLocator& locator) {
        return velto::locatorLabel(locator);
    }
    static std::string sortKey(const SourceCitation& citation) { return velto::sortKey(citation); }
    static std::string substringUTF8(std::string_view text, std::int64_t start,
                                     std::int64_t length) {
        return velto::substringUTF8(text, start, length);
    }
    static std::string prefixUTF8(std::string_view text, std::int64_t bytes) {
        return velto::prefixUTF8(text, bytes);
    }
    static std::string timestamp(double seconds) { return velto::timestamp(seconds); }

  private:
    // What one call reads: the document and the caller's grant.
    struct Scope {
        std::shared_ptr<const ContextState> state;
        std::optional<AgentGrant> grant;
    };

    // The repository's document as one immutable snapshot.
    std::shared_ptr<const ContextState> snapshot() const;
    Scope accessScope(const std::optional<Uuid>& grantID);
    Scope authorizedScope(const std::vector<Uuid>& classIDs, const std::optional<Uuid>& grantID);
    PayloadSource payloadReader() const;

    ContextRepository& repository_;
    SearchPassageCache searchCache_;
};

}  // namespace velto
