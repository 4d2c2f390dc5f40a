/*
 * Moves one recording to another class in two steps, with the class and history copied at
 * construction as the baseline for both. reviewChange() refreshes the model, compares the stored
 * recording with that baseline and freezes the picker's choice; confirmationMessage() and
 * applyReviewedChange() then work from the frozen choice, not from the picker. The save repeats
 * the checks inside the repository update, since the library can change between review and
 * confirmation. The free functions at the end order and word the history list and the citation
 * caption.
 */
#include "Velto_Desktop/lectures/model/RecordingAssociationEditing.h"

#include <algorithm>

#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"

namespace velto {

RecordingAssociationEditing::RecordingAssociationEditing(WorkspaceModel& model,
                                                         const LectureRecording& recording)
    : selectedClassID(recording.classID),
      model_(model),
      recording_(recording),
      previousClassID_(recording.classID),
      previousAssociationHistory_(recording.associationHistory) {}

// Sorts a copy, so the model's own class order stays as it is. The labels are built from the same
// state the classes came from.
std::vector<ClassEnrollment> RecordingAssociationEditing::classes() const {
    const ContextState& state = model_.state();
    std::vector<ClassEnrollment> all = state.classes;
    stableSortByLocalizedStandard(all, [&state](const ClassEnrollment& enrollment) {
        return lectureAcademicClassLabel(enrollment.id, state);
    });
    return all;
}

// A recording that is no longer stored counts as changed, so a deletion blocks the review just as
// an edit does.
bool RecordingAssociationEditing::sourceAssociationIsCurrent() const {
    const LectureRecording* stored = findByID(model_.state().recordings, recording_.id);
    return stored && stored->classID == previousClassID_ &&
           stored->associationHistory == previousAssociationHistory_;
}

bool RecordingAssociationEditing::selectionIsValid() const {
    return !selectedClassID || hasClass(model_.state(), *selectedClassID);
}

// Two empty optionals compare equal, so an unassigned recording with Unassigned picked has nothing
// to review.
bool RecordingAssociationEditing::canReview() const {
    return sourceAssociationIsCurrent() && selectionIsValid() &&
           selectedClassID != previousClassID_;
}

bool RecordingAssociationEditing::reviewChange() {
    // The review compares with what is stored now, not with what the next poll will show.
    model_.refreshNow();
    if (!sourceAssociationIsCurrent()) {
        model_.setErrorMessage(kChangedWhileReviewing);
        return false;
    }
    // The sheet's own captions say why; nothing to review otherwise.
    if (!selectionIsValid()) return false;
    if (selectedClassID == previousClassID_) return false;
    // From here on, moving the picker does not alter what is confirmed or saved until another
    // review succeeds.
    reviewedClassID_ = selectedClassID;
    return true;
}

std::string RecordingAssociationEditing::confirmationMessage() const {
    const ContextState& state = model_.state();
    return "From: " + lectureAcademicClassLabel(previousClassID_, state) +
           "\nTo: " + lectureAcademicClassLabel(reviewedClassID_, state) +
           "\n\nSaved citations retain their original class and source revision. Recording and "
           "publication identities stay unchanged.";
}

// Call only after reviewChange() has returned true: an empty reviewed class also stands for
// Unassigned, so the two cases can't be told apart here.
bool RecordingAssociationEditing::applyReviewedChange(const std::function<void()>& closeSheet) {
    if (reviewedClassID_ == previousClassID_) return false;
    ContextRepository* repository = model_.repository();
    if (!repository) return false;
    try {
        // Each check throws before the class is assigned, and the handler below turns the
        // exception into the model's error message and keeps the sheet open.
        repository->update([&](ContextState& state) {
            LectureRecording* stored = findByID(state.recordings, recording_.id);
            if (!stored) throw DesktopUIError::message(kLectureUnavailable);
            if (stored->classID != previousClassID_ ||
                stored->associationHistory != previousAssociationHistory_)
                throw DesktopUIError::message(kChangedWhileReviewing);
            if (reviewedClassID_ && !hasClass(state, *reviewedClassID_))
                throw DesktopUIError::message(kTargetUnavailable);
            // The class alone: the library records the change in the recording's history.
            stored->classID = reviewedClassID_;
        });
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return false;
    }
    model_.refresh();
    // A failed refresh, or an alert still waiting, keeps the sheet open under it.
    if (model_.errorMessage()) return false;
    // The notice comes once the sheet has closed (WorkspaceView shows it after the keyboard is
    // back).
    const std::string notice =
        "Lecture association updated. Future browsing uses " +
        lectureAcademicClassLabel(reviewedClassID_, model_.state()) +
        "; saved citations retain their original class and transcript revision.";
    // Closing the sheet may destroy this object, so the notice text and the model reference are
    // held in locals and no member is touched after the callback.
    WorkspaceModel& model = model_;
    if (closeSheet) closeSheet();
    model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    return true;
}

std::vector<RecordingAssociationRevision> associationHistoryInDisplayOrder(
    std::vector<RecordingAssociationRevision> history) {
    std::sort(history.begin(), history.end(),
              [](const RecordingAssociationRevision& a, const RecordingAssociationRevision& b) {
                  // The id breaks ties because std::sort does not keep equal elements in their
                  // incoming order; without it, changes with the same time could swap places.
                  if (a.changedAt != b.changedAt) return a.changedAt > b.changedAt;
                  return a.id.string() < b.id.string();
              });
    return history;
}

std::string associationHistoryTitle(std::size_t count) {
    return "Class Association History \u00B7 " + std::to_string(count) + " change(s)";
}

// No changes give 0, and 5 changes give min(5, 2) * 90 = 180. Capping before the cast keeps a huge
// count from overflowing int.
int associationHistoryHeight(std::size_t count) {
    return 90 * int(std::min<std::size_t>(count, 2));
}

std::string retainedCitationsCaption(std::size_t count) {
    return std::to_string(count) +
           " existing exact citation(s) retained with their original class and revision.";
}

}  // namespace velto
