#pragma once

// The total byte limit of a bundle: payload files plus "manifest.json" plus "context.md".
// When the first rendering is over the limit, three stages give up ever more, each followed
// by a new rendering, until the bundle fits: first the inline excerpts of sources whose
// payloads are included, then the retained historical passages, then every source.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "services/ContextServiceError.h"
#include "services/bundles/ContextBundleManifest.h"

namespace velto {

inline constexpr std::string_view kExcerptsOmittedByBudget =
    "Payload-backed readable excerpts omitted to honor the total bundle byte limit; use their "
    "included immutable payloads and citation locators.";

// The two files of a manifest as they will be written.
struct RenderedBundle {
    std::string manifestJSON;  // encodeBundleManifest()
    std::string markdown;      // markdown()
    int stagesApplied = 0;     // 0 to 3

    static RenderedBundle of(const ContextBundleManifest& manifest);
    // Payload files plus both files.
    std::int64_t totalBytes(const ContextBundleManifest& manifest) const {
        return manifest.payloadBytes + std::int64_t(manifestJSON.size()) +
               std::int64_t(markdown.size());
    }
};

// A limit that cannot hold even the bundle's two files without any source. To every caller it
// is ContextServiceError::invalidQuery, with that case's sentence; the agent bridge, whose
// agent chose the limit, tells it apart to say which argument was wrong.
class BundleBudgetTooSmall : public ContextServiceError {
  public:
    BundleBudgetTooSmall() : ContextServiceError(Kind::invalidQuery) {}
};

// Renders the manifest and, while the total exceeds `maxBytes` (equal fits), applies the next
// stage to it and renders again: at most four renderings. The third stage empties the source
// list and calls `removePayloadFiles` to empty the staging "payloads" folder (its errors are
// thrown); when the two files alone still exceed the limit, the request cannot be met:
// BundleBudgetTooSmall.
RenderedBundle fitBundleToBudget(ContextBundleManifest& manifest, std::int64_t maxBytes,
                                 const std::function<void()>& removePayloadFiles);

}  // namespace velto
