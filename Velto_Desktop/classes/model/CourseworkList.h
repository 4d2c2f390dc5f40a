#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/History.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;
struct CourseworkImportReview;

// What the Coursework tab of a class shows of each item, read from the model's library
// document on every call, and the page's actions: opening the submission link and preparing
// the review of an item's saved Canvas facts.
class CourseworkList {
  public:
    CourseworkList(WorkspaceModel& model, Uuid classID);

    const Uuid& classID() const { return classID_; }

    // The class's items by title in the file manager's order (numbers by value, letter case
    // ignored); items with equal titles keep their library order.
    std::vector<CourseworkItem> entries() const;

    // "completed", "submitted" and "graded", exactly as written.
    static bool isDone(std::string_view status);
    // "Take_home · in progress": the kind capitalised word by word (underscores kept), the
    // status with underscores as blanks.
    static QString kindAndStatus(const CourseworkItem& item);
    // The deadline's label, or "No official deadline recorded".
    static QString deadline(const CourseworkItem& item);
    // The submission address to offer: an http or https address with a host, as parsed once;
    // none for anything else. What is offered is what is opened.
    static std::optional<std::string> submissionLink(const CourseworkItem& item);

    // Asks the browser to open the item's checked submission link, if it has one.
    void openSubmissionLink(const CourseworkItem& item) const;
    // Shows the citation in the source reader.
    void openCitation(const SourceCitation& citation) const;
    // Prepares the review of the item's saved Canvas source. Without a library, or without a
    // source, nothing happens; a failure goes to the model's alert.
    std::optional<CourseworkImportReview> reviewSavedCanvasFacts(const CourseworkItem& item) const;

  private:
    WorkspaceModel& model_;
    Uuid classID_;
};

}  // namespace velto
