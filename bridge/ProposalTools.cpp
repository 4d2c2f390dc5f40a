// The two proposal tools. An agent never writes history: it records a pending proposal that
// the student reviews in the desktop application, carrying as its context manifest every
// source of the class the session handed the agent before it proposed.

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeToolHandlers.h"
#include "bridge/ToolArguments.h"
#include "services/library/ProposalService.h"

namespace velto {
namespace {

// An agent's retry key has a bound of its own at the bridge, tighter than the service's
// (ProposalService::maximumIdempotencyKeyBytes); title and body share the service's bounds.
constexpr std::size_t kMaximumIdempotencyKeyBytes = 200;

// The delivered citations of one class, oldest first; an empty list when there are none,
// which the service stores as given rather than falling back to the citations.
std::vector<SourceCitation> contextManifest(const BridgeSession& session, const Uuid& classID) {
    std::vector<SourceCitation> manifest;
    for (const SourceCitation& citation : session.deliveredCitations) {
        if (citation.classID == classID) manifest.push_back(citation);
    }
    return manifest;
}

// Reads the arguments in their fixed order (the first failing one decides the message) and
// records the proposal under the session's grant.
JSONValue propose(const JSONValue& arguments, BridgeToolContext& context, ProposalKind kind) {
    const Uuid classID = requiredUUID(arguments, "class_id");
    context.requireClasses({classID});
    const std::string title =
        requiredString(arguments, "title", ProposalService::maximumTitleBytes);
    const std::string body = requiredString(arguments, "body", ProposalService::maximumBodyBytes);
    const std::string key =
        requiredString(arguments, "idempotency_key", kMaximumIdempotencyKeyBytes);
    const std::optional<Uuid> targetID = optionalUUID(arguments, "target_id");
    const std::optional<std::uint64_t> version = expectedVersion(arguments);
    const std::vector<SourceCitation> citations = proposalCitations(arguments);

    const AgentProposal proposal = context.proposals.propose(ProposalRequest{
        .classID = classID,
        .agentIdentity = context.connection.name,
        .title = Text(title),
        .body = Text(body),
        .kind = kind,
        .targetID = targetID,
        .expectedVersion = version,
        .idempotencyKey = Text(key),
        .citations = citations,
        .contextManifest = contextManifest(context.session, classID),
        .grantID = context.grantID,
    });
    return {{"proposal", encodedJSONValue(proposal)},
            {"review_required", true},
            {"class_history_changed", false}};
}

}  // namespace

JSONValue proposeNoteTool(const JSONValue& arguments, BridgeToolContext& context) {
    return propose(arguments, context, ProposalKind::note);
}

JSONValue proposeStudyLogTool(const JSONValue& arguments, BridgeToolContext& context) {
    return propose(arguments, context, ProposalKind::studyLog);
}

}  // namespace velto
