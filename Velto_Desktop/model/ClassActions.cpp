// The archive switches: the only places where a view's action writes the library itself.

#include <algorithm>
#include <exception>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"

namespace velto {

void WorkspaceModel::setTermArchived(Uuid termID, bool archived) {
    if (!repository_) return;
    try {
        // The value the student chose is written, not a flip of the stored one: when another
        // process archived the term meanwhile, "Archive Term" keeps it archived instead of
        // quietly bringing it back. A term that is gone leaves the library as it is.
        repository_->update([&](ContextState& document) {
            auto term = std::find_if(document.terms.begin(), document.terms.end(),
                                     [&](const AcademicTerm& each) { return each.id == termID; });
            if (term != document.terms.end()) term->archived = archived;
        });
    } catch (const std::exception& failure) {
        setErrorMessage(failure.what());
        return;
    }
    refresh();
}

}  // namespace velto
