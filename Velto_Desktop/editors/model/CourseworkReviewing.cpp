/*
 * Turns a pending import review into the sheet's wording and, once accepted, into a library write.
 * The review is held unchanged from construction and supplies nearly all the text; destination()
 * also looks into the model's current state, so its answer can change while the sheet is open.
 * accept() checks the selected class, commits through CourseworkService, runs the afterCommit
 * hook, refreshes the model, closes the sheet and posts the notice, in that order.
 */
#include "Velto_Desktop/editors/model/CourseworkReviewing.h"

#include <algorithm>
#include <exception>

#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/extraction/WebLinks.h"

namespace velto {

namespace {

const char* const kReopenFromClass = "Reopen this review from the assignment's class.";

}  // namespace

CourseworkReviewing::CourseworkReviewing(WorkspaceModel& model, CourseworkImportReview review)
    : model_(model), review_(std::move(review)) {}

QString CourseworkReviewing::title() const {
    return addsItem() ? QStringLiteral("Add Canvas Coursework")
                      : QStringLiteral("Review Canvas Coursework");
}

QString CourseworkReviewing::saveLabel() const {
    return addsItem() ? QStringLiteral("Add Coursework") : QStringLiteral("Apply Reviewed Facts");
}

std::optional<QString> CourseworkReviewing::destination() const {
    const ContextState& state = model_.state();
    const ClassEnrollment* enrollment = findClass(state, review_.proposed.classID);
    if (!enrollment) return std::nullopt;
    std::vector<std::string> pieces;
    if (const AcademicTerm* term = findClassTerm(state, *enrollment)) pieces.push_back(term->name);
    pieces.push_back(classLabel(*enrollment));
    pieces.push_back(enrollment->section);
    // Blank pieces are dropped before joining, so a class without a section reads "Fall 2026 · CS
    // 101" with no dangling separator.
    QStringList shown;
    for (const std::string& piece : pieces)
        if (!piece.empty()) shown.push_back(qt(piece));
    return shown.join(QStringLiteral(" · "));
}

QString CourseworkReviewing::factsHeader() const {
    return QStringLiteral("Facts from saved Canvas revision %1").arg(review_.sourceSequence);
}

QString CourseworkReviewing::proposedKind() const {
    return capitalizedWords(qt(review_.proposed.kind));
}

QString CourseworkReviewing::proposedDeadline() const {
    if (!review_.proposed.due) return QStringLiteral("Canvas supplied no deadline");
    return label(*review_.proposed.due);
}

std::optional<QString> CourseworkReviewing::previousTitle() const {
    if (!review_.previous) return std::nullopt;
    // Titles that differ only in how Unicode composes a character, such as é as one code point or
    // as e plus an accent, count as the same and give no line.
    if (canonicallyEquivalent(review_.previous->title, review_.proposed.title)) return std::nullopt;
    return QStringLiteral("Previous title: ") + qt(review_.previous->title);
}

std::optional<QString> CourseworkReviewing::previouslyRecorded() const {
    if (!review_.previous) return std::nullopt;
    const std::optional<AcademicDeadline>& due = review_.previous->due;
    // An existing item without a deadline still gets a line; no value means there is no previous
    // item.
    return QStringLiteral("Previously recorded: ") +
           (due ? label(*due) : QStringLiteral("No deadline"));
}

std::optional<std::string> CourseworkReviewing::canvasAddress() const {
    try {
        const WebAddress address = validatedWebURL(review_.sourceURL.absoluteString);
        const std::optional<Url> parsed = Url::parse(address.absoluteString);
        // The web-address rule alone does not settle the scheme, so the accepted address is parsed
        // again and anything but https is withheld.
        if (!parsed || parsed->scheme() != "https") return std::nullopt;
        return address.absoluteString;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool CourseworkReviewing::accept(const std::function<void()>& closeSheet) {
    ContextRepository* repository = model_.repository();
    // The proposed class must still be the selected one, so a review left open across a class
    // switch writes nothing.
    if (!repository || model_.selectedClassID() != review_.proposed.classID) {
        feedback_ = kReopenFromClass;
        return false;
    }
    try {
        CourseworkService(*repository).accept(review_);
    } catch (const std::exception& error) {
        feedback_ = userSentence(error);
        return false;
    }
    // From here the write stands, so nothing below reports failure.
    if (afterCommit) afterCommit();
    model_.refresh();
    // The notice comes once the sheet has closed (WorkspaceView shows it after the keyboard is
    // back).
    const std::string notice = "Saved " + review_.proposed.title.str() + " to class coursework.";
    // Notice text and model are held in locals, so nothing after closeSheet() touches this object,
    // even if closing destroys it.
    WorkspaceModel& model = model_;
    if (closeSheet) closeSheet();
    model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    return true;
}

}  // namespace velto
