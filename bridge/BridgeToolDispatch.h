#pragma once

// The seam between the MCP session and the tools: one call of one tool, by name.

#include <string_view>

#include "bridge/BridgeToolContext.h"
#include "bridge/JSONValue.h"

namespace velto {

// Runs one tool for the session's grant: re-reads the library and the grant, checks the
// connection's capability for the name, finds the tool ("Unknown tool."), refuses argument
// names the tool does not accept ("Unexpected tool argument."), then runs its handler. Returns
// the tool's result document; any failure is thrown (a BridgeFailure, a service or proposal
// error, or any other error, which the agent sees only as the generic sentence).
JSONValue callBridgeTool(std::string_view name, const JSONValue& arguments,
                         BridgeToolContext& context);

// True for the six tools that need "read_context" and whose success confirms the client.
bool isReadCapability(std::string_view name);

}  // namespace velto
