// The class page's search: one page of the selected class's sources, read through the
// retrieval service without a grant (the student reads their own library, not an agent's
// share of it).

#include "Velto_Desktop/model/WorkspaceSearch.h"

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Calendar.h"
#include "platform/Error.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

// The search window starts a week before the launch, in calendar days.
constexpr int kSearchWindowDays = 7;

}  // namespace

// The calendar step can yield no date; the window then starts at `launchedAt` itself, so both ends
// are the same instant until the view sets others.
WorkspaceSearch::WorkspaceSearch(WorkspaceModel& model, Instant launchedAt)
    : model_(model),
      eventFrom_(addingCalendarDays(launchedAt, -kSearchWindowDays).value_or(launchedAt)),
      eventUntil_(launchedAt) {}

void WorkspaceSearch::setText(std::string text) {
    model_.assign(text_, std::move(text), WorkspaceModel::Field::searchText);
}
void WorkspaceSearch::setMaterialsOnly(bool materialsOnly) {
    model_.assign(materialsOnly_, materialsOnly, WorkspaceModel::Field::searchMaterialsOnly);
}
// Stored whether or not the search is materials-only; the choice reaches a query only while that
// switch is on. Leaving the page clears both.
void WorkspaceSearch::setSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    model_.assign(selectedMaterialIDs_, std::move(materialIDs),
                  WorkspaceModel::Field::searchSelectedMaterialIDs);
}
void WorkspaceSearch::setTimeLimited(bool timeLimited) {
    model_.assign(timeLimited_, timeLimited, WorkspaceModel::Field::searchTimeLimited);
}
void WorkspaceSearch::setEventFrom(Instant from) {
    model_.assign(eventFrom_, from, WorkspaceModel::Field::searchEventFrom);
}
void WorkspaceSearch::setEventUntil(Instant until) {
    model_.assign(eventUntil_, until, WorkspaceModel::Field::searchEventUntil);
}
void WorkspaceSearch::setResults(std::vector<ContextSearchResult> results) {
    model_.assign(results_, std::move(results), WorkspaceModel::Field::searchResults);
}
void WorkspaceSearch::setHasRun(bool hasRun) {
    model_.assign(hasRun_, hasRun, WorkspaceModel::Field::searchHasRun);
}
void WorkspaceSearch::setOmissions(std::vector<std::string> omissions) {
    model_.assign(omissions_, std::move(omissions), WorkspaceModel::Field::searchOmissions);
}
void WorkspaceSearch::setOffset(std::int64_t offset) {
    model_.assign(offset_, offset, WorkspaceModel::Field::searchOffset);
}
void WorkspaceSearch::setNextOffset(std::optional<std::int64_t> offset) {
    model_.assign(nextOffset_, offset, WorkspaceModel::Field::searchNextOffset);
}
void WorkspaceSearch::setTotal(std::int64_t total) {
    model_.assign(total_, total, WorkspaceModel::Field::searchTotal);
}

ContextQuery classSearchQuery(const WorkspaceSearch& search, const Uuid& classID,
                              std::int64_t offset) {
    // The three optional filters start as none, and the blocks below fill in just those whose
    // switch is on.
    ContextQuery query{.classIDs = {classID},
                       .text = Text(search.text()),
                       .limit = kSearchPageSize,
                       .offset = offset,
                       .materialIDs = std::nullopt,
                       .eventFrom = std::nullopt,
                       .eventUntil = std::nullopt};
    // An empty choice is refused here, before any search runs, rather than sent as an empty list.
    // With the switch off, materials still chosen are left out of the query.
    if (search.materialsOnly()) {
        const std::set<Uuid>& chosen = search.selectedMaterialIDs();
        if (chosen.empty()) {
            throw DesktopUIError::message(
                "Choose at least one material, or select all class context.");
        }
        // A set of UUIDs runs in byte order, which is the order of their upper-case text.
        query.materialIDs = std::vector<Uuid>(chosen.begin(), chosen.end());
    }
    // Both ends are set together, so a query has either a whole window or none. The dates keep
    // their values while the switch is off.
    if (search.timeLimited()) {
        query.eventFrom = search.eventFrom();
        query.eventUntil = search.eventUntil();
    }
    return query;
}

// `offset` counts results, not pages: with 40 to a page, 0 asks for the first page and 40 for the
// one after it.
bool WorkspaceSearch::runSearch(std::int64_t offset) {
    std::optional<Uuid> classID = model_.selectedClassID();
    ContextRepository* repository = model_.repository();
    // This return raises no alert and leaves every field untouched, unlike a failed search.
    if (!classID || !repository) return false;

    // Held locally until the search has returned, so an exception leaves no field half updated.
    ContextSearchPage page;
    try {
        // Built inside the try because building the query can throw too, when no material is
        // chosen.
        ContextQuery query = classSearchQuery(*this, *classID, offset);
        RetrievalService retrieval(*repository);
        page = retrieval.search(query, std::nullopt);
    } catch (const std::exception& error) {
        // The page on screen stays as it was.
        model_.setErrorMessage(userSentence(error));
        return false;
    }
    // Each setter publishes its own field, so a listener to the results can still see the old
    // offset and total.
    setResults(std::move(page.results));
    setOmissions(std::vector<std::string>(page.omissions.begin(), page.omissions.end()));
    setOffset(offset);  // the page asked for, whatever the service reports
    setNextOffset(page.nextOffset);
    setTotal(page.total);
    // Set after the page's other fields, so whoever follows it finds them in place. It turns true
    // for an empty page too, which tells a search that found nothing from one not yet run.
    setHasRun(true);
    model_.refresh();
    return true;
}

}  // namespace velto
