#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/UniversityConnectionStatus.h"
#include "Velto_Desktop/model/UniversitySource.h"
#include "Velto_Desktop/university/model/UniversityItemList.h"
#include "platform/Uuid.h"
#include "services/library/CourseworkService.h"
#include "services/university/CanvasItemKind.h"
#include "services/university/UniversityResults.h"

namespace velto {

class UniversityCredentials;
class UniversityHTTP;
class WorkspaceModel;

// The state of one source browser of the University Services sheet: it browses one
// university source (Canvas, Drive, Gmail or Calendar) for one class and imports the item the
// student chooses into that class's materials. The sheet makes a new browser whenever its
// chosen source changes, so nothing chosen, typed or loaded here outlives the source.
//
// Canvas is browsed course by course: load the student's courses, choose one and a kind of
// material, "Browse"; modules list first and open into their items. The Google sources are
// searched with the text the student types. Results arrive one page at a time into one list
// ("More Results" asks for the next page; the browser never follows a cursor by itself, so a
// service that keeps answering empty pages cannot make it loop). The student selects a row
// and imports it; for Gmail, the attachments of the selected message can be listed and one of
// them imported instead. An imported Canvas assignment or quiz continues into the coursework
// review (courseworkReview()).
//
// One request at a time: every new request, every edit that changes what the results mean
// (course, kind, search text), cancelRequest() and the browser's destruction end the running
// one, which then writes nothing and shows nothing. After each of its waits a request checks
// that the sheet still shows this source for this class (checkContext()); when it does not,
// the request ends silently as well. A failure of a current request becomes the notice
// (message() with isError()), in the failure's own words; what was loaded stays.
//
// Every text here is plain: titles and details come from the services and must never be
// read as markup.
class UniversitySourceBrowser : public QObject {
    Q_OBJECT

  public:
    // A result or attachment row's height and the list's padding: a list of n rows is
    // min(n, visible rows) × kRowHeight + kListPadding high.
    static constexpr int kRowHeight = 42;
    static constexpr int kListPadding = 8;
    static constexpr std::size_t kVisibleResultRows = 5;
    static constexpr std::size_t kVisibleAttachmentRows = 3;

    // `activeSource` reads the source the sheet shows now; the browser keeps working only
    // while it equals `source`.
    UniversitySourceBrowser(WorkspaceModel& model, Uuid classID, UniversitySource source,
                            std::function<UniversitySource()> activeSource,
                            QObject* parent = nullptr);
    // Ends the running request silently.
    ~UniversitySourceBrowser() override;

    // ---- Given by the sheet ----
    WorkspaceModel& model() const { return model_; }
    const Uuid& classID() const { return classID_; }
    UniversitySource source() const { return source_; }
    // The source the sheet shows now.
    UniversitySource activeSource() const;

    // ---- State ----
    // None until readConnection() ran.
    const std::optional<UniversityConnectionStatus>& connection() const { return connection_; }
    // The connection panel is shown.
    bool managingConnection() const { return managingConnection_; }
    // Canvas: the courses loaded so far, in arrival order.
    const std::vector<UniversityItem>& courses() const { return courses_.items(); }
    const std::optional<std::string>& courseCursor() const { return courseCursor_; }
    // At least one page of courses arrived since the courses were last forgotten.
    bool loadedCourses() const { return loadedCourses_; }
    const std::optional<std::string>& courseID() const { return courseID_; }
    CanvasItemKind kind() const { return kind_; }
    // The Canvas module whose items are listed; none while the modules themselves are.
    const std::optional<UniversityItem>& selectedModule() const { return selectedModule_; }
    // The Google search text, as typed.
    const std::string& query() const { return query_; }
    // At least one page of results arrived since the results were last cleared.
    bool loadedItems() const { return loadedItems_; }
    const std::vector<UniversityItem>& items() const { return items_.items(); }
    const std::optional<std::string>& itemCursor() const { return itemCursor_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    // Gmail: the attachments of the message whose attachments were listed last.
    const std::vector<UniversityItem>& attachments() const { return attachments_.items(); }
    const std::optional<std::string>& selectedAttachmentID() const { return selectedAttachmentID_; }
    // The running request's progress text ("…" at its end); present exactly while one runs.
    const std::optional<std::string>& status() const { return status_; }
    // The notice below the controls.
    const std::optional<std::string>& message() const { return message_; }
    // The notice reports a failure (orange, with the error symbol); else it shows a check.
    bool isError() const { return isError_; }
    const std::optional<Uuid>& requestID() const { return requestID_; }
    // The review of an imported assignment or quiz, presented while present.
    const std::optional<CourseworkImportReview>& courseworkReview() const {
        return courseworkReview_;
    }

    // ---- Derived ----
    // The selected result row's item; none when nothing (or nothing listed) is selected.
    std::optional<UniversityItem> selectedItem() const;
    // Gmail: the selected attachment, while its list belongs to the selected message.
    std::optional<UniversityItem> selectedAttachment() const;
    // Canvas, kind modules, no module open: the rows are the course's modules.
    bool listingModules() const;
    // The primary button may act on the selected row.
    bool canUseSelection() const;
    // A request runs (status() is present).
    bool busy() const { return status_.has_value(); }
    // The Google service of this browser's source; none for Canvas.
    std::optional<GoogleUniversityKind> googleService() const;

    // Header: the connection's label, shown only once it was read.
    std::optional<std::string> connectionLabel() const;
    // The connection is one of the connected statuses: the source's controls are shown.
    bool showsSourceControls() const;
    // "Manage Connection…" when connected, "Set Up Connection…" otherwise (also while the
    // connection was not read yet).
    std::string connectionButtonTitle() const;
    // "Open account settings for <display name>".
    std::string connectionButtonHint() const;
    bool canManageConnection() const { return !busy(); }

    // Canvas controls.
    // "Load My Courses", or "Refresh Courses" once courses were loaded.
    std::string coursesButtonTitle() const;
    bool canLoadCourses() const { return !busy(); }
    // "No active courses on this page." while a loaded course page left the list empty.
    std::optional<std::string> noCoursesText() const;
    bool showsMoreCourses() const { return courseCursor_.has_value(); }
    // The course picker's options after "Choose a course", in the order of courses().
    std::vector<std::string> courseOptionLabels() const;
    // "<title> · <detail>", or the title alone when the detail is empty.
    static std::string courseOptionLabel(const UniversityItem& course);
    // The chosen course's position in courses(); none when no course is chosen.
    std::optional<std::size_t> courseIndex() const;
    // The kind row and "Browse" are shown once a course is chosen.
    bool showsKindControls() const { return courseID_.has_value(); }
    // Every kind's display name, in the picker's order (kAllCanvasItemKinds).
    static std::vector<std::string> kindOptionLabels();
    bool canBrowse() const { return courseID_.has_value() && !busy(); }
    // "All Modules" and the open module's title are shown while a module is open.
    bool showsModuleRow() const { return selectedModule_.has_value(); }

    // Google controls.
    // "Search Drive files", "Search Gmail messages", "Search calendar events"; empty for
    // Canvas.
    std::string searchFieldTitle() const;
    // The caption under the field (Gmail and Calendar).
    std::optional<std::string> searchCaption() const;
    // "Search" acts: the text is not blank and nothing runs.
    bool canSearch() const;

    // Results.
    // "No matching materials." once a page arrived and nothing is listed.
    std::optional<std::string> noResultsText() const;
    bool showsMoreResults() const { return itemCursor_.has_value(); }
    bool canLoadMoreResults() const { return itemCursor_.has_value() && !busy(); }
    // "Open Selected Module" while the modules are listed, else "Import Selected Material".
    std::string primaryButtonTitle() const;
    // The primary button's help text.
    std::string primaryButtonHelp() const;
    bool canUsePrimaryButton() const { return canUseSelection() && !busy(); }
    // Gmail with a message selected: "Load Attachments".
    bool showsLoadAttachments() const;
    bool canLoadAttachments() const { return showsLoadAttachments() && !busy(); }
    // Gmail with attachments listed: the "Message attachments" block.
    bool showsAttachmentBlock() const;
    bool canImportAttachment() const { return selectedAttachment().has_value() && !busy(); }

    // List heights in points: min(n, 5) × 42 + 8 and min(n, 3) × 42 + 8.
    static int resultListHeight(std::size_t rows);
    static int attachmentListHeight(std::size_t rows);
    int resultListHeight() const { return resultListHeight(items().size()); }
    int attachmentListHeight() const { return attachmentListHeight(attachments().size()); }

    // ---- Operations ----
    // Reads the source's connection status (the browser does when it comes on screen).
    // Never fails.
    void readConnection();
    // The connection panel reported a change: the courses, the chosen course and module, the
    // search text and the results are forgotten and the status is read again. The kind stays.
    void connectionChanged();
    // "Cancel Request", and the browser leaving the screen: the running request ends at once
    // and shows nothing.
    void cancelRequest();
    // "Load My Courses" / "Refresh Courses" without a cursor (which first forgets the courses,
    // the chosen course, the module and the results), "More Courses" with courseCursor().
    void loadCourses(std::optional<std::string> cursor = std::nullopt);
    void loadMoreCourses();
    // One page of results: without a cursor the results are cleared first ("Browse",
    // "Search", opening a module); "More Results" passes itemCursor().
    void loadItems(std::optional<std::string> cursor = std::nullopt);
    void loadMoreResults();
    // Return in the search field and "Search": loadItems() when the text is not blank.
    void search();
    // "All Modules": back to the course's modules.
    void showAllModules();
    // The primary button: opens the selected module while modules are listed, else imports
    // the selected row.
    void usePrimaryButton();
    // Gmail: "Load Attachments" for the selected message.
    void loadAttachments();
    // Gmail: "Import Selected Attachment".
    void importSelectedAttachment();
    // Imports one item of this source into the class as the running request (both import
    // buttons end here, with the item taken at the moment of the press).
    void startImport(UniversityItem item);

    // ---- The student's edits ----
    // The course picker (none: "Choose a course"): clears the results and the module.
    void chooseCourse(std::optional<std::string> courseID);
    // The kind picker: clears the results and the module.
    void chooseKind(CanvasItemKind kind);
    // Every edit of the search text clears the results and cancels the running request first.
    void setQuery(std::string query);
    // Selecting a result row; for Gmail this also clears the attachments.
    void selectItem(std::optional<std::string> id);
    void selectAttachment(std::optional<std::string> id);
    void setManagingConnection(bool managing);
    // The coursework review sheet closed.
    void dismissCourseworkReview();

  signals:
    // Something the widgets show changed.
    void changed();
    // courseworkReview() became present: the review sheet opens.
    void courseworkReviewReady();

  private:
    UniversityCredentials& credentials();
    // A new transport for one request.
    UniversityHTTP transport();
    // Starts `operation` as the one running request, shown as `progress`.
    void run(std::string progress, std::function<MainTask<void>()> operation);
    // The running request: the context check, then the operation.
    MainTask<void> request(std::function<MainTask<void>()> operation);
    // Ends the running request without a trace; true when one ran.
    bool endRequest();
    // Throws CancellationError when the request was cancelled or the sheet no longer shows
    // this source for this class.
    void checkContext(const std::stop_token& stop) const;
    // Clears the results, their selection, the attachments and the notice. Courses, course,
    // kind, module and search text stay.
    void clearItems();
    void clearAttachments();
    void forgetCourses();

    MainTask<void> loadCoursePage(std::optional<std::string> cursor);
    MainTask<void> loadResultPage(std::optional<std::string> cursor);
    MainTask<std::optional<UniversityPage>> canvasPage(std::optional<std::string> cursor);
    MainTask<UniversityPage> googlePage(std::optional<std::string> cursor);
    MainTask<void> listAttachments(UniversityItem messageItem);
    MainTask<void> importItem(UniversityItem item);
    MainTask<void> importCanvasItem(UniversityItem item);
    MainTask<void> importGoogleItem(UniversityItem item);
    // The common end of every import: saves the document, refreshes the model, shows the
    // notice and, for coursework, prepares the review.
    void finishImport(const UniversityDocument& document, const UniversityItem& item,
                      std::string_view provider, std::string_view remoteID,
                      const std::stop_token& stop);

    WorkspaceModel& model_;
    const Uuid classID_;
    const UniversitySource source_;
    std::function<UniversitySource()> activeSource_;

    std::optional<UniversityConnectionStatus> connection_;
    bool managingConnection_ = false;
    UniversityItemList courses_;
    std::optional<std::string> courseCursor_;
    bool loadedCourses_ = false;
    std::optional<std::string> courseID_;
    CanvasItemKind kind_ = CanvasItemKind::assignments;
    std::optional<UniversityItem> selectedModule_;
    std::string query_;
    bool loadedItems_ = false;
    UniversityItemList items_;
    std::optional<std::string> itemCursor_;
    std::optional<std::string> selectedID_;
    UniversityItemList attachments_;
    std::optional<std::string> selectedAttachmentID_;
    std::optional<std::string> attachmentMessageID_;
    std::optional<std::string> status_;
    std::optional<std::string> message_;
    bool isError_ = false;
    std::optional<Uuid> requestID_;
    TaskHandle request_;
    std::optional<CourseworkImportReview> courseworkReview_;
};

}  // namespace velto
