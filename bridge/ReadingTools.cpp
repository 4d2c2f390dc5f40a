// The reading tools: listings, search and the exact passage of a citation, all inside the
// session's grant. They change nothing in the library; what they hand the agent as citations
// is remembered so that a later proposal can name the context it was written from.

#include <algorithm>
#include <string>

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeFailure.h"
#include "bridge/BridgeToolHandlers.h"
#include "bridge/ToolArguments.h"
#include "core/model/Lookups.h"
#include "services/retrieval/CitationLink.h"

namespace velto {
namespace {

constexpr std::string_view kLiveMode = "live_local_retrieval";
constexpr std::string_view kTimeFilterSemantics =
    "Material import time; activity event time; known lecture capture instant. Lectures with "
    "unknown capture instants are omitted.";

// Page bounds of the listing and of search.
constexpr std::int64_t kDefaultPageSize = 20;
constexpr std::int64_t kMaximumMaterialPage = 100;
constexpr std::int64_t kMaximumSearchPage = 50;
constexpr std::int64_t kMaximumOffset = 100'000;
constexpr std::size_t kMaximumQueryBytes = 4'096;
// Resolution reads at most this much of a source; a reply passage may never exceed the second.
constexpr std::int64_t kResolutionBytes = 65'536;
constexpr std::size_t kMaximumPassageBytes = 1'048'576;

bool allowedClass(const AgentGrant& grant, const Uuid& classID) {
    return std::find(grant.allowedClassIDs.begin(), grant.allowedClassIDs.end(), classID) !=
           grant.allowedClassIDs.end();
}

// The material's JSON form with its current revision's extraction state, when the library
// holds that revision.
JSONValue materialItem(const SourceMaterial& material, const ContextState& state) {
    JSONValue item = encodedJSONValue(material);
    if (const MaterialRevision* revision = findCurrentRevision(state, material)) {
        item["extraction_state"] = revision->extractionState.str();
        item["revision_id"] = revision->id.string();
    }
    return item;
}

// The passage of one requested citation, shared by the two identical resolving tools.
JSONValue sourcePassage(const JSONValue& arguments, BridgeToolContext& context) {
    const SourceCitation citation = sourceCitation(arguments);
    context.requireClasses({citation.classID});
    const ResolvedPassage passage =
        context.retrieval.resolve(citation, context.grantID, kResolutionBytes);
    // Delivered even when the reply is refused below: the agent has asked for it by name.
    context.remember({citation});
    JSONValue result = encodedJSONValue(passage);
    // The link of what the agent asked for, not of the citation the passage echoes.
    result["citation_url"] = CitationLink::url(citation);
    if (passage.text.size() > kMaximumPassageBytes) {
        throw BridgeFailure("This passage is too large. Request a bounded source locator.");
    }
    return result;
}

}  // namespace

JSONValue listClassesTool(const JSONValue&, BridgeToolContext& context) {
    // The grant's classes in the library's own order, read directly from the refreshed
    // document: listing needs no time window, so a grant whose window is unusable still
    // shows what it covers.
    const ContextState& state = context.repository.state();
    JSONValue classes = JSONValue::array();
    for (const ClassEnrollment& enrollment : state.classes) {
        if (allowedClass(context.grant, enrollment.id)) {
            classes.push_back(classMetadata(enrollment));
        }
    }
    return {{"classes", std::move(classes)},
            {"repository_revision", state.revision},
            {"mode", kLiveMode}};
}

JSONValue listMaterialsTool(const JSONValue& arguments, BridgeToolContext& context) {
    const Uuid classID = requiredUUID(arguments, "class_id");
    context.requireClasses({classID});
    const std::int64_t limit =
        optionalInteger(arguments, "limit", kDefaultPageSize, 1, kMaximumMaterialPage);
    const std::int64_t offset = optionalInteger(arguments, "offset", 0, 0, kMaximumOffset);

    std::vector<SourceMaterial> materials =
        context.retrieval.listMaterials(classID, context.grantID);
    // Identifier order is stable across renames, so an agent paging through does not skip or
    // repeat a material whose title changed between pages.
    std::sort(materials.begin(), materials.end(),
              [](const SourceMaterial& a, const SourceMaterial& b) {
                  return a.id.string() < b.id.string();
              });
    const auto total = std::int64_t(materials.size());
    const std::int64_t first = std::min(offset, total);
    const std::int64_t last = std::min(total, first + limit);

    const ContextState& state = context.repository.state();
    JSONValue items = JSONValue::array();
    for (std::int64_t i = first; i < last; ++i) {
        items.push_back(materialItem(materials[std::size_t(i)], state));
    }
    const std::int64_t reached = offset + (last - first);
    return {{"materials", std::move(items)},
            {"total", total},
            {"next_offset", reached < total ? JSONValue(reached) : JSONValue(nullptr)}};
}

JSONValue searchClassContextTool(const JSONValue& arguments, BridgeToolContext& context) {
    ContextQuery query;
    query.classIDs = classIDs(arguments, context);
    query.text = Text(requiredString(arguments, "query", kMaximumQueryBytes));
    query.limit = optionalInteger(arguments, "limit", kDefaultPageSize, 1, kMaximumSearchPage);
    query.offset = optionalInteger(arguments, "offset", 0, 0, kMaximumOffset);
    query.materialIDs = optionalMaterialIDs(arguments);
    query.eventFrom = instant(arguments, "event_from");
    query.eventUntil = instant(arguments, "event_until");
    if (query.eventFrom && query.eventUntil && *query.eventFrom > *query.eventUntil) {
        throw BridgeFailure("event_from must not be later than event_until.");
    }

    const ContextSearchPage page = context.retrieval.search(query, context.grantID);
    std::vector<SourceCitation> citations;
    for (const ContextSearchResult& found : page.results) citations.push_back(found.citation);
    context.remember(citations);

    JSONValue result = encodedJSONValue(page);
    JSONValue results = JSONValue::array();
    for (const ContextSearchResult& found : page.results) {
        JSONValue item = encodedJSONValue(found);
        item["citation_url"] = CitationLink::url(found.citation);
        results.push_back(std::move(item));
    }
    result["results"] = std::move(results);
    result["mode"] = kLiveMode;
    // Only a window the agent asked for is explained; the grant's own window is not its doing.
    if (member(arguments, "event_from") || member(arguments, "event_until")) {
        result["time_filter_semantics"] = kTimeFilterSemantics;
    }
    return result;
}

JSONValue getSourcePassageTool(const JSONValue& arguments, BridgeToolContext& context) {
    return sourcePassage(arguments, context);
}

JSONValue resolveCitationTool(const JSONValue& arguments, BridgeToolContext& context) {
    return sourcePassage(arguments, context);
}

}  // namespace velto
