/*
 * Picks one class's coursework out of the library and turns each item into the texts, checked link
 * and Canvas review that a page can offer. The static functions work from the item alone, while
 * the others go through the workspace model. Entries are copies, so a caller may keep them after
 * the library document changes.
 */
#include "Velto_Desktop/classes/model/CourseworkList.h"

#include <exception>

#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/library/CourseworkService.h"

namespace velto {

CourseworkList::CourseworkList(WorkspaceModel& model, Uuid classID)
    : model_(model), classID_(classID) {}

std::vector<CourseworkItem> CourseworkList::entries() const {
    std::vector<CourseworkItem> items;
    for (const CourseworkItem& item : model_.state().coursework)
        if (item.classID == classID_) items.push_back(item);
    stableSortByLocalizedStandard(
        items, [](const CourseworkItem& item) -> std::string_view { return item.title; });
    return items;
}

bool CourseworkList::isDone(std::string_view status) {
    return status == "completed" || status == "submitted" || status == "graded";
}

QString CourseworkList::kindAndStatus(const CourseworkItem& item) {
    QString status = qt(item.status);
    status.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalizedWords(qt(item.kind)) + QStringLiteral(" · ") + status;
}

QString CourseworkList::deadline(const CourseworkItem& item) {
    if (!item.due) return QStringLiteral("No official deadline recorded");
    return label(*item.due);
}

std::optional<std::string> CourseworkList::submissionLink(const CourseworkItem& item) {
    if (!item.submissionURL) return std::nullopt;
    // Each return below drops one kind of address: text that does not parse, a scheme other than
    // http or https (such as ftp), and a missing or empty host.
    const std::optional<Url> url = Url::parse(*item.submissionURL);
    if (!url) return std::nullopt;
    const std::string scheme = url->scheme();
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const std::optional<std::string> host = url->host();
    if (!host || host->empty()) return std::nullopt;
    return url->absoluteString();
}

void CourseworkList::openSubmissionLink(const CourseworkItem& item) const {
    // Goes through submissionLink again instead of using the item's stored text, so an address
    // that fails its checks never reaches openLink.
    if (std::optional<std::string> link = submissionLink(item)) openLink(model_, *link);
}

void CourseworkList::openCitation(const SourceCitation& citation) const {
    model_.setPresentedCitation(citation);
}

std::optional<CourseworkImportReview> CourseworkList::reviewSavedCanvasFacts(
    const CourseworkItem& item) const {
    ContextRepository* repository = model_.repository();
    // The citation is optional and is dereferenced below, so this test has to come first.
    if (!repository || !item.sourceCitation) return std::nullopt;
    try {
        // The material to review is named by the cited source's id, not by the coursework item's
        // own.
        return CourseworkService(*repository).reviewCanvasMaterial(item.sourceCitation->sourceID);
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return std::nullopt;
    }
}

}  // namespace velto
