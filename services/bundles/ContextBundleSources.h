#pragma once

// Which records of the chosen classes become sources of a context bundle, in which order, with
// which passages and payload copies, and the omission line written for every source that
// cannot be exported whole. A problem with one source never fails the export: it becomes an
// omission line and gathering goes on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/model/ContextState.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"
#include "services/bundles/ContextBundleManifest.h"

namespace velto {

// The two lines every bundle's omissions start with.
inline constexpr std::string_view kBundleExclusionOmission =
    "Raw audio, credentials, grants, private connection settings and unrelated classes are "
    "excluded.";
inline constexpr std::string_view kBundleSnapshotOmission =
    "This is a snapshot. Export does not prove delivery, indexing, or an agent answer.";
inline constexpr std::string_view kUnavailableHistoricalPassageOmission =
    "A retained historical passage is unavailable within this selected scope.";

// Passages or cues of one source shown inline, and the longest inline material passage (and
// the limit every resolution in a bundle asks for).
inline constexpr std::size_t kMaximumBundlePassagesPerSource = 2'000;
inline constexpr std::int64_t kBundlePassageBytes = 65'536;

// The library as one export reads it: one document for the whole bundle (so every source, and
// the manifest's repositoryRevision, come from one revision), the caller's grant checked
// against that same document, and the verified payload read.
struct BundleLibrary {
    std::shared_ptr<const ContextState> state;
    std::optional<AgentGrant> grant;  // none for the desktop application
    PayloadSource payload;
};

// What the caller asked for; the grant's own limits come from BundleLibrary.
struct BundleSelection {
    std::vector<Uuid> classIDs;
    std::optional<std::vector<Uuid>> materialIDs = std::nullopt;
    // The request's window, not yet met with the grant's.
    std::optional<Instant> eventFrom = std::nullopt;
    std::optional<Instant> eventUntil = std::nullopt;
};

// The running state of one gathering, handed back to the export afterwards.
struct BundleGathering {
    // Payload copies stop at three quarters of the byte limit; the rest is left for
    // "manifest.json" and "context.md".
    std::int64_t payloadBudget = 0;
    // Every payload already in the staging "payloads" folder, by digest: a payload shared by
    // several sources is copied and counted once.
    std::unordered_map<std::string, PayloadReference> payloadIndex;
    std::int64_t payloadBytes = 0;
    std::vector<ContextBundleSource> sources;
    std::vector<Text> omissions;

    // Empty sources and index, the two fixed omission lines, and the budget of `maxBytes`.
    static BundleGathering start(std::int64_t maxBytes);
};

// Gathers materials, then history entries, transcripts and historical citations (the last
// three only when neither the request nor the grant restricts the bundle to materials),
// copying payloads into `stagingPayloads` under the budget. Throws only what cannot be
// blamed on one source (none of the per-source failures escape).
void gatherBundleSources(const BundleLibrary& library, const BundleSelection& selection,
                         const Folder& stagingPayloads, BundleGathering& gathering);

}  // namespace velto
