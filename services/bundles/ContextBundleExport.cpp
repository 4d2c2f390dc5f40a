/*
 * Builds one context bundle from a library snapshot and installs it at a destination.
 * buildContextBundle first checks the request, then has readLibraryForBundle supply the state, the
 * grant and a payload reader that the later steps share. Sources are gathered into a staging
 * folder, described in a manifest, cut down to the byte limit, written, verified and only then
 * installed. The order matters: fitting may change the manifest, so writing, verifying and the
 * returned record all come after it.
 */
#include "services/bundles/ContextBundleExport.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/bundles/ContextBundleBudget.h"
#include "services/bundles/ContextBundleInstall.h"
#include "services/retrieval/AccessScope.h"

namespace velto {

namespace {

// Needs nothing from the library, so a malformed request fails before any refresh or snapshot.
void checkRequest(const std::vector<Uuid>& classIDs, std::int64_t maxBytes,
                  const std::optional<std::vector<Uuid>>& materialIDs,
                  const std::optional<Instant>& eventFrom,
                  const std::optional<Instant>& eventUntil) {
    if (classIDs.size() < kMinimumBundleClasses || classIDs.size() > kMaximumBundleClasses)
        throw ContextServiceError::invalidQuery();
    // A repeated id makes the set smaller than the list: three ids with one repeated give a set of
    // two, and the request is refused rather than merged.
    const std::unordered_set<Uuid> distinct(classIDs.begin(), classIDs.end());
    if (distinct.size() != classIDs.size()) throw ContextServiceError::invalidQuery();
    if (maxBytes < kMinimumBundleBytes || maxBytes > kMaximumBundleBytes)
        throw ContextServiceError::invalidQuery();
    // Only the length is limited here. An absent list and an empty one both pass, and they stay
    // distinct in what follows.
    if (materialIDs && materialIDs->size() > kMaximumBundleMaterialIDs)
        throw ContextServiceError::invalidQuery();
    if (!validTimeBounds(eventFrom, eventUntil)) throw ContextServiceError::invalidQuery();
}

// Every listed material must be one the caller may export: a material of one of the classes,
// among the grant's materials and inside the grant's window. The requested window is not
// checked here: a listed material outside it is simply not exported.
void checkListedMaterials(const ContextState& state, const std::vector<Uuid>& classIDs,
                          const std::vector<Uuid>& materialIDs,
                          const std::optional<AgentGrant>& grant) {
    for (const Uuid& id : materialIDs) {
        const SourceMaterial* material = findMaterial(state, id);
        // The null test comes first because the other two read the material. An unknown id gives
        // the same error as one outside the classes or the grant, so the caller cannot tell them
        // apart, and one such id refuses the whole request.
        if (!material ||
            std::find(classIDs.begin(), classIDs.end(), material->classID) == classIDs.end() ||
            !grantAllowsMaterial(grant, *material))
            throw ContextServiceError::outOfScope();
    }
}

// A missing bound means no limit on that side, so the one that is present wins; with neither, the
// result is empty. For starts of 100 and 250 the result is 250, the narrower window.
std::optional<Instant> later(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// The counterpart for the end of the window: ends of 400 and 300 give 300.
std::optional<Instant> earlier(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::vector<BundleClass> bundleClasses(const ContextState& state,
                                       const std::vector<Uuid>& classIDs) {
    std::vector<BundleClass> classes;
    // Walks the library's classes, not the request, and sorts them by id below, so the order in
    // which the caller listed the classes does not show in the manifest.
    for (const ClassEnrollment& enrollment : state.classes) {
        if (std::find(classIDs.begin(), classIDs.end(), enrollment.id) == classIDs.end()) continue;
        classes.push_back(BundleClass{
            .id = enrollment.id,
            .termID = enrollment.termID,
            .courseCode = enrollment.courseCode,
            .title = enrollment.title,
            .section = enrollment.section,
        });
    }
    std::stable_sort(classes.begin(), classes.end(),
                     [](const BundleClass& a, const BundleClass& b) { return a.id < b.id; });
    return classes;
}

// Whole seconds, as the manifest writes it, so the returned record is the one in the file.
Instant wholeSecondsNow() {
    // Rounds towards the earlier second: 12.7 becomes 12, and -0.3, before the reference date,
    // becomes -1.
    return Instant{std::floor(Instant::now().secondsSinceReferenceDate)};
}

}  // namespace

// The single place where an export takes its document: one shared, immutable snapshot, held
// for the whole call, so a refresh or update by anyone meanwhile changes nothing it reads.
BundleLibrary readLibraryForBundle(ContextRepository& repository, const std::vector<Uuid>& classIDs,
                                   const std::optional<Uuid>& grantID) {
    // Comes before the snapshot, so that the grant is looked up in the refreshed state. Without a
    // grant the repository's current state is used as it is.
    if (grantID) repository.refresh();
    BundleLibrary library{
        .state = repository.snapshot(),
        .grant = std::nullopt,
        .payload =
            [&repository](const PayloadReference& reference) {
                // Payload bytes come from the repository, not the snapshot, and it is captured by
                // reference, so the returned library must not outlive it.
                return repository.payloadData(reference);
            },
    };
    if (grantID) library.grant = grantInForce(*library.state, *grantID);
    // Has to follow the grant lookup, since the scope is judged with the grant. Without one, an
    // empty grant is passed.
    requireClassesInScope(*library.state, classIDs, library.grant);
    return library;
}

ContextBundleManifest buildContextBundle(
    RetrievalService& retrieval, const std::vector<Uuid>& classIDs, const std::filesystem::path& to,
    const std::optional<Uuid>& grantID, std::int64_t maxBytes,
    const std::optional<std::vector<Uuid>>& materialIDs, const std::optional<Instant>& eventFrom,
    const std::optional<Instant>& eventUntil, const BundleExportObserver& observer) {
    // An empty observer is skipped. The calls all come before the install, so an exception thrown
    // by the observer ends the export with nothing installed.
    const auto tell = [&](BundleExportPhase phase, const BundleStaging& staging) {
        if (observer) observer(phase, staging.path());
    };
    ContextRepository& repository = retrieval.repository();

    // Checks: nothing is written before the destination's parent folder.
    checkRequest(classIDs, maxBytes, materialIDs, eventFrom, eventUntil);
    const BundleLibrary library = readLibraryForBundle(repository, classIDs, grantID);
    // A reference into the snapshot, which `library` keeps alive until the function returns.
    const ContextState& state = *library.state;
    if (materialIDs) checkListedMaterials(state, classIDs, *materialIDs, library.grant);
    // The grant can only narrow the requested window. A request from 100 to 200 under a grant from
    // 300 to 400 gives a start of 300 and an end of 200, a pair that neither side had, which is
    // why the bounds are checked again after combining.
    const std::optional<Instant> effectiveFrom =
        later(eventFrom, library.grant ? library.grant->eventFrom : std::nullopt);
    const std::optional<Instant> effectiveUntil =
        earlier(eventUntil, library.grant ? library.grant->eventUntil : std::nullopt);
    if (!validTimeBounds(effectiveFrom, effectiveUntil)) throw ContextServiceError::invalidQuery();
    const BundleDestination destination = checkBundleDestination(repository.rootURL(), to);
    createDestinationParent(destination);

    // Gathering, in a staging folder that every exit but the install removes.
    BundleStaging staging(destination);
    BundleGathering gathering = BundleGathering::start(maxBytes);
    // The selection carries the bounds and materials as requested, and the grant goes along inside
    // `library`. The manifest below records the combined window instead, and the grant's material
    // list when the request named none.
    gatherBundleSources(library,
                        BundleSelection{
                            .classIDs = classIDs,
                            .materialIDs = materialIDs,
                            .eventFrom = eventFrom,
                            .eventUntil = eventUntil,
                        },
                        staging.payloads(), gathering);
    tell(BundleExportPhase::gathered, staging);

    // Finishing.
    ContextBundleManifest manifest{
        .schemaVersion = kBundleSchemaVersion,
        .mode = Text(kBundleMode),
        .generatedAt = wholeSecondsNow(),
        .repositoryRevision = state.revision,
        .classes = bundleClasses(state, classIDs),
        .sources = std::move(gathering.sources),
        .omissions = std::move(gathering.omissions),
        .contentPolicy = Text(kBundleContentPolicy),
        .payloadBytes = gathering.payloadBytes,
        .eventFrom = effectiveFrom,
        .eventUntil = effectiveUntil,
        .materialIDs = materialIDs
                           ? materialIDs
                           : (library.grant ? library.grant->allowedMaterialIDs : std::nullopt),
    };
    // May drop passages or sources from `manifest` itself. The callback empties the staged
    // payloads when every source has to go, so that the folder still agrees with the manifest.
    const RenderedBundle rendered =
        fitBundleToBudget(manifest, maxBytes, [&] { staging.removePayloadFiles(); });
    staging.writeFiles(rendered);
    tell(BundleExportPhase::filesWritten, staging);
    // Checks against the manifest as fitted, while the bundle is still in staging, so a failure
    // here keeps it from being installed.
    staging.verify(manifest);
    tell(BundleExportPhase::verified, staging);

    staging.install();
    return manifest;
}

}  // namespace velto
