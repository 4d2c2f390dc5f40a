#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/Agents.h"
#include "core/model/History.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "services/library/ProposalError.h"

namespace velto {

// What an agent may propose. A proposal stores the raw value of its kind in targetKind; the
// entry an accepted proposal becomes has the kind "agent_" followed by that raw value.
enum class ProposalKind {
    note,      // "note", needs "propose_note"
    studyLog,  // "study_log", needs "propose_study_log"
};

std::string_view rawValue(ProposalKind kind);
// The kind whose raw value this is exactly; none for any other text.
std::optional<ProposalKind> proposalKind(std::string_view rawValue);
// The capability the proposing connection must hold for this kind.
std::string_view requiredCapability(ProposalKind kind);

// One proposal as its caller states it, by name: the same arguments as the positional
// ProposalService::propose, in the same order.
struct ProposalRequest {
    Uuid classID{};
    // Ignored under a grant: the grant's connection name is stored instead.
    Text agentIdentity{};
    Text title{};  // stored as given, not trimmed
    Text body{};   // may be empty
    ProposalKind kind = ProposalKind::note;
    // The history entry to correct and the version of it the agent read: both or neither.
    std::optional<Uuid> targetID{};
    std::optional<std::uint64_t> expectedVersion{};
    // The caller's retry key; stored per connection under a grant (see storedRetryKey).
    Text idempotencyKey{};
    std::vector<SourceCitation> citations{};
    // The sources the agent was given; absent means the citations themselves.
    std::optional<std::vector<SourceCitation>> contextManifest{};
    // Absent for the desktop application: no grant is checked and the identity and retry key
    // are stored as passed.
    std::optional<Uuid> grantID{};
};

// The only way an outside agent contributes to a class's history. A proposal is recorded as
// "pending" and changes nothing else; only the student's acceptance writes a history entry
// (with the proposal's own id, so one proposal yields at most one entry), and a rejection only
// closes it.
//
// A short-lived object over one open repository that keeps nothing between calls. Every
// change is one repository update, and every fact that decides it (class, grant, connection,
// retry key, target and its version, the proposal's state) is decided again inside that
// update on the document as stored at that moment: any number of bridges and the desktop
// application may propose, accept and reject on one library at once without losing or
// doubling a proposal or an entry. Checks made before the update (bounds, citation
// resolution) only refuse early; a call that fails stores nothing.
class ProposalService final {
  public:
    // Bounds, inclusive, in UTF-8 bytes for texts.
    static constexpr std::size_t maximumTitleBytes = 512;
    static constexpr std::size_t maximumBodyBytes = 262'144;
    static constexpr std::size_t maximumAgentIdentityBytes = 512;
    static constexpr std::size_t maximumIdempotencyKeyBytes = 256;
    static constexpr std::size_t maximumCitations = 32;
    static constexpr std::size_t maximumContextManifestCitations = 128;
    // What every cited passage is resolved with when it is checked.
    static constexpr std::int64_t citationCheckBytes = 65'536;

    explicit ProposalService(ContextRepository& repository) : repository_(repository) {}
    ProposalService(const ProposalService&) = delete;
    ProposalService& operator=(const ProposalService&) = delete;

    ContextRepository& repository() const { return repository_; }

    // Records a pending proposal and returns it, or returns the earlier proposal of the same
    // class with the same stored retry key (and, without a grant, the same agent identity)
    // when its title, body, kind, target, expected version and citations are the same; with
    // other content that is idempotencyConflict. Refuses, in this order: bounds and
    // incompleteness (invalidInput, before anything is read); a citation of another class
    // (accessDenied) or one that does not resolve within the grant (the resolver's error);
    // then, on the stored document: a missing class (classUnavailable); a grant that is
    // unknown, revoked, without the class, without its connection or whose connection lacks
    // the kind's capability (accessDenied); for a correction a grant limited to chosen
    // materials or a target outside the grant's window (accessDenied), and a target that is
    // missing, of another version or already superseded (staleTarget); and under a grant a new
    // proposal past what the connection's proposals may take of the library (proposalRoomUsed,
    // pendingLimitReached, libraryPendingLimitReached; see ProposalRoom.h). An idempotent retry
    // is answered before that bound. Repository and resolution errors pass through unchanged.
    AgentProposal propose(const ProposalRequest& request);
    AgentProposal propose(const Uuid& classID, std::string_view agentIdentity,
                          std::string_view title, std::string_view body, ProposalKind kind,
                          const std::optional<Uuid>& targetID,
                          const std::optional<std::uint64_t>& expectedVersion,
                          std::string_view idempotencyKey,
                          const std::vector<SourceCitation>& citations,
                          const std::optional<std::vector<SourceCitation>>& contextManifest,
                          const std::optional<Uuid>& grantID);

    // The pending proposals of one class, or of all classes, oldest first and, at the same
    // instant, by id text. Reads the repository's document as last loaded (no refresh).
    std::vector<AgentProposal> pending(const std::optional<Uuid>& classID = std::nullopt) const;

    // Accepts a pending proposal: appends its history entry (id = the proposal's id, kind
    // "agent_" + its kind, version 1, or the target's version + 1 superseding the target for
    // a correction) and marks it accepted, in one update. Returns the entry as stored. An
    // accepted proposal whose entry exists returns that entry again. Refuses missingProposal,
    // alreadyReviewed (rejected, or accepted without its entry), unsupportedTarget,
    // classUnavailable and staleTarget (the target is gone, changed or already superseded);
    // a citation that no longer resolves fails with the resolver's error.
    //
    // `shown`, when given, is the proposal as the student saw it when deciding: a pending
    // proposal stored otherwise now (another writer changed it since) is refused as staleTarget
    // too, so an acceptance never writes a title or body the student did not read.
    ActivityEntry accept(const Uuid& proposalID,
                         const std::optional<AgentProposal>& shown = std::nullopt);

    // Rejects a pending proposal in one update. Rejecting a rejected proposal succeeds and
    // changes nothing; an accepted one is alreadyReviewed, an unknown one missingProposal.
    void reject(const Uuid& proposalID);

    // The retry key as stored: under a grant, the connection's upper-case UUID text, ":" and
    // the caller's key, so that connections never collide; without, the caller's key.
    static std::string storedRetryKey(const std::optional<Uuid>& connectionID,
                                      std::string_view idempotencyKey);

    // True when both lists cite the same passages in the same order: every pair agrees in
    // class, source kind, source, revision, payload digest and locator. Citation ids and
    // labels are not compared.
    static bool sameCitations(const std::vector<SourceCitation>& a,
                              const std::vector<SourceCitation>& b);

  private:
    ContextRepository& repository_;
};

}  // namespace velto
