#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Citations.h"
#include "platform/Instant.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// The only way the system reaches an agent client.
inline constexpr std::string_view kAgentModeStdio = "stdio";

// What a connection may do. Proposal capabilities are named after the proposal's target kind.
inline constexpr std::string_view kCapabilityReadContext = "read_context";
inline constexpr std::string_view kCapabilityProposeNote = "propose_note";
inline constexpr std::string_view kCapabilityProposeStudyLog = "propose_study_log";

// The kinds of history entry an agent may propose.
inline constexpr std::string_view kProposalTargetNote = "note";
inline constexpr std::string_view kProposalTargetStudyLog = "study_log";

// The review states of a proposal: it starts pending and is reviewed once.
inline constexpr std::string_view kProposalPending = "pending";
inline constexpr std::string_view kProposalAccepted = "accepted";
inline constexpr std::string_view kProposalRejected = "rejected";

// One agent client known to the library. Grants refer to it by id; connections are never
// deleted by revoking their grants.
struct AgentConnection {
    Uuid id{};
    Text name{};  // as the student entered it; proposals carry it as their agentIdentity
    // The client's own name and version as it announced them to the bridge, joined by a
    // blank; absent until the bridge first records them.
    std::optional<Text> clientVersion{};
    Text mode{};  // the system writes only "stdio"
    std::vector<Text> capabilities{};
    // When the bridge last confirmed the client by a successful reading tool call.
    std::optional<Instant> verifiedAt{};

    bool operator==(const AgentConnection&) const = default;
};

// One grant of access for one connection; the bridge is started with its id.
struct AgentGrant {
    Uuid id{};
    Uuid connectionID{};
    std::vector<Uuid> allowedClassIDs{};
    // Present: the only materials of the allowed classes that may be read. Absent: all of
    // them. An empty list therefore allows no material at all, unlike an absent one.
    std::optional<std::vector<Uuid>> allowedMaterialIDs{};
    std::optional<Instant> eventFrom{};   // absent: unbounded
    std::optional<Instant> eventUntil{};  // absent: unbounded
    Instant createdAt{};
    std::optional<Instant> revokedAt{};  // absent while the grant is in force

    // Builds a grant with the creation and revocation times ahead of the time window, the
    // order in which callers naturally hold them (a new grant has both before any window).
    static AgentGrant make(Uuid id, Uuid connectionID, std::vector<Uuid> allowedClassIDs,
                           std::optional<std::vector<Uuid>> allowedMaterialIDs, Instant createdAt,
                           std::optional<Instant> revokedAt, std::optional<Instant> eventFrom,
                           std::optional<Instant> eventUntil);

    // In force exactly while it is not revoked. The time window, the connection and its
    // capabilities are the callers' own checks: a grant revoked with a future time is
    // already inactive, and one whose window lies in the past is still active.
    bool isActive() const { return !revokedAt.has_value(); }

    bool operator==(const AgentGrant&) const = default;
};

// One proposal of an agent, awaiting or after review. An accepted proposal becomes a history
// entry with this same id.
struct AgentProposal {
    Uuid id{};
    Uuid classID{};
    Text agentIdentity{};            // the proposing connection's name
    Text targetKind{};               // "note" or "study_log"
    std::optional<Uuid> targetID{};  // the entry the proposal would correct; absent for a new one
    std::optional<std::uint64_t> expectedVersion{};  // the version of that entry it was based on
    Text idempotencyKey{};  // a retry with the same key and content returns the earlier proposal
    Text title{};
    Text body{};
    std::vector<SourceCitation> citations{};
    Text state{};  // "pending", then "accepted" or "rejected"
    Instant createdAt{};
    std::optional<Instant> reviewedAt{};  // absent while pending
    // The citations of this class the bridge had delivered to the agent before it proposed.
    std::vector<SourceCitation> contextManifest{};

    bool operator==(const AgentProposal&) const = default;
};

template <>
struct JsonCoder<AgentConnection> {
    static void write(JsonWriter& w, const AgentConnection& v);
    static AgentConnection read(const JsonValue& v);
};

template <>
struct JsonCoder<AgentGrant> {
    static void write(JsonWriter& w, const AgentGrant& v);
    static AgentGrant read(const JsonValue& v);
};

template <>
struct JsonCoder<AgentProposal> {
    static void write(JsonWriter& w, const AgentProposal& v);
    static AgentProposal read(const JsonValue& v);
};

}  // namespace velto
