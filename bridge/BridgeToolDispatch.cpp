/*
 * Runs a tool call by name: a fixed table maps each name to its handler and marks it as a read or
 * a proposal. callBridgeTool() passes the call through its checks in a set order, from the fresh
 * grant to the argument names, and a handler starts only when all have passed. Each refusal is a
 * thrown BridgeFailure, which the caller turns into a reply.
 */
#include "bridge/BridgeToolDispatch.h"

#include <algorithm>
#include <array>

#include "bridge/BridgeFailure.h"
#include "bridge/BridgeToolHandlers.h"
#include "bridge/BridgeTools.h"

namespace velto {
namespace {

using ToolHandler = JSONValue (*)(const JSONValue&, BridgeToolContext&);

struct ToolEntry {
    std::string_view name;
    ToolHandler handler;
    bool reads;  // needs "read_context"; its success confirms the client
};

// The `reads` mark decides two things: false puts a tool under the citation overflow check, and
// true lets its success confirm the client. The array size must match the number of entries.
constexpr std::array<ToolEntry, 8> kTools = {{
    {"list_classes", listClassesTool, true},
    {"list_materials", listMaterialsTool, true},
    {"search_class_context", searchClassContextTool, true},
    {"get_source_passage", getSourcePassageTool, true},
    {"resolve_citation", resolveCitationTool, true},
    {"build_context_bundle", buildContextBundleTool, true},
    {"propose_note", proposeNoteTool, false},
    {"propose_study_log", proposeStudyLogTool, false},
}};

const ToolEntry* findTool(std::string_view name) {
    for (const ToolEntry& entry : kTools) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Checks only the names of the arguments, not their values or whether required ones are present.
// An extra or misspelt key is refused instead of silently ignored.
void requireAcceptedArguments(std::string_view name, const JSONValue& arguments) {
    if (!arguments.is_object()) return;
    const std::vector<std::string> accepted = BridgeTools::acceptedArguments(name);
    for (const auto& [key, value] : arguments.items()) {
        if (std::find(accepted.begin(), accepted.end(), key) == accepted.end()) {
            throw BridgeFailure("Unexpected tool argument.");
        }
    }
}

}  // namespace

// Takes a tool's name, not a capability's; an unknown name gives false.
bool isReadCapability(std::string_view name) {
    const ToolEntry* entry = findTool(name);
    return entry && entry->reads;
}

JSONValue callBridgeTool(std::string_view name, const JSONValue& arguments,
                         BridgeToolContext& context) {
    // Replaces whatever grant the context came with, so the checks below and the handler see the
    // library as refreshed for this call.
    ActiveGrant active = activeGrant(context.repository, context.grantID);
    context.grant = std::move(active.grant);
    context.connection = std::move(active.connection);
    // The capability comes before the lookup, so a connection without "read_context" learns
    // nothing about which names exist.
    if (!hasCapability(context.connection, BridgeTools::requiredCapability(name))) {
        throw BridgeFailure("This connection does not have the requested capability.");
    }
    const ToolEntry* entry = findTool(name);
    if (!entry) throw BridgeFailure("Unknown tool.");
    // A proposal must carry every citation the agent saw; once some were forgotten, no
    // argument can make a proposal honest again.
    if (!entry->reads && context.session.provenanceOverflow) {
        throw BridgeFailure(
            "This session exceeds the proposal context bound. Start a new scoped session with "
            "fewer sources before proposing a reviewed outcome.");
    }
    requireAcceptedArguments(name, arguments);
    return entry->handler(arguments, context);
}

}  // namespace velto
