#pragma once

// What a tool call sees of the MCP session. The session (BridgeServer) owns the state of its one
// client; a tool call sees it through a BridgeToolContext built for that one call, after the
// grant was re-read, so a handler never looks the grant up itself (BridgeToolDispatch.h runs
// the call).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/JSONValue.h"
#include "core/ContextRepository.h"
#include "core/model/Agents.h"
#include "core/model/Citations.h"
#include "core/model/Classes.h"
#include "platform/Uuid.h"
#include "services/bundles/AgentBundleRetention.h"
#include "services/library/ProposalService.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

// The client's name and version from initialize, each cleaned (control characters blanked,
// white space collapsed, 1 to 128 bytes) or absent.
struct ClientInfo {
    std::optional<std::string> name;
    std::optional<std::string> version;

    // The present parts joined by one space; none when both are absent.
    std::optional<std::string> displayValue() const;

    bool operator==(const ClientInfo&) const = default;
};

// What one session remembers between requests. Nothing of it is stored; a new process starts
// a new session.
struct BridgeSession {
    // The most citations remembered; one more sets provenanceOverflow for good.
    static constexpr std::size_t kMaximumDeliveredCitations = 128;

    bool initialized = false;
    // Context bundles built in this session.
    std::int64_t bundleCount = 0;
    // Keeps this session's bundles in "Velto Agent Exports" while the session lives.
    AgentBundleLease bundleLease;
    // Citations handed to the agent, oldest first, each identity once. Proposals carry them as
    // their context manifest.
    std::vector<SourceCitation> deliveredCitations;
    // More citations were delivered than are remembered; proposals are refused from then on.
    bool provenanceOverflow = false;
    std::optional<ClientInfo> clientInfo;
    // The client's identity is stored on its connection (cleared by each initialize).
    bool interoperabilityRecorded = false;
};

// Everything a tool handler may use for one call.
struct BridgeToolContext {
    ContextRepository& repository;
    RetrievalService& retrieval;
    ProposalService& proposals;
    BridgeSession& session;
    Uuid grantID;
    // The grant and its connection as read from the library refreshed for this call.
    AgentGrant grant;
    AgentConnection connection;

    // Adds the citations of one successful service call, in order: an earlier entry with the
    // same id moves to the newest end; past 128 entries the oldest go and provenanceOverflow
    // is set.
    void remember(const std::vector<SourceCitation>& citations);

    // 1 to 32 distinct identifiers, each in the grant (else "The selected classes are outside
    // this connection's scope."), each a class of the library (else "A selected class is
    // unavailable."). Scope is checked before existence.
    void requireClasses(const std::vector<Uuid>& classIDs) const;
};

// The session's grant and its connection.
struct ActiveGrant {
    AgentGrant grant;
    AgentConnection connection;
};

// Refreshes the library (its errors pass unchanged), then finds the grant, requires it active
// and finds its connection; else "The connection grant is unavailable or revoked.". The grant
// is never cached: the desktop application's changes count from the bridge's next request.
ActiveGrant activeGrant(ContextRepository& repository, const Uuid& grantID);

// Whether the connection holds the capability (exact, case-sensitive match).
bool hasCapability(const AgentConnection& connection, std::string_view capability);

// A class record's JSON form reduced to the metadata an agent may see ("id", "termID",
// "courseID", "courseCode", "title", "section", "instructor", "credits", "sessionDetails",
// "location", "archived").
JSONValue classMetadata(const ClassEnrollment& enrollment);

}  // namespace velto
