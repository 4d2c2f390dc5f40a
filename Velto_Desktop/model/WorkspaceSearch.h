#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Instant.h"
#include "platform/Uuid.h"
#include "services/retrieval/ContextSearch.h"

namespace velto {

class WorkspaceModel;

// Results on one page of a class search.
inline constexpr std::int64_t kSearchPageSize = 40;

// The class page's search: the words and scope the search view writes (changing them runs no
// search), and the page of results the last search found. The workspace model owns one; the
// page left forgets its results (the selection effects), its words and dates stay.
//
// Main thread only, like its owner; a search runs there, through the retrieval service, and
// reads the library the model holds open. Every field is published through the workspace
// model's changed(), only when its value changed: Field::searchText, searchMaterialsOnly,
// searchSelectedMaterialIDs, searchTimeLimited, searchEventFrom, searchEventUntil (what the
// view writes) and searchResults, searchHasRun, searchOmissions, searchOffset,
// searchNextOffset, searchTotal (the page shown). A failed search is the alert; the page on
// screen stays as it was.
class WorkspaceSearch {
  public:
    // The time window starts a week before `launchedAt` and ends at it.
    WorkspaceSearch(WorkspaceModel& model, Instant launchedAt);

    // What the search view writes.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool materialsOnly() const { return materialsOnly_; }
    void setMaterialsOnly(bool materialsOnly);
    const std::set<Uuid>& selectedMaterialIDs() const { return selectedMaterialIDs_; }
    void setSelectedMaterialIDs(std::set<Uuid> materialIDs);
    bool timeLimited() const { return timeLimited_; }
    void setTimeLimited(bool timeLimited);
    Instant eventFrom() const { return eventFrom_; }
    void setEventFrom(Instant from);
    Instant eventUntil() const { return eventUntil_; }
    void setEventUntil(Instant until);

    // The page shown (set by runSearch() and the selection effects).
    const std::vector<ContextSearchResult>& results() const { return results_; }
    void setResults(std::vector<ContextSearchResult> results);
    bool hasRun() const { return hasRun_; }
    void setHasRun(bool hasRun);
    const std::vector<std::string>& omissions() const { return omissions_; }
    void setOmissions(std::vector<std::string> omissions);
    std::int64_t offset() const { return offset_; }
    void setOffset(std::int64_t offset);
    const std::optional<std::int64_t>& nextOffset() const { return nextOffset_; }
    void setNextOffset(std::optional<std::int64_t> offset);
    std::int64_t total() const { return total_; }
    void setTotal(std::int64_t total);

    // One page of the selected class's search from `offset`, then a refresh. Nothing without a
    // selected class or an open library. Returns whether the page shown is the search's: false
    // when it did not run or failed (the page on screen stays as it was).
    bool runSearch(std::int64_t offset);

  private:
    WorkspaceModel& model_;
    std::string text_;
    bool materialsOnly_ = false;
    std::set<Uuid> selectedMaterialIDs_;
    bool timeLimited_ = false;
    Instant eventFrom_;
    Instant eventUntil_;
    std::vector<ContextSearchResult> results_;
    bool hasRun_ = false;
    std::vector<std::string> omissions_;
    std::int64_t offset_ = 0;
    std::optional<std::int64_t> nextOffset_;
    std::int64_t total_ = 0;
};

// The query runSearch() sends for the class page of `classID`: the search words as typed, one page
// from `offset`, the chosen materials (in the order of their upper-case text) only for a
// materials-only search, and the event window only when the search is time-limited. A
// materials-only search with no material chosen throws DesktopUIError.
ContextQuery classSearchQuery(const WorkspaceSearch& search, const Uuid& classID,
                              std::int64_t offset);

}  // namespace velto
