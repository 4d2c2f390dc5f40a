#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Classes.h"
#include "core/model/Lectures.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The state and the one write of the sheet that moves a lecture recording to another class
// (or to none) as a reviewed change. It remembers the recording's class and association
// history as the sheet opened them and refuses to review or save once another writer changed
// either; the save sets only the recording's class, and the library appends the history
// revision itself in the same transaction.
class RecordingAssociationEditing {
  public:
    static constexpr const char* kChangedWhileReviewing =
        "This lecture's class association or history changed while you were reviewing it. "
        "Cancel and reopen the review before saving.";
    static constexpr const char* kLectureUnavailable =
        "The lecture is unavailable. Its existing context has not been changed.";
    static constexpr const char* kTargetUnavailable =
        "The reviewed target class is unavailable. Choose an existing class or Unassigned.";

    RecordingAssociationEditing(WorkspaceModel& model, const LectureRecording& recording);

    const LectureRecording& recording() const { return recording_; }
    const std::optional<Uuid>& previousClassID() const { return previousClassID_; }

    // Every class of the library, archived ones too, by lecture class label in the file
    // manager's order; equal labels keep the library's order.
    std::vector<ClassEnrollment> classes() const;
    // The stored recording still has the class and history the sheet opened with (an absent
    // history differs from an empty one).
    bool sourceAssociationIsCurrent() const;
    // Unassigned, or a class the library holds.
    bool selectionIsValid() const;
    // "Review Change…" is enabled.
    bool canReview() const;

    // The picker's choice; none is Unassigned.
    std::optional<Uuid> selectedClassID;

    // "Review Change…": refreshes, then either alerts, stops silently, or freezes the choice
    // for confirmation. True when the confirmation should show.
    bool reviewChange();
    const std::optional<Uuid>& reviewedClassID() const { return reviewedClassID_; }
    // The confirmation's "From:"/"To:" lines and explanation.
    std::string confirmationMessage() const;

    // "Save Class Change": one transaction that refuses a changed recording, a missing one or
    // a vanished target. True when the sheet may close: saved, and no alert is pending;
    // `closeSheet` has closed it then, and the notice says what changed.
    bool applyReviewedChange(const std::function<void()>& closeSheet = {});

  private:
    WorkspaceModel& model_;
    LectureRecording recording_;
    std::optional<Uuid> previousClassID_;
    std::optional<std::vector<RecordingAssociationRevision>> previousAssociationHistory_;
    std::optional<Uuid> reviewedClassID_;
};

// The saved class changes of a recording as the history list shows them: newest first, equal
// times by the id's upper-case text.
std::vector<RecordingAssociationRevision> associationHistoryInDisplayOrder(
    std::vector<RecordingAssociationRevision> history);
// "Class Association History · <n> change(s)".
std::string associationHistoryTitle(std::size_t count);
// The list's fixed height: 90 for one change, 180 for more.
int associationHistoryHeight(std::size_t count);
// "<n> existing exact citation(s) retained with their original class and revision."
std::string retainedCitationsCaption(std::size_t count);

}  // namespace velto
