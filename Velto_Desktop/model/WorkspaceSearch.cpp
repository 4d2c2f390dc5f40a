// The class page's search: one page of the selected class's sources, read through the
// retrieval service without a grant (the student reads their own library, not an agent's
// share of it).

#include "Velto_Desktop/model/WorkspaceSearch.h"

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

ContextQuery classSearchQuery(const WorkspaceModel& model, const Uuid& classID,
                              std::int64_t offset) {
    ContextQuery query{.classIDs = {classID},
                       .text = Text(model.searchText()),
                       .limit = kSearchPageSize,
                       .offset = offset,
                       .materialIDs = std::nullopt,
                       .eventFrom = std::nullopt,
                       .eventUntil = std::nullopt};
    if (model.searchMaterialsOnly()) {
        const std::set<Uuid>& chosen = model.searchSelectedMaterialIDs();
        if (chosen.empty()) {
            throw DesktopUIError::message(
                "Choose at least one material, or select all class context.");
        }
        // A set of UUIDs runs in byte order, which is the order of their upper-case text.
        query.materialIDs = std::vector<Uuid>(chosen.begin(), chosen.end());
    }
    if (model.searchTimeLimited()) {
        query.eventFrom = model.searchEventFrom();
        query.eventUntil = model.searchEventUntil();
    }
    return query;
}

void WorkspaceModel::runSearch(std::int64_t offset) {
    std::optional<Uuid> classID = selectedClassID();
    if (!classID || !repository_) return;

    ContextSearchPage page;
    try {
        ContextQuery query = classSearchQuery(*this, *classID, offset);
        RetrievalService retrieval(*repository_);
        page = retrieval.search(query, std::nullopt);
    } catch (const std::exception& error) {
        // The page on screen stays as it was.
        setErrorMessage(error.what());
        return;
    }
    setSearchResults(std::move(page.results));
    setSearchOmissions(std::vector<std::string>(page.omissions.begin(), page.omissions.end()));
    setSearchOffset(offset);  // the page asked for, whatever the service reports
    setSearchNextOffset(page.nextOffset);
    setSearchTotal(page.total);
    setSearchHasRun(true);
    refresh();
}

}  // namespace velto
