#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "services/library/CourseworkService.h"

namespace velto {

class WorkspaceModel;

// The review sheet's texts and its one write: applying the facts of a saved Canvas revision
// that the student has compared with what is recorded. Everything shown comes from the review
// and from the model's library document of the moment; failures stay in the sheet.
class CourseworkReviewing {
  public:
    CourseworkReviewing(WorkspaceModel& model, CourseworkImportReview review);

    const CourseworkImportReview& review() const { return review_; }
    bool addsItem() const { return !review_.previous; }

    QString title() const;      // "Add Canvas Coursework" or "Review Canvas Coursework"
    QString saveLabel() const;  // "Add Coursework" or "Apply Reviewed Facts"
    // Term name, course code (the title when the code is blank) and section, joined by " · ";
    // none when the class is not in the library.
    std::optional<QString> destination() const;
    QString factsHeader() const;  // "Facts from saved Canvas revision 12"
    QString proposedKind() const;
    QString proposedDeadline() const;
    // Only for an existing item: its former title when it differs, and its deadline.
    std::optional<QString> previousTitle() const;
    std::optional<QString> previouslyRecorded() const;
    // The assignment's address in Canvas, offered only as an https address that passes the
    // web-address rule: the library keeps whatever address an import recorded.
    std::optional<std::string> canvasAddress() const;

    // Applies the facts and refreshes the model. True when the sheet may close: the write is
    // committed (or the facts were already stored), and `closeSheet` has closed it; what was
    // saved is then the model's notice ("Saved Problem Set 9 to class coursework."). A refresh
    // that fails after it is the model's alert to show, and the sheet closes all the same. A
    // failed write is in `feedback`.
    bool accept(const std::function<void()>& closeSheet = {});

    const std::optional<std::string>& feedback() const { return feedback_; }

    // Runs right after the committed write, before the refresh that follows it. Tests break
    // the library there to make that refresh fail.
    std::function<void()> afterCommit;

  private:
    WorkspaceModel& model_;
    CourseworkImportReview review_;
    std::optional<std::string> feedback_;
};

}  // namespace velto
