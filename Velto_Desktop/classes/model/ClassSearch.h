#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Materials.h"

namespace velto {

struct ClassEnrollment;
struct ContextSearchResult;
class ContextState;
class WorkspaceSearch;

// The materials a class search can be narrowed to: the class's materials by title in the
// order of the file manager (digits by value, so "Week 9" before "Week 10"), equal titles in
// library order.
std::vector<SourceMaterial> classSearchMaterials(const ContextState& state, const Uuid& classID);

// The label of the scope control: "Scope: <class> · <n> selected material(s) · time limited",
// or "… · all source types · all times"; "selected class" when no class is selected.
std::string classSearchScopeSummary(const std::optional<ClassEnrollment>& selectedClass,
                                    bool materialsOnly, std::size_t chosenMaterials,
                                    bool timeLimited);

// "Results <a>–<b> of <t>" for a page of `shown` results from `offset`.
std::string classSearchPagingText(std::int64_t offset, std::size_t shown, std::int64_t total);

// Where "Previous" goes from a page at `offset`: one page back, never before the first.
std::int64_t classSearchPreviousOffset(std::int64_t offset);

// What a result row shows, as plain text. A passage of a history entry an agent wrote, or of a
// lecture's transcript, shows its title, excerpt and provenance (which names the agent or the
// transcription job) with their invisible characters as marks, as the History tab and the
// lecture's page show them; every other passage as stored.
struct ClassSearchResultText {
    QString title;
    QString excerpt;
    QString provenance;
    bool operator==(const ClassSearchResultText&) const = default;
};
ClassSearchResultText classSearchResultText(const ContextState& state,
                                            const ContextSearchResult& result);

// Forgets the page on screen (results, omissions, offsets, total, has-run) and keeps the text
// and the scope: what a changed scope does, since the page no longer answers it.
void invalidateClassSearchResults(WorkspaceSearch& search);

}  // namespace velto
