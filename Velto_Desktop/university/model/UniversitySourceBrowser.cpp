/*
 * Drives one source browser: edits and load calls change the state on the main thread, and loads
 * go through run(), which replaces the request in progress. A request fetches its page on a
 * worker, calls checkContext() after each wait and only then writes to the lists. The identifier
 * in requestID_ decides whose outcome still counts. The clearing helpers emit nothing, so the
 * public operations emit changed() once their state is consistent. Selections are kept as
 * identifiers and looked up again whenever they are read.
 */
#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "services/google/GoogleDesktopGrant.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

namespace {

// An absent cursor stays absent instead of becoming an empty string, because the "More" controls
// test for presence, not content.
std::optional<std::string> cursorText(const std::optional<Text>& next) {
    if (!next) return std::nullopt;
    return next->str();
}

// Only the exact text "true" locks an item; a missing key or another spelling such as "True"
// leaves it open.
bool isLocked(const UniversityItem& item) {
    auto locked = item.metadata.find(Text("locked"));
    return locked != item.metadata.end() && locked->second.str() == "true";
}

}  // namespace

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
    // The running operation captured `this`, so it is told to stop before the members go away.
    request_.cancel();
}

UniversitySource UniversitySourceBrowser::activeSource() const {
    // Without a callback the browser counts as the active one, and the source test in
    // checkContext() then passes.
    return activeSource_ ? activeSource_() : source_;
}

// ---------------------------------------------------------------------------------------------
// Derived values

std::optional<UniversityItem> UniversitySourceBrowser::selectedItem() const {
    // The identifier is looked up on each call, so one that is no longer listed gives none. The
    // result is a copy, which stays valid when a later page makes the vector reallocate.
    if (!selectedID_) return std::nullopt;
    const UniversityItem* item = items_.find(*selectedID_);
    if (!item) return std::nullopt;
    return *item;
}

std::optional<UniversityItem> UniversitySourceBrowser::selectedAttachment() const {
    if (source_ != UniversitySource::gmail) return std::nullopt;
    // Attachments count only while they are the selected message's.
    std::optional<UniversityItem> message = selectedItem();
    const std::optional<std::string> messageID =
        message ? std::optional<std::string>(message->id.str()) : std::nullopt;
    // Two absent identifiers compare equal, so this test can pass with no message selected. The
    // lookup below still ends in none then, because attachments_ is empty whenever
    // attachmentMessageID_ is absent.
    if (messageID != attachmentMessageID_ || !selectedAttachmentID_) return std::nullopt;
    const UniversityItem* attachment = attachments_.find(*selectedAttachmentID_);
    if (!attachment) return std::nullopt;
    return *attachment;
}

bool UniversitySourceBrowser::listingModules() const {
    return source_ == UniversitySource::canvas && kind_ == CanvasItemKind::modules &&
           !selectedModule_;
}

bool UniversitySourceBrowser::canUseSelection() const {
    std::optional<UniversityItem> item = selectedItem();
    if (!item) return false;
    // The lock matters only for opening a module; rows of other listings are not tested for it.
    if (listingModules()) return !isLocked(*item);
    if (source_ != UniversitySource::canvas || kind_ != CanvasItemKind::modules) return true;
    // The rows are one module's items: only those the Canvas client can fetch again (it
    // names their kind) can be imported; headers and the like cannot.
    return item->metadata.contains(Text("canvasKind"));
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
    // An empty list alone is not enough: loadedCourses_ tells "nothing arrived yet" from "a page
    // arrived without courses".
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

// A chosen identifier that is not among the loaded courses gives none as well, so callers must not
// take none to mean that courseID_ is absent.
std::optional<std::size_t> UniversitySourceBrowser::courseIndex() const {
    if (!courseID_) return std::nullopt;
    const std::vector<UniversityItem>& listed = courses_.items();
    for (std::size_t index = 0; index < listed.size(); ++index) {
        if (listed[index].id.str() == *courseID_) return index;
    }
    return std::nullopt;
}

std::vector<std::string> UniversitySourceBrowser::kindOptionLabels() {
    std::vector<std::string> labels;
    for (CanvasItemKind kind : kAllCanvasItemKinds) labels.emplace_back(displayName(kind));
    return labels;
}

std::string UniversitySourceBrowser::searchFieldTitle() const {
    switch (source_) {
        case UniversitySource::drive:
            return "Search Drive files";
        case UniversitySource::gmail:
            return "Search Gmail messages";
        case UniversitySource::calendar:
            return "Search calendar events";
        case UniversitySource::canvas:
        case UniversitySource::campus:
            break;
    }
    return {};
}

std::optional<std::string> UniversitySourceBrowser::searchCaption() const {
    if (source_ == UniversitySource::gmail)
        return "Gmail search supports filters such as from: and subject:.";
    if (source_ == UniversitySource::calendar)
        return "Searches your primary Google Calendar. Events are imported as dated class "
               "context.";
    return std::nullopt;
}

bool UniversitySourceBrowser::canSearch() const {
    // Trimming serves this test only: "  " cannot be searched, while " lab " can and stays in
    // query_ as typed.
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
    // The locked text is considered only while modules are listed, matching the one case in which
    // canUseSelection() refuses a locked row.
    if (!listingModules()) return "Import the selected material into this class.";
    std::optional<UniversityItem> item = selectedItem();
    if (item && isLocked(*item)) return "This Canvas module is locked.";
    return "Browse the selected Canvas module.";
}

bool UniversitySourceBrowser::showsLoadAttachments() const {
    return source_ == UniversitySource::gmail && selectedItem().has_value();
}

bool UniversitySourceBrowser::showsAttachmentBlock() const {
    return source_ == UniversitySource::gmail && !attachments_.empty();
}

int UniversitySourceBrowser::resultListHeight(std::size_t rows) {
    // The minimum is taken before the cast, so a huge row count cannot overflow the int. Two rows
    // give 2 × 42 + 8 = 92, nine give 5 × 42 + 8 = 218, and none gives the padding, 8.
    return static_cast<int>(std::min(rows, kVisibleResultRows)) * kRowHeight + kListPadding;
}

int UniversitySourceBrowser::attachmentListHeight(std::size_t rows) {
    // The cap is three rows here, so four attachments give 3 × 42 + 8 = 134.
    return static_cast<int>(std::min(rows, kVisibleAttachmentRows)) * kRowHeight + kListPadding;
}

// ---------------------------------------------------------------------------------------------
// The connection

UniversityCredentials& UniversitySourceBrowser::credentials() {
    return UniversityCredentials::forLibrary(model_.rootURL(), model_.universityEnvironment());
}

void UniversitySourceBrowser::readConnection() {
    connection_ = UniversityConnectionStatus::read(source_, credentials());
    emit changed();
}

void UniversitySourceBrowser::connectionChanged() {
    // Whatever was listed came from the former credential.
    forgetCourses();
    query_.clear();
    endRequest();
    clearItems();
    // This comes last because it emits changed(): by then the courses, the search text and the
    // results are already gone, and widgets never see them beside the new status.
    readConnection();
}

// ---------------------------------------------------------------------------------------------
// Requests

void UniversitySourceBrowser::cancelRequest() {
    // Cancelling while nothing runs emits nothing.
    if (endRequest()) emit changed();
}

bool UniversitySourceBrowser::endRequest() {
    // Read before the reset below, which would make the answer false every time.
    const bool running = requestID_.has_value();
    request_.cancel();
    request_ = {};
    // Dropping the identifier is what silences the old request: its completion handler in run()
    // compares identifiers and returns without touching the state.
    requestID_.reset();
    status_.reset();
    return running;
}

void UniversitySourceBrowser::clearItems() {
    items_.clear();
    itemCursor_.reset();
    // Back to false, so that noResultsText() stays silent until a page of the next listing
    // arrives.
    loadedItems_ = false;
    selectedID_.reset();
    clearAttachments();
    message_.reset();
    isError_ = false;
}

void UniversitySourceBrowser::clearAttachments() {
    attachments_.clear();
    selectedAttachmentID_.reset();
    // The message identifier goes together with the list it describes; selectedAttachment() relies
    // on the two being set and cleared as a pair.
    attachmentMessageID_.reset();
}

void UniversitySourceBrowser::forgetCourses() {
    courses_.clear();
    courseID_.reset();
    // An open module belongs to the chosen course, so it cannot outlive it.
    selectedModule_.reset();
    courseCursor_.reset();
    loadedCourses_ = false;
}

void UniversitySourceBrowser::run(std::string progress, std::function<MainTask<void>()> operation) {
    // The former request ends first; its reset of requestID_ and status_ would otherwise wipe the
    // values set below.
    endRequest();
    // A fresh identifier for each run lets the completion handler tell its own request from a
    // successor, which a plain "running" flag could not do.
    const Uuid id = Uuid::random();
    requestID_ = id;
    status_ = std::move(progress);
    message_.reset();
    isError_ = false;
    emit changed();
    // The task may end before startTask() returns (a failure before its first wait).
    TaskHandle started =
        startTask(this, request(std::move(operation)), [this, id](TaskOutcome<void> outcome) {
            // A cancelled or superseded request leaves everything to the one that replaced it.
            if (requestID_ != id) return;
            // When there is no failure text, message_ is left alone, so a notice the operation
            // wrote itself, as listAttachments() does, survives the end of the request.
            if (std::optional<std::string> failure = shownFailure(outcome.error())) {
                message_ = std::move(failure);
                isError_ = true;
            }
            // The request is cleared on success and failure alike, and before the signal, so
            // widgets reading busy() in response find it false.
            request_ = {};
            requestID_.reset();
            status_.reset();
            emit changed();
        });
    // If the task already ended, or something reacting to it began another request, requestID_ no
    // longer equals id. Storing this handle then would replace the empty one or the successor's,
    // and endRequest() would cancel the wrong task.
    if (requestID_ == id) request_ = started;
}

// The operation is taken by value, so the closure lives in this coroutine's frame for as long as
// the task it returned is awaited.
MainTask<void> UniversitySourceBrowser::request(std::function<MainTask<void>()> operation) {
    // Checked before the operation as well, so a request for a sheet that has already moved on
    // fetches nothing.
    checkContext(co_await taskStopToken());
    co_await operation();
}

void UniversitySourceBrowser::checkContext(const std::stop_token& stop) const {
    if (stop.stop_requested()) throw CancellationError();
    // The sheet was closed, switched to another source or class, or the student opened
    // another class meanwhile: the result belongs to nothing on screen any more.
    const std::optional<WorkspaceEditor>& editor = model_.presentedEditor();
    const auto* sheet = editor ? editor->as<WorkspaceEditor::UniversityServices>() : nullptr;
    // One mismatch is enough to end the request. This reads live model state, so it belongs on the
    // main thread between waits, not inside the closures handed to onWorker().
    if (activeSource() != source_ || model_.selectedClassID() != classID_ || !sheet ||
        sheet->classID != classID_)
        throw CancellationError();
}

UniversityHTTP UniversitySourceBrowser::transport() {
    return credentials().environment().transport();
}

// ---------------------------------------------------------------------------------------------
// Canvas courses

void UniversitySourceBrowser::loadCourses(std::optional<std::string> cursor) {
    // With a cursor the listed courses, the chosen course and the results stay, and the new page
    // is added to them.
    if (!cursor) {
        // "Refresh Courses" starts over: nothing of the former list stays chosen meanwhile.
        clearItems();
        forgetCourses();
    }
    run("Loading Canvas courses…",
        [this, cursor = std::move(cursor)] { return loadCoursePage(cursor); });
}

void UniversitySourceBrowser::loadMoreCourses() {
    // The test matters: calling loadCourses() without a cursor would start over and forget the
    // chosen course.
    if (courseCursor_) loadCourses(*courseCursor_);
}

MainTask<void> UniversitySourceBrowser::loadCoursePage(std::optional<std::string> cursor) {
    // The client trims the stored token itself.
    const ZanticCanvasClient client(credentials().canvasToken(), transport());
    // The closure runs on a worker, so it holds copies of the client and the cursor and touches no
    // member.
    auto fetch = [client, cursor](std::stop_token stop) { return client.courses(cursor, stop); };
    UniversityPage page = co_await onWorker(fetch);
    // This must stand between the wait and the first write; otherwise a cancelled request could
    // still add its page to courses_.
    checkContext(co_await taskStopToken());
    courses_.append(page.items);
    courseCursor_ = cursorText(page.next);
    loadedCourses_ = true;
    // The page shows at once, while busy() is still true; the handler in run() emits again when
    // the request ends.
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Results

void UniversitySourceBrowser::loadItems(std::optional<std::string> cursor) {
    if (!cursor) clearItems();
    // Needed for a further page, where clearItems() did not run: the rows and their selection
    // stay, but listed attachments go.
    clearAttachments();
    run("Loading " + std::string(displayName(source_)) + " materials…",
        [this, cursor = std::move(cursor)] { return loadResultPage(cursor); });
}

void UniversitySourceBrowser::loadMoreResults() {
    // Without this test a missing cursor would clear the results and load the first page again.
    if (itemCursor_) loadItems(*itemCursor_);
}

void UniversitySourceBrowser::search() {
    // Blank text leaves the current results and a running request untouched.
    if (trimWhitespace(query_).empty()) return;
    loadItems();
}

void UniversitySourceBrowser::showAllModules() {
    // The module must go before the load, because canvasPage() reads selectedModule_ to decide
    // what to list.
    selectedModule_.reset();
    loadItems();
}

MainTask<void> UniversitySourceBrowser::loadResultPage(std::optional<std::string> cursor) {
    std::optional<UniversityPage> page;
    if (source_ == UniversitySource::canvas)
        page = co_await canvasPage(cursor);
    else
        page = co_await googlePage(cursor);
    // No page means no course was chosen. The request then ends without a notice and loadedItems_
    // stays false, so "No matching materials." does not appear.
    if (!page) co_return;
    checkContext(co_await taskStopToken());
    items_.append(page->items);
    // Each page replaces the cursor, so a last page without one hides "More Results".
    itemCursor_ = cursorText(page->next);
    loadedItems_ = true;
    clearAttachments();
    emit changed();
}

MainTask<std::optional<UniversityPage>> UniversitySourceBrowser::canvasPage(
    std::optional<std::string> cursor) {
    if (!courseID_) co_return std::nullopt;
    // The course, kind and module are copied here, so the worker's closure stays independent of
    // later edits. An open module counts only for the kind modules.
    const std::string courseID = *courseID_;
    const CanvasItemKind kind = kind_;
    const std::optional<std::string> moduleID =
        kind == CanvasItemKind::modules && selectedModule_
            ? std::optional<std::string>(selectedModule_->id.str())
            : std::nullopt;
    const ZanticCanvasClient client(credentials().canvasToken(), transport());
    // With modules and no module open, the page lists the modules themselves.
    auto fetch = [client, courseID, kind, moduleID, cursor](std::stop_token stop) {
        if (moduleID) return client.moduleItems(courseID, *moduleID, cursor, stop);
        return client.items(courseID, kind, cursor, stop);
    };
    co_return co_await onWorker(fetch);
}

MainTask<UniversityPage> UniversitySourceBrowser::googlePage(std::optional<std::string> cursor) {
    const GoogleUniversityKind kind = *googleService();
    const GoogleDesktopGrant grant = co_await credentials().googleGrant(kind);
    // Getting the grant is a wait of its own, so the context is checked again before the token is
    // used for a search.
    checkContext(co_await taskStopToken());
    const GoogleUniversityClient client(grant.accessToken, transport());
    // The text as typed: the client trims it.
    auto fetch = [client, kind, query = query_, cursor](std::stop_token stop) {
        return client.items(kind, query, cursor, stop);
    };
    co_return co_await onWorker(fetch);
}

// ---------------------------------------------------------------------------------------------
// Gmail attachments

void UniversitySourceBrowser::loadAttachments() {
    if (source_ != UniversitySource::gmail) return;
    // This copy identifies the message for the whole request, whatever row is selected later.
    std::optional<UniversityItem> message = selectedItem();
    if (!message) return;
    clearAttachments();
    run("Loading Gmail attachments…",
        [this, message = std::move(*message)] { return listAttachments(message); });
}

MainTask<void> UniversitySourceBrowser::listAttachments(UniversityItem messageItem) {
    const GoogleDesktopGrant grant =
        co_await credentials().googleGrant(GoogleUniversityKind::gmail);
    checkContext(co_await taskStopToken());
    const GoogleUniversityClient client(grant.accessToken, transport());
    auto fetch = [client, messageItem](std::stop_token stop) {
        return client.gmailAttachments(messageItem, stop);
    };
    std::vector<UniversityItem> attachments = co_await onWorker(fetch);
    checkContext(co_await taskStopToken());
    // The student moved on to another message meanwhile: this list belongs to none shown.
    std::optional<UniversityItem> selected = selectedItem();
    // selectItem() does not end a running request, so checkContext() can pass although another
    // message is now selected. Returning here ends the request without a list or a notice.
    if (!selected || selected->id != messageItem.id) co_return;
    attachments_.assign(attachments);
    // Records which message the list belongs to; without it selectedAttachment() would give none
    // for every row.
    attachmentMessageID_ = messageItem.id.str();
    message_ = attachments.empty() ? "This message has no downloadable file attachments."
                                   : "Choose an attachment to import.";
    isError_ = false;
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// The student's edits

void UniversitySourceBrowser::chooseCourse(std::optional<std::string> courseID) {
    // The request ends before the course changes, so a page fetched for the former course cannot
    // land in the new course's results.
    endRequest();
    clearItems();
    selectedModule_.reset();
    courseID_ = std::move(courseID);
    emit changed();
}

void UniversitySourceBrowser::chooseKind(CanvasItemKind kind) {
    endRequest();
    clearItems();
    // The kind changes but the chosen course stays, so the student can browse again at once.
    // Keeping the module would make a return to modules list its items instead of the modules.
    selectedModule_.reset();
    kind_ = kind;
    emit changed();
}

void UniversitySourceBrowser::setQuery(std::string query) {
    endRequest();
    clearItems();
    // Only stored: no load begins until search() is called, so typing sends no request.
    query_ = std::move(query);
    emit changed();
}

void UniversitySourceBrowser::selectItem(std::optional<std::string> id) {
    // Selecting the same row again must not reach the clearing below, which would drop the
    // attachments already listed for it.
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    // Listed attachments belong to the message that was selected.
    if (source_ == UniversitySource::gmail) clearAttachments();
    emit changed();
}

void UniversitySourceBrowser::selectAttachment(std::optional<std::string> id) {
    if (id == selectedAttachmentID_) return;
    // The identifier is not checked against the list here; selectedAttachment() does that whenever
    // it is read.
    selectedAttachmentID_ = std::move(id);
    emit changed();
}

void UniversitySourceBrowser::setManagingConnection(bool managing) {
    // An unchanged value emits nothing, so a widget that reports its state back while handling
    // changed() starts no loop.
    if (managing == managingConnection_) return;
    managingConnection_ = managing;
    emit changed();
}

void UniversitySourceBrowser::dismissCourseworkReview() {
    // A second dismissal finds nothing to close and emits nothing.
    if (!courseworkReview_) return;
    courseworkReview_.reset();
    emit changed();
}

}  // namespace velto
