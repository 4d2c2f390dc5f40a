#pragma once

// The one server object of a bridge process: it serves one MCP client session under one agent
// grant. handle() answers one decoded message (the JSON-RPC envelope and the six methods);
// every failure becomes a reply, so serving never stops because of a message.
//
// The library is opened when the server is made, at start-up: a library that cannot be opened
// (a store of another version, a document that does not read) stops the bridge before it
// answers anything, so a client never takes a bridge that can serve nothing for a working one.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BridgeAudit.h"
#include "bridge/BridgeToolContext.h"
#include "bridge/JSONValue.h"

namespace velto {

class BridgeServer {
  public:
    // Opens the library in `root`, which has passed the start-up checks of the program (its
    // store file is there); the repository's error when it cannot be opened.
    BridgeServer(const std::filesystem::path& root, const Uuid& grantID);
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;
    ~BridgeServer();

    // The reply to one message, or none for a notification.
    std::optional<JSONValue> handle(const JSONValue& message);

    // Work the last reply owed but need not wait for: the first successful read of a session
    // stores the client's name and the time on the connection, which rewrites the whole
    // library document; audit events that could not be written yet are appended. The program
    // calls this after writing the reply, so the agent reads its answer while the record is
    // written; the next request is read only afterwards, so it sees the library with the
    // record. handle() calls it first in case a caller did not.
    void afterReply();

    const BridgeSession& session() const { return session_; }

    static JSONValue success(const JSONValue& id, JSONValue result);
    static JSONValue failure(const JSONValue& id, int code, std::string_view message);
    // The text an agent may see for an error: a BridgeFailure's message, a ProposalError's or
    // ContextServiceError's sentence, else one generic sentence (file paths and library
    // internals never reach the agent).
    static std::string safeMessage(const std::exception_ptr& error);
    // The client's name or version cleaned for storing: control and format characters become
    // spaces, white space collapses to single spaces; absent unless 1 to 128 bytes remain.
    static std::optional<std::string> sanitizedClientText(const JSONValue& value);

  private:
    // The open library and the services over it.
    struct Library;

    JSONValue initialize(const JSONValue& params);
    JSONValue toolsList();
    JSONValue toolsCall(const JSONValue& params);
    JSONValue resourcesList();
    JSONValue resourcesRead(const JSONValue& params);

    BridgeToolContext toolContext(ActiveGrant active);
    // Stores the client's identity and the verification time on the grant's connection, once
    // per initialize; a failure is dropped and retried at the next eligible request.
    void recordInteroperability();
    // Appends the call's event to the audit, after those still waiting. A "denied" event that
    // cannot be written waits for the next append (the library's folder may be the empty mount
    // point of a drive that is away); an "allowed" one fails its request instead.
    void record(std::string_view tool, std::string_view outcome);
    // Appends the events still waiting, if the audit takes them now.
    void appendWaitingEvents();

    Uuid grantID_;
    std::unique_ptr<Library> library_;
    BridgeSession session_;
    // Audit events not written yet, oldest first, at most as many as the file keeps.
    std::vector<BridgeAuditEvent> waitingEvents_;
    // A successful read asked for recordInteroperability(); afterReply() runs it.
    bool interoperabilityDue_ = false;
};

}  // namespace velto
