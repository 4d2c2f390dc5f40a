#pragma once

// The one server object of a bridge process: it serves one MCP client session under one agent
// grant. handle() answers one decoded message (the JSON-RPC envelope and the six methods);
// every failure becomes a reply, so serving never stops because of a message.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/BridgeToolCall.h"
#include "bridge/JSONValue.h"

namespace velto {

class BridgeServer {
  public:
    // Stores both and creates the services; touches no file.
    BridgeServer(ContextRepository& repository, const Uuid& grantID);
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // The reply to one message, or none for a notification.
    std::optional<JSONValue> handle(const JSONValue& message);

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
    JSONValue initialize(const JSONValue& params);
    JSONValue toolsList();
    JSONValue toolsCall(const JSONValue& params);
    JSONValue resourcesList();
    JSONValue resourcesRead(const JSONValue& params);

    BridgeToolContext toolContext(ActiveGrant active);
    // Stores the client's identity and the verification time on the grant's connection, once
    // per initialize; a failure is dropped and retried at the next eligible request.
    void recordInteroperability();
    void record(std::string_view tool, std::string_view outcome);

    ContextRepository& repository_;
    Uuid grantID_;
    RetrievalService retrieval_;
    ProposalService proposals_;
    BridgeSession session_;
};

}  // namespace velto
