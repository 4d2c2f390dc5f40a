// The archive switches: the only places where a view's action writes the library itself.

#include <algorithm>
#include <exception>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"

namespace velto {

void WorkspaceModel::setTermArchived(Uuid termID, bool archived) {
    if (!repository_) return;
    try {
        // The value the student chose is written, not a flip of the stored one: when another
        // process archived the term meanwhile, "Archive Term" keeps it archived instead of
        // quietly bringing it back. A term that is gone leaves the library as it is.
        repository_->update([&](ContextState& document) {
            if (AcademicTerm* term = findByID(document.terms, termID)) term->archived = archived;
        });
    } catch (const std::exception& failure) {
        setErrorMessage(userSentence(failure));
        return;
    }
    refresh();
}

void WorkspaceModel::setClassArchived(Uuid classID, bool archived) {
    if (repository_) {
        try {
            // As with terms, the menu's value is written, so "Archive Class" never unarchives
            // a class someone archived meanwhile. A class that is gone is an error here: the
            // student acted on a row that no longer exists and should hear why nothing moved.
            repository_->update([&](ContextState& document) {
                ClassEnrollment* found = findByID(document.classes, classID);
                if (!found)
                    throw DesktopUIError::message("This class is no longer in the library.");
                found->archived = archived;
            });
            refresh();
        } catch (const std::exception& failure) {
            setErrorMessage(userSentence(failure));
        }
    }
    // Also an alert shown before this action keeps the page where it is.
    if (errorMessage_) return;
    // The page of a class that just left the lists gives way to the home page; unarchiving
    // never navigates.
    if (archived && !showArchived_ && selectedClassID() == classID)
        setSelection(WorkspaceRoute::welcome());
}

}  // namespace velto
