#pragma once

// One handler per tool of the catalogue. callBridgeTool() has already re-read the grant,
// checked the capability and refused unknown argument names; a handler reads its arguments
// (bridge/BridgeArguments.h), calls the services and returns the tool's result document, or
// throws.

#include "bridge/BridgeToolContext.h"

namespace velto {

JSONValue listClassesTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue listMaterialsTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue searchClassContextTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue getSourcePassageTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue resolveCitationTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue buildContextBundleTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue proposeNoteTool(const JSONValue& arguments, BridgeToolContext& context);
JSONValue proposeStudyLogTool(const JSONValue& arguments, BridgeToolContext& context);

}  // namespace velto
