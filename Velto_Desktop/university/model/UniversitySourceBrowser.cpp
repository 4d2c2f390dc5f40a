#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/UniversityCredentials.h"
#include "Velto_Desktop/university/model/UniversityEnvironment.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace velto {

UniversitySourceBrowser::UniversitySourceBrowser(WorkspaceModel& model, Uuid classID,
                                                 UniversitySource source,
                                                 std::function<UniversitySource()> activeSource,
                                                 QObject* parent)
    : QObject(parent),
      model_(model),
      classID_(classID),
      source_(source),
      activeSource_(std::move(activeSource)) {}

UniversitySourceBrowser::~UniversitySourceBrowser() {
    request_.cancel();
}

UniversitySource UniversitySourceBrowser::activeSource() const {
    return activeSource_ ? activeSource_() : source_;
}

// ---------------------------------------------------------------------------------------------
// Derived values

std::optional<UniversityItem> UniversitySourceBrowser::selectedItem() const {
    if (!selectedID_) return std::nullopt;
    const UniversityItem* item = items_.find(*selectedID_);
    if (!item) return std::nullopt;
    return *item;
}

std::optional<UniversityItem> UniversitySourceBrowser::selectedAttachment() const {
    return std::nullopt;
}

bool UniversitySourceBrowser::listingModules() const {
    return source_ == UniversitySource::canvas && kind_ == CanvasItemKind::modules &&
           !selectedModule_;
}

bool UniversitySourceBrowser::canUseSelection() const {
    return false;
}

std::optional<GoogleUniversityKind> UniversitySourceBrowser::googleService() const {
    return googleKind(source_);
}

std::optional<std::string> UniversitySourceBrowser::connectionLabel() const {
    if (!connection_) return std::nullopt;
    return std::string(connection_->label());
}

bool UniversitySourceBrowser::showsSourceControls() const {
    return connection_ && connection_->isConnected();
}

std::string UniversitySourceBrowser::connectionButtonTitle() const {
    return showsSourceControls() ? "Manage Connection…" : "Set Up Connection…";
}

std::string UniversitySourceBrowser::connectionButtonHint() const {
    return "Open account settings for " + std::string(displayName(source_));
}

std::string UniversitySourceBrowser::coursesButtonTitle() const {
    return loadedCourses_ ? "Refresh Courses" : "Load My Courses";
}

std::optional<std::string> UniversitySourceBrowser::noCoursesText() const {
    if (!loadedCourses_ || !courses_.empty()) return std::nullopt;
    return "No active courses on this page.";
}

std::vector<std::string> UniversitySourceBrowser::courseOptionLabels() const {
    std::vector<std::string> labels;
    labels.reserve(courses_.size());
    for (const UniversityItem& course : courses_.items())
        labels.push_back(courseOptionLabel(course));
    return labels;
}

std::string UniversitySourceBrowser::courseOptionLabel(const UniversityItem& course) {
    if (course.detail.empty()) return course.title;
    return course.title + " · " + course.detail;
}

std::optional<std::size_t> UniversitySourceBrowser::courseIndex() const {
    return std::nullopt;
}

std::vector<std::string> UniversitySourceBrowser::kindOptionLabels() {
    std::vector<std::string> labels;
    for (CanvasItemKind kind : kAllCanvasItemKinds) labels.emplace_back(displayName(kind));
    return labels;
}

std::string UniversitySourceBrowser::searchFieldTitle() const {
    return {};
}

std::optional<std::string> UniversitySourceBrowser::searchCaption() const {
    return std::nullopt;
}

bool UniversitySourceBrowser::canSearch() const {
    return !busy() && !trimWhitespace(query_).empty();
}

std::optional<std::string> UniversitySourceBrowser::noResultsText() const {
    if (!loadedItems_ || !items_.empty()) return std::nullopt;
    return "No matching materials.";
}

std::string UniversitySourceBrowser::primaryButtonTitle() const {
    return listingModules() ? "Open Selected Module" : "Import Selected Material";
}

std::string UniversitySourceBrowser::primaryButtonHelp() const {
    return "Import the selected material into this class.";
}

bool UniversitySourceBrowser::showsLoadAttachments() const {
    return source_ == UniversitySource::gmail && selectedItem().has_value();
}

bool UniversitySourceBrowser::showsAttachmentBlock() const {
    return source_ == UniversitySource::gmail && !attachments_.empty();
}

int UniversitySourceBrowser::resultListHeight(std::size_t rows) {
    return static_cast<int>(std::min(rows, kVisibleResultRows)) * kRowHeight + kListPadding;
}

int UniversitySourceBrowser::attachmentListHeight(std::size_t rows) {
    return static_cast<int>(std::min(rows, kVisibleAttachmentRows)) * kRowHeight + kListPadding;
}

// ---------------------------------------------------------------------------------------------
// Operations (filled in next)

void UniversitySourceBrowser::readConnection() {}
void UniversitySourceBrowser::connectionChanged() {}
void UniversitySourceBrowser::cancelRequest() {}
void UniversitySourceBrowser::resetItems() {}
void UniversitySourceBrowser::loadCourses(std::optional<std::string>) {}
void UniversitySourceBrowser::loadMoreCourses() {}
void UniversitySourceBrowser::loadItems(std::optional<std::string>) {}
void UniversitySourceBrowser::loadMoreResults() {}
void UniversitySourceBrowser::search() {}
void UniversitySourceBrowser::showAllModules() {}
void UniversitySourceBrowser::usePrimaryButton() {}
void UniversitySourceBrowser::loadAttachments() {}
void UniversitySourceBrowser::importSelectedAttachment() {}
void UniversitySourceBrowser::chooseCourse(std::optional<std::string>) {}
void UniversitySourceBrowser::chooseKind(CanvasItemKind) {}
void UniversitySourceBrowser::setQuery(std::string) {}
void UniversitySourceBrowser::selectItem(std::optional<std::string>) {}
void UniversitySourceBrowser::selectAttachment(std::optional<std::string>) {}
void UniversitySourceBrowser::setManagingConnection(bool) {}
void UniversitySourceBrowser::dismissCourseworkReview() {}

}  // namespace velto
