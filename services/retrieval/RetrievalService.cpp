/*
 * Joins the repository, the access rules and the search and resolution functions into the calls a
 * client makes. The scoped calls first fix a Scope, one document snapshot plus the caller's grant,
 * and then work from that pair, so authorization and results rest on the same revision. Cheap
 * request checks run before the scope is built, sparing a refresh for a malformed request. Pinning
 * is the one call here that edits the document.
 */
#include "services/retrieval/RetrievalService.h"

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/AcceptedTranscript.h"

namespace velto {

// Keeps a reference, so the repository must outlive the service.
RetrievalService::RetrievalService(ContextRepository& repository, std::size_t cacheBudgetBytes)
    : repository_(repository), searchCache_(cacheBudgetBytes) {}

std::shared_ptr<const ContextState> RetrievalService::snapshot() const {
    // The repository replaces its document on refresh instead of changing it, so holding its
    // pointer keeps the call on one revision whatever the repository does meanwhile.
    return repository_.snapshot();
}

// The reader captures the repository rather than `this`, so it depends on the repository's
// lifetime alone.
PayloadSource RetrievalService::payloadReader() const {
    return [&repository = repository_](const PayloadReference& reference) {
        return repository.payloadData(reference);
    };
}

RetrievalService::Scope RetrievalService::accessScope(const std::optional<Uuid>& grantID) {
    if (!grantID) return Scope{snapshot(), std::nullopt};
    repository_.refresh();
    // Taken after the refresh; a snapshot from before it could still show a grant that has since
    // been revoked. The grant is then judged on this same snapshot.
    Scope scope{snapshot(), std::nullopt};
    scope.grant = grantInForce(*scope.state, *grantID);
    return scope;
}

RetrievalService::Scope RetrievalService::authorizedScope(const std::vector<Uuid>& classIDs,
                                                          const std::optional<Uuid>& grantID) {
    Scope scope = accessScope(grantID);
    requireClassesInScope(*scope.state, classIDs, scope.grant);
    return scope;
}

std::optional<AgentGrant> RetrievalService::access(const std::optional<Uuid>& grantID) {
    return accessScope(grantID).grant;
}

std::optional<AgentGrant> RetrievalService::authorize(const std::vector<Uuid>& classIDs,
                                                      const std::optional<Uuid>& grantID) {
    return authorizedScope(classIDs, grantID).grant;
}

std::vector<ClassEnrollment> RetrievalService::listClasses(const std::optional<Uuid>& grantID) {
    const Scope scope = accessScope(grantID);
    return classesInScope(*scope.state, scope.grant);
}

std::vector<SourceMaterial> RetrievalService::listMaterials(const Uuid& classID,
                                                            const std::optional<Uuid>& grantID) {
    const Scope scope = authorizedScope({classID}, grantID);
    return materialsInScope(*scope.state, classID, scope.grant);
}

std::optional<TranscriptRevision> RetrievalService::currentTranscript(
    const Uuid& recordingID) const {
    // The qualifier is needed because the member of the same name hides the free function. The
    // result is copied out, so the caller holds no pointer into the repository's document.
    const TranscriptRevision* revision = velto::currentTranscript(repository_.state(), recordingID);
    if (!revision) return std::nullopt;
    return *revision;
}

void RetrievalService::validateTranscript(const TranscriptRevision& revision,
                                          const LectureRecording& recording) const {
    velto::validateTranscript(revision, recording, payloadReader());
}

ResolvedPassage RetrievalService::resolve(const SourceCitation& citation,
                                          const std::optional<Uuid>& grantID,
                                          std::int64_t maxBytes) {
    // Comes before the scope, so a bad limit or an overlong label is refused without a refresh.
    if (!acceptableResolveRequest(citation, maxBytes)) throw ContextServiceError::invalidCitation();
    const Scope scope = authorizedScope({citation.classID}, grantID);
    return resolveAuthorized(*scope.state, scope.grant, citation, maxBytes, payloadReader());
}

namespace {

// Leaves out the label, so pinning a passage again under another label still counts as the same;
// the id has already been matched by the caller.
bool samePassage(const SourceCitation& a, const SourceCitation& b) {
    return a.classID == b.classID && a.sourceKind == b.sourceKind && a.sourceID == b.sourceID &&
           a.revisionID == b.revisionID && a.payloadSHA256 == b.payloadSHA256 &&
           a.locator == b.locator;
}

}  // namespace

SourceCitation RetrievalService::pin(const SourceCitation& citation) {
    // Called for its errors alone: a citation that does not resolve throws here, before the update
    // starts.
    resolve(citation, std::nullopt, kPinResolveBytes);
    std::optional<SourceCitation> pinned;
    repository_.update([&](ContextState& state) {
        // Decided on the document as stored now, not on what resolve() read.
        if (const SourceCitation* existing = findByID(state.pinnedCitations, citation.id)) {
            if (!samePassage(*existing, citation)) throw ContextServiceError::invalidCitation();
            pinned = *existing;
            return;
        }
        state.pinnedCitations.push_back(citation);
        // Both ways out of the lambda that do not throw set `pinned`, which the dereference below
        // relies on.
        pinned = citation;
    });
    return *pinned;
}

ContextSearchPage RetrievalService::search(const ContextQuery& query,
                                           const std::optional<Uuid>& grantID) {
    checkQuery(query);
    const Scope scope = authorizedScope(query.classIDs, grantID);
    checkListedMaterials(*scope.state, query, scope.grant);
    const QueryTokens tokens = queryTokens(query.text);
    // Counted after authorization, so a scope error is reported ahead of too many tokens; 32
    // tokens pass and 33 are refused.
    if (tokens.size() > kMaximumQueryTokens) throw ContextServiceError::invalidQuery();
    // Verifies a payload without handing back its bytes, for passages the cache already holds. It
    // captures nothing but the repository reference, as searchAuthorized may call it from several
    // threads at once.
    const PayloadCheck check = [&repository = repository_](const PayloadReference& reference) {
        repository.verifyPayload(reference);
    };
    return searchAuthorized(*scope.state, query, scope.grant, tokens, payloadReader(), check,
                            searchCache_);
}

}  // namespace velto
