/*
 * Prepares the texts and choices of a class search and clears its page when the scope no longer
 * fits. These functions keep no state: the page lives in the WorkspaceSearch passed in, and
 * offsets count results from zero. Row texts follow the marking rule of the History tab, decided
 * once per result and applied to all three fields.
 */
#include "Velto_Desktop/classes/model/ClassSearch.h"

#include <algorithm>

#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "services/retrieval/ContextSearch.h"

namespace velto {

std::vector<SourceMaterial> classSearchMaterials(const ContextState& state, const Uuid& classID) {
    // Holds copies, not pointers as historyEntries() does, so the list stays usable after the
    // state changes.
    std::vector<SourceMaterial> ofClass;
    for (const SourceMaterial& material : state.materials)
        if (material.classID == classID) ofClass.push_back(material);
    stableSortByLocalizedStandard(ofClass,
                                  [](const SourceMaterial& material) { return material.title; });
    return ofClass;
}

std::string classSearchScopeSummary(const std::optional<ClassEnrollment>& selectedClass,
                                    bool materialsOnly, std::size_t chosenMaterials,
                                    bool timeLimited) {
    std::string summary = "Scope: ";
    summary += selectedClass ? std::string(selectedClass->shortLabel()) : "selected class";
    summary += " \u00B7 ";
    // The number of chosen materials is ignored unless the search is limited to materials; then
    // even zero is written out.
    summary += materialsOnly ? std::to_string(chosenMaterials) + " selected material(s)"
                             : "all source types";
    summary += timeLimited ? " \u00B7 time limited" : " \u00B7 all times";
    return summary;
}

std::string classSearchPagingText(std::int64_t offset, std::size_t shown, std::int64_t total) {
    // Offset 20 with 20 shown of 45 reads "Results 21–40 of 45". An empty page at offset 0 would
    // give "1–0", so the text suits only a page that has results.
    return "Results " + std::to_string(offset + 1) + "\u2013" +
           std::to_string(offset + static_cast<std::int64_t>(shown)) + " of " +
           std::to_string(total);
}

std::int64_t classSearchPreviousOffset(std::int64_t offset) {
    // An offset smaller than one page makes the difference negative, and the clamp turns it into
    // 0.
    return std::max<std::int64_t>(0, offset - kSearchPageSize);
}

void invalidateClassSearchResults(WorkspaceSearch& search) {
    search.setResults({});
    search.setOmissions({});
    search.setHasRun(false);
    search.setTotal(0);
    search.setOffset(0);
    search.setNextOffset(std::nullopt);
}

ClassSearchResultText classSearchResultText(const ContextState& state,
                                            const ContextSearchResult& result) {
    const bool outsideWritten = citesAgentOrFeedText(state, result.citation);
    return ClassSearchResultText{
        .title = historyText(result.title, outsideWritten),
        .excerpt = historyText(result.excerpt, outsideWritten),
        .provenance = historyText(result.provenance, outsideWritten),
    };
}

}  // namespace velto
