/*
 * Shrinks a bundle until its payload bytes and its two rendered files fit a byte limit.
 * fitBundleToBudget renders the manifest, measures it and, while it is too large, applies the next
 * stage and renders again. The stages change the caller's manifest in place, so on return it
 * matches the rendering handed back. Each records what it gave up as omission lines, which count
 * towards the next measurement.
 */
#include "services/bundles/ContextBundleBudget.h"

#include <algorithm>
#include <unordered_set>

#include "services/ContextServiceError.h"
#include "services/bundles/ContextBundleMarkdown.h"

namespace velto {

namespace {

// A transcript source that has payloads does not count as historical; it stays until the third
// stage.
bool isHistorical(const ContextBundleSource& source) {
    return source.citation.sourceKind.str() == kTranscriptSourceKind && source.payloads.empty();
}

// Stage 1: a source whose payloads are in the bundle can be read from them; its inline
// excerpts are the first thing to go.
void dropPayloadBackedExcerpts(ContextBundleManifest& manifest) {
    for (ContextBundleSource& source : manifest.sources)
        if (!source.payloads.empty()) source.passages.clear();
    // payloadBytes stays as it is, since only inline text went. The line is added even when no
    // source had a passage to clear.
    manifest.omissions.emplace_back(kExcerptsOmittedByBudget);
}

// Stage 2: retained historical passages exist only inline (their transcript lies outside the
// class's scope), so they go as whole sources, and their "included" lines are replaced.
void dropHistoricalPassages(ContextBundleManifest& manifest) {
    std::unordered_set<Uuid> historical;
    for (const ContextBundleSource& source : manifest.sources)
        if (isHistorical(source)) historical.insert(source.citation.id);
    std::vector<ContextBundleSource> kept;
    for (ContextBundleSource& source : manifest.sources) {
        if (!historical.contains(source.citation.id)) {
            kept.push_back(std::move(source));
            continue;
        }
        const std::string id = source.citation.id.string();
        const std::string included =
            "Historical citation " + id + ": exact saved passage included;";
        // The prefix holds the citation's id, so the lines of other citations stay. Without this
        // the manifest would call the same passage both included and omitted.
        std::erase_if(manifest.omissions,
                      [&](const Text& line) { return line.str().starts_with(included); });
        manifest.omissions.emplace_back(
            "Historical citation " + id +
            ": exact passage omitted by the total bundle byte limit; full transcript payload "
            "remains excluded by historical class scope.");
    }
    manifest.sources = std::move(kept);
}

// Stage 3: nothing but the description of what was left out.
void dropEverySource(ContextBundleManifest& manifest,
                     const std::function<void()>& removePayloadFiles) {
    // The lines take their ids from the sources, so they are written before the list is cleared.
    for (const ContextBundleSource& source : manifest.sources) {
        manifest.omissions.emplace_back(
            "Source " + source.citation.sourceID.string() +
            ": omitted because the complete handoff exceeds its byte budget.");
    }
    manifest.sources.clear();
    // totalBytes adds this figure, so leaving it would charge the bundle for files that are gone.
    manifest.payloadBytes = 0;
    removePayloadFiles();
}

}  // namespace

RenderedBundle RenderedBundle::of(const ContextBundleManifest& manifest) {
    // Qualified because inside the struct the plain name means the member, not the function.
    return RenderedBundle{
        .manifestJSON = encodeBundleManifest(manifest),
        .markdown = velto::markdown(manifest),
        .stagesApplied = 0,
    };
}

RenderedBundle fitBundleToBudget(ContextBundleManifest& manifest, std::int64_t maxBytes,
                                 const std::function<void()>& removePayloadFiles) {
    RenderedBundle rendered = RenderedBundle::of(manifest);
    int stage = 0;
    // With a limit of 1000, payloads of 600 and files of 300 and 200 make 1100, so stage 1 runs;
    // if the files then shrink to 250 and 150, the total is exactly 1000 and the loop ends with
    // stage 1.
    while (rendered.totalBytes(manifest) > maxBytes) {
        switch (++stage) {
            case 1:
                dropPayloadBackedExcerpts(manifest);
                break;
            case 2:
                dropHistoricalPassages(manifest);
                break;
            case 3:
                dropEverySource(manifest, removePayloadFiles);
                break;
            default:
                // Reached when the rendering after stage 3 is still too large. By then the
                // manifest has lost its sources and the payload files have been removed.
                throw BundleBudgetTooSmall();
        }
        rendered = RenderedBundle::of(manifest);
    }
    // Set after the loop because each new rendering starts again at 0.
    rendered.stagesApplied = stage;
    return rendered;
}

}  // namespace velto
