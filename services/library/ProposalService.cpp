#include "services/library/ProposalService.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/model/Lookups.h"
#include "services/library/ProposalRoom.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

std::string_view rawValue(ProposalKind kind) {
    switch (kind) {
        case ProposalKind::note:
            return kProposalTargetNote;
        case ProposalKind::studyLog:
            return kProposalTargetStudyLog;
    }
    return {};
}

std::optional<ProposalKind> proposalKind(std::string_view rawValue) {
    if (rawValue == kProposalTargetNote) return ProposalKind::note;
    if (rawValue == kProposalTargetStudyLog) return ProposalKind::studyLog;
    return std::nullopt;
}

std::string_view requiredCapability(ProposalKind kind) {
    switch (kind) {
        case ProposalKind::note:
            return kCapabilityProposeNote;
        case ProposalKind::studyLog:
            return kCapabilityProposeStudyLog;
    }
    return {};
}

namespace {

bool isPending(const AgentProposal& proposal) {
    return proposal.state.str() == kProposalPending;
}

// Bounds and completeness, decided on the arguments alone before anything is read.
void requireWellFormed(const ProposalRequest& request,
                       const std::vector<SourceCitation>& manifest) {
    const bool complete = manifest.size() <= ProposalService::maximumContextManifestCitations &&
                          !isBlank(request.title) && !request.agentIdentity.empty();
    const bool withinBounds =
        request.title.size() <= ProposalService::maximumTitleBytes &&
        request.body.size() <= ProposalService::maximumBodyBytes &&
        request.agentIdentity.size() <= ProposalService::maximumAgentIdentityBytes &&
        !request.idempotencyKey.empty() &&
        request.idempotencyKey.size() <= ProposalService::maximumIdempotencyKeyBytes &&
        request.citations.size() <= ProposalService::maximumCitations;
    // A correction names both the entry and the version it was written against.
    const bool targetComplete = request.targetID.has_value() == request.expectedVersion.has_value();
    if (!complete || !withinBounds || !targetComplete) throw ProposalError::invalidInput();
}

// Resolves every cited passage in turn (within the grant, when there is one) and discards it:
// a proposal may only cite what the agent may read and what still exists. The same citation
// listed twice (the bridge's manifest repeats the citations it delivered) is resolved once.
class CitationCheck {
  public:
    CitationCheck(ContextRepository& repository, std::optional<Uuid> grantID)
        : retrieval_(repository), grantID_(std::move(grantID)) {}

    void require(const SourceCitation& citation) {
        for (const SourceCitation* done : resolved_)
            if (done->id == citation.id && *done == citation) return;
        retrieval_.resolve(citation, grantID_, ProposalService::citationCheckBytes);
        resolved_.push_back(&citation);
    }

  private:
    RetrievalService retrieval_;
    std::optional<Uuid> grantID_;
    // Into the caller's lists, which outlive the check.
    std::vector<const SourceCitation*> resolved_;
};

void requireCitationsResolve(ContextRepository& repository, const ProposalRequest& request,
                             const std::vector<SourceCitation>& manifest) {
    CitationCheck check(repository, request.grantID);
    for (const auto* list : {&request.citations, &manifest}) {
        for (const SourceCitation& citation : *list) {
            // Refused before resolution, so a citation of another class reveals nothing.
            if (citation.classID != request.classID) throw ProposalError::accessDenied();
            check.require(citation);
        }
    }
}

void requireClass(const ContextState& state, const Uuid& classID) {
    if (!findByID(state.classes, classID)) throw ProposalError::classUnavailable();
}

// The grant in force for this class and kind, and the name of its connection.
struct GrantedAgent {
    AgentGrant grant;
    Text name;
};

GrantedAgent grantedAgent(const ContextState& state, const Uuid& grantID, const Uuid& classID,
                          ProposalKind kind) {
    const AgentGrant* grant = findByID(state.grants, grantID);
    if (!grant || !grant->isActive() ||
        std::find(grant->allowedClassIDs.begin(), grant->allowedClassIDs.end(), classID) ==
            grant->allowedClassIDs.end()) {
        throw ProposalError::accessDenied();
    }
    const AgentConnection* connection = findByID(state.connections, grant->connectionID);
    const std::string_view capability = requiredCapability(kind);
    if (!connection ||
        std::none_of(connection->capabilities.begin(), connection->capabilities.end(),
                     [&](const Text& held) { return held.str() == capability; })) {
        throw ProposalError::accessDenied();
    }
    return GrantedAgent{*grant, connection->name};
}

// The first proposal, in any state, that a retry with this key would repeat. Without a grant
// the caller's identity is part of the key, since different agents may pick the same one.
const AgentProposal* earlierProposal(const ContextState& state, const Uuid& classID,
                                     const Text& storedKey, const Text* agentIdentity) {
    for (const AgentProposal& proposal : state.proposals) {
        if (proposal.classID == classID && proposal.idempotencyKey == storedKey &&
            (!agentIdentity || proposal.agentIdentity == *agentIdentity)) {
            return &proposal;
        }
    }
    return nullptr;
}

// The context manifest is not part of what a retry must repeat: the agent may have been given
// more sources since its first attempt.
bool sameContent(const AgentProposal& earlier, const ProposalRequest& request) {
    return earlier.title == request.title && earlier.body == request.body &&
           earlier.targetKind.str() == rawValue(request.kind) &&
           earlier.targetID == request.targetID &&
           earlier.expectedVersion == request.expectedVersion &&
           ProposalService::sameCitations(earlier.citations, request.citations);
}

// The entry a correction replaces, exactly as the agent read it: of this class, at the
// version it names, and still the newest of its correction chain.
const ActivityEntry& currentTarget(const ContextState& state, const Uuid& classID,
                                   const Uuid& targetID, std::uint64_t expectedVersion) {
    const ActivityEntry* target = nullptr;
    for (const ActivityEntry& entry : state.activities) {
        if (entry.id == targetID && entry.classID == classID) {
            target = &entry;
            break;
        }
    }
    if (!target || target->version != expectedVersion) throw ProposalError::staleTarget();
    for (const ActivityEntry& entry : state.activities)
        if (entry.supersedesID == targetID) throw ProposalError::staleTarget();
    return *target;
}

void requireCorrectable(const ContextState& state, const ProposalRequest& request,
                        const std::optional<AgentGrant>& grant) {
    // An agent limited to chosen materials never sees history, so it cannot correct it.
    if (grant && grant->allowedMaterialIDs) throw ProposalError::accessDenied();
    const ActivityEntry& target =
        currentTarget(state, request.classID, *request.targetID, *request.expectedVersion);
    if (grant &&
        !RetrievalService::matchesEventTime(target.eventAt, grant->eventFrom, grant->eventUntil)) {
        throw ProposalError::accessDenied();
    }
}

// Every decision of a proposal that depends on other records, on the document as stored.
AgentProposal recordProposal(ContextState& state, const ProposalRequest& request,
                             const std::vector<SourceCitation>& manifest) {
    requireClass(state, request.classID);
    std::optional<GrantedAgent> granted;
    if (request.grantID) {
        granted = grantedAgent(state, *request.grantID, request.classID, request.kind);
    }
    const Text agentIdentity = granted ? granted->name : request.agentIdentity;
    const Text storedKey(ProposalService::storedRetryKey(
        granted ? std::optional<Uuid>(granted->grant.connectionID) : std::nullopt,
        request.idempotencyKey));

    if (const AgentProposal* earlier = earlierProposal(state, request.classID, storedKey,
                                                       granted ? nullptr : &agentIdentity)) {
        if (!sameContent(*earlier, request)) throw ProposalError::idempotencyConflict();
        return *earlier;
    }
    if (request.targetID) {
        requireCorrectable(state, request,
                           granted ? std::optional<AgentGrant>(granted->grant) : std::nullopt);
    }

    AgentProposal proposal{
        .id = Uuid::random(),
        .classID = request.classID,
        .agentIdentity = agentIdentity,
        .targetKind = Text(rawValue(request.kind)),
        .targetID = request.targetID,
        .expectedVersion = request.expectedVersion,
        .idempotencyKey = storedKey,
        .title = request.title,
        .body = request.body,
        .citations = request.citations,
        .state = Text(kProposalPending),
        .createdAt = Instant::now(),
        .reviewedAt = std::nullopt,
        .contextManifest = manifest,
    };
    // An agent's proposals share the document with the student's work; what they may take
    // is decided here, against every proposal stored at this moment.
    if (granted) requireProposalRoom(state, granted->grant.connectionID, proposal);
    state.proposals.push_back(proposal);
    return proposal;
}

// The entry an accepted proposal produced, when it is still there.
const ActivityEntry* acceptedEntry(const ContextState& state, const AgentProposal& proposal) {
    if (proposal.state.str() != kProposalAccepted) return nullptr;
    return findByID(state.activities, proposal.id);
}

// The one history entry an accepted proposal becomes, appended to the stored document.
void recordAcceptance(ContextState& state, AgentProposal& proposal) {
    requireClass(state, proposal.classID);
    std::uint64_t version = 1;
    if (proposal.targetID) {
        if (!proposal.expectedVersion) throw ProposalError::staleTarget();
        const ActivityEntry& target =
            currentTarget(state, proposal.classID, *proposal.targetID, *proposal.expectedVersion);
        if (target.version == std::numeric_limits<std::uint64_t>::max()) {
            throw ProposalError::staleTarget();
        }
        version = target.version + 1;
    }
    const Instant acceptedAt = Instant::now();
    state.activities.push_back(ActivityEntry{
        .id = proposal.id,
        .classID = proposal.classID,
        .kind = Text(std::string(kAgentEntryKindPrefix) + proposal.targetKind.str()),
        .title = proposal.title,
        .body = proposal.body,
        .eventAt = acceptedAt,
        .recordedAt = acceptedAt,
        .version = version,
        .revisionID = Uuid::random(),
        // The repository stores the body and fills this in.
        .content = std::nullopt,
        .citations = proposal.citations,
        .agentIdentity = proposal.agentIdentity,
        .inputContextManifest = proposal.contextManifest,
        .supersedesID = proposal.targetID,
    });
    proposal.state = Text(kProposalAccepted);
    proposal.reviewedAt = acceptedAt;
}

}  // namespace

std::string ProposalService::storedRetryKey(const std::optional<Uuid>& connectionID,
                                            std::string_view idempotencyKey) {
    if (!connectionID) return std::string(idempotencyKey);
    return connectionID->string() + ":" + std::string(idempotencyKey);
}

bool ProposalService::sameCitations(const std::vector<SourceCitation>& a,
                                    const std::vector<SourceCitation>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SourceCitation& x, const SourceCitation& y) {
                          return x.classID == y.classID && x.sourceKind == y.sourceKind &&
                                 x.sourceID == y.sourceID && x.revisionID == y.revisionID &&
                                 x.payloadSHA256 == y.payloadSHA256 && x.locator == y.locator;
                      });
}

AgentProposal ProposalService::propose(const ProposalRequest& request) {
    const std::vector<SourceCitation>& manifest =
        request.contextManifest ? *request.contextManifest : request.citations;
    requireWellFormed(request, manifest);
    repository_.refresh();
    requireCitationsResolve(repository_, request, manifest);

    std::optional<AgentProposal> stored;
    repository_.update(
        [&](ContextState& state) { stored = recordProposal(state, request, manifest); });
    return std::move(*stored);
}

AgentProposal ProposalService::propose(
    const Uuid& classID, std::string_view agentIdentity, std::string_view title,
    std::string_view body, ProposalKind kind, const std::optional<Uuid>& targetID,
    const std::optional<std::uint64_t>& expectedVersion, std::string_view idempotencyKey,
    const std::vector<SourceCitation>& citations,
    const std::optional<std::vector<SourceCitation>>& contextManifest,
    const std::optional<Uuid>& grantID) {
    return propose(ProposalRequest{
        .classID = classID,
        .agentIdentity = Text(agentIdentity),
        .title = Text(title),
        .body = Text(body),
        .kind = kind,
        .targetID = targetID,
        .expectedVersion = expectedVersion,
        .idempotencyKey = Text(idempotencyKey),
        .citations = citations,
        .contextManifest = contextManifest,
        .grantID = grantID,
    });
}

std::vector<AgentProposal> ProposalService::pending(const std::optional<Uuid>& classID) const {
    std::vector<AgentProposal> result;
    for (const AgentProposal& proposal : repository_.state().proposals) {
        if (isPending(proposal) && (!classID || proposal.classID == *classID)) {
            result.push_back(proposal);
        }
    }
    // Byte order of a UUID is the order of its upper-case text.
    std::stable_sort(result.begin(), result.end(),
                     [](const AgentProposal& a, const AgentProposal& b) {
                         if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
                         return a.id < b.id;
                     });
    return result;
}

ActivityEntry ProposalService::accept(const Uuid& proposalID,
                                      const std::optional<AgentProposal>& shown) {
    // A pending proposal decided as the student saw it, or not at all.
    auto requireAsShown = [&shown](const AgentProposal& stored) {
        if (shown && stored != *shown) throw ProposalError::staleTarget();
    };
    repository_.refresh();
    const AgentProposal* found = findByID(repository_.state().proposals, proposalID);
    if (!found) throw ProposalError::missingProposal();
    if (const ActivityEntry* entry = acceptedEntry(repository_.state(), *found)) return *entry;
    if (!isPending(*found)) throw ProposalError::alreadyReviewed();
    requireAsShown(*found);
    if (!proposalKind(found->targetKind.str())) throw ProposalError::unsupportedTarget();
    // A copy: the checks below must not depend on the repository keeping its document.
    const AgentProposal proposal = *found;
    CitationCheck check(repository_, std::nullopt);
    for (const SourceCitation& citation : proposal.citations) check.require(citation);
    for (const SourceCitation& citation : proposal.contextManifest) check.require(citation);

    std::optional<ActivityEntry> alreadyAccepted;
    repository_.update([&](ContextState& state) {
        AgentProposal* stored = findByID(state.proposals, proposalID);
        if (!stored) throw ProposalError::missingProposal();
        // Another process accepted it since the first pass: hand back what it produced.
        if (const ActivityEntry* entry = acceptedEntry(state, *stored)) {
            alreadyAccepted = *entry;
            return;
        }
        if (!isPending(*stored)) throw ProposalError::alreadyReviewed();
        requireAsShown(*stored);
        recordAcceptance(state, *stored);
    });
    if (alreadyAccepted) return std::move(*alreadyAccepted);
    // As stored, with the body reference the repository filled in, so that this call and any
    // later accept of the same proposal return equal entries.
    return *findByID(repository_.state().activities, proposalID);
}

void ProposalService::reject(const Uuid& proposalID) {
    repository_.update([&](ContextState& state) {
        AgentProposal* proposal = findByID(state.proposals, proposalID);
        if (!proposal) throw ProposalError::missingProposal();
        if (proposal->state.str() == kProposalRejected) return;
        if (!isPending(*proposal)) throw ProposalError::alreadyReviewed();
        proposal->state = Text(kProposalRejected);
        proposal->reviewedAt = Instant::now();
    });
}

}  // namespace velto
