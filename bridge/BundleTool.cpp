// "build_context_bundle": a snapshot of class context written into "Velto Agent Exports"
// beside the library, one new folder per call; the folder keeps the newest bundles and those
// of running sessions (AgentBundleRetention.h). The agent gets the manifest and the bundle's
// id, never the folder's path: the bundle is for the student's machine, and the agent reads it
// only through what the student chooses to hand over.

#include <optional>
#include <vector>

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeFailure.h"
#include "bridge/BridgeToolHandlers.h"
#include "services/bundles/AgentBundleRetention.h"
#include "services/bundles/ContextBundleAgentExports.h"
#include "services/bundles/ContextBundleBudget.h"
#include "services/bundles/ContextBundleExport.h"

namespace velto {

namespace {

// The new bundle is written and delivered whatever happens here; a bundle that is not removed
// now goes at the next clean-up.
void removeOldBundles(const Folder& exportsFolder) {
    try {
        removeOldAgentBundles(exportsFolder);
    } catch (const std::exception&) {
    }
}

}  // namespace

JSONValue buildContextBundleTool(const JSONValue& arguments, BridgeToolContext& context) {
    const std::vector<Uuid> classes = classIDs(arguments, context);
    const std::int64_t maxBytes =
        optionalInteger(arguments, "max_bytes", kDefaultAgentBundleBytes, kMinimumAgentBundleBytes,
                        kMaximumAgentBundleBytes);
    const std::optional<std::vector<Uuid>> materialIDs = optionalMaterialIDs(arguments);
    const std::optional<Instant> eventFrom = instant(arguments, "event_from");
    const std::optional<Instant> eventUntil = instant(arguments, "event_until");
    if (!RetrievalService::validTimeBounds(eventFrom, eventUntil))
        throw BridgeFailure("event_from must not be later than event_until.");
    if (context.session.bundleCount >= std::int64_t(kMaximumBundlesPerSession))
        throw BridgeFailure(std::string(kBundleSessionLimitMessage));

    const Uuid bundleID = Uuid::random();
    const Folder exportsFolder =
        Folder::open(prepareAgentExportsFolder(context.repository.rootURL()));
    // Claimed before it is written, so that no other session's clean-up takes it from here on.
    context.session.bundleLease.claim(exportsFolder, bundleID);
    std::optional<ContextBundleManifest> manifest;
    try {
        manifest = buildContextBundle(
            context.retrieval, classes, agentBundleDestination(exportsFolder.path(), bundleID),
            context.grantID, maxBytes, materialIDs, eventFrom, eventUntil);
    } catch (const BundleBudgetTooSmall&) {
        // The one refusal of the build that the agent's "max_bytes" alone decides.
        context.session.bundleLease.release(bundleID);
        throw BridgeFailure(std::string(kAgentBundleTooSmallMessage));
    } catch (...) {
        context.session.bundleLease.release(bundleID);
        throw;
    }

    // What was written stays written and counts, even if the reply is refused later.
    context.session.bundleCount += 1;
    removeOldBundles(exportsFolder);
    std::vector<SourceCitation> citations;
    citations.reserve(manifest->sources.size());
    for (const ContextBundleSource& source : manifest->sources)
        citations.push_back(source.citation);
    context.remember(citations);

    return JSONValue{
        {"bundle_id", bundleID.string()},
        {"mode", std::string(kBundleMode)},
        {"manifest", decodeJSONValue(encodeJson(*manifest))},
        {"delivery", std::string(kBundleDeliveryNote)},
    };
}

}  // namespace velto
