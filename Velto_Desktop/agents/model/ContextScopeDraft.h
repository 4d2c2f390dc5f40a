#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

// How much of a class an export or an agent grant may reach, while the student edits it in a
// sheet: all class context or only chosen materials, and optionally only sources whose time
// lies in an inclusive window. A choice that is switched off keeps its values, so switching
// it back on restores them; everything derived ignores them meanwhile.
struct ContextScopeDraft {
    // The most materials one scope may name.
    static constexpr std::size_t kMaximumMaterials = 1'000;

    bool materialsOnly = false;
    std::set<Uuid> materialIDs;
    bool timeLimited = false;
    Instant eventFrom;   // inclusive
    Instant eventUntil;  // inclusive

    // All class context, no window; the window ready at the last seven calendar days.
    ContextScopeDraft();
    // The same with the clock read as `now`.
    explicit ContextScopeDraft(Instant now);

    // A materials-only scope names 1 to 1,000 materials, and a window that applies has finite
    // bounds with the start not after the end.
    bool isValid() const;
    // The chosen materials in the order of their upper-case text, as grants store them and
    // exports pass them on; none unless the scope is materials-only.
    std::optional<std::vector<Uuid>> selectedMaterialIDs() const;
    // The window's bounds when it applies; none otherwise.
    std::optional<Instant> boundFrom() const;
    std::optional<Instant> boundUntil() const;

    bool operator==(const ContextScopeDraft&) const = default;
};

// Ids in ascending order of their upper-case text compared as plain strings: the one order of
// every id list the app stores or hands on.
std::vector<Uuid> sortedByUuidText(const std::set<Uuid>& ids);

}  // namespace velto
