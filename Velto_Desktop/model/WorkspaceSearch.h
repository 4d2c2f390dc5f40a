#pragma once

#include <cstdint>

#include "platform/Uuid.h"
#include "services/retrieval/ContextSearch.h"

namespace velto {

class WorkspaceModel;

// Results on one page of a class search.
inline constexpr std::int64_t kSearchPageSize = 40;

// The query runSearch sends for the class page of `classID`: the model's search words as
// typed, one page from `offset`, the chosen materials (in the order of their upper-case text)
// only for a materials-only search, and the event window only when the search is time-limited.
// A materials-only search with no material chosen throws DesktopUIError.
ContextQuery classSearchQuery(const WorkspaceModel& model, const Uuid& classID,
                              std::int64_t offset);

}  // namespace velto
