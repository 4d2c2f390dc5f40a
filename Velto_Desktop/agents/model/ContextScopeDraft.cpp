/*
 * Turns the scope as edited into the values that leave the sheet: its validity, the material ids
 * and the time bounds. The validity check asks the bound getters, not the raw fields, so a window
 * that is switched off cannot make the scope invalid.
 */
#include "Velto_Desktop/agents/model/ContextScopeDraft.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/Calendar.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

ContextScopeDraft::ContextScopeDraft() : ContextScopeDraft(Instant::now()) {}

// If the calendar step gives no value, the window runs from now to now, which still keeps the
// start from lying after the end.
ContextScopeDraft::ContextScopeDraft(Instant now)
    // Seven calendar days back keeps the wall-clock time across a daylight-saving change.
    : eventFrom(addingCalendarDays(now, -7).value_or(now)), eventUntil(now) {}

bool ContextScopeDraft::isValid() const {
    if (materialsOnly && (materialIDs.empty() || materialIDs.size() > kMaximumMaterials))
        return false;
    return RetrievalService::validTimeBounds(boundFrom(), boundUntil());
}

std::optional<std::vector<Uuid>> ContextScopeDraft::selectedMaterialIDs() const {
    // No value means no limit by material, which differs from an empty list.
    if (!materialsOnly) return std::nullopt;
    return sortedByUuidText(materialIDs);
}

std::optional<Instant> ContextScopeDraft::boundFrom() const {
    if (!timeLimited) return std::nullopt;
    return eventFrom;
}

std::optional<Instant> ContextScopeDraft::boundUntil() const {
    if (!timeLimited) return std::nullopt;
    return eventUntil;
}

std::vector<Uuid> sortedByUuidText(const std::set<Uuid>& ids) {
    std::vector<std::pair<std::string, Uuid>> keyed;
    keyed.reserve(ids.size());
    // Each text is made once here, not again in every comparison of the sort.
    for (const Uuid& id : ids) keyed.emplace_back(id.string(), id);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Uuid> sorted;
    sorted.reserve(keyed.size());
    for (auto& [text, id] : keyed) sorted.push_back(id);
    return sorted;
}

}  // namespace velto
