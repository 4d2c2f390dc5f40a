// The source browser's widgets inside the real University Services sheet, over a real library,
// an in-memory keyring and a fake Canvas and Google on a loopback TLS server: the header for
// each connection, the Canvas controls and the module flow, the list heights, the primary
// button's rules, the notice, plain remote texts, the Gmail attachment block, the connection
// panel and the coursework review it opens, and a fresh browser for every source.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ServicePicker.h"
#include "Velto_Desktop/university/SourceBrowserControls.h"
#include "Velto_Desktop/university/SourceItemList.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "Velto_Desktop/university/UniversitySourceBrowserView.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/UniversityBrowserTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace university_source_browser_view_test {

using testing::ScriptedReply;

// Opens the sheet on a plain window, scripts the replies of the fake services, and works the
// source browser through its buttons, pickers and lists. A test first stores the sign-in it needs
// and registers the replies, then opens the sheet, starts a request and waits in idle() before it
// reads the widgets. Replies are registered by host and path and can be replaced between two
// requests, which is how the tests stage a next page, a failure or a changed message. The browser
// belongs to the sheet's current content, so the helpers look it up anew on every call and do not
// keep it.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(2);

constexpr const char* kCanvasHost = testing::kBrowserCanvasHost;
constexpr const char* kGoogleHost = testing::kBrowserGoogleHost;
constexpr const char* kGmailHost = testing::kBrowserGmailHost;
// The address that the scripted Gmail profile gives for the signed-in account.
constexpr const char* kMailbox = "student@zantic.edu";

// The Canvas keys carry their query string, while the Google keys below are bare paths. One Google
// key therefore serves a search and its next page, and a test replaces the reply in between.
const std::string kCourses =
    "/api/v1/courses?enrollment_type=student&enrollment_state=active&per_page=50";
const std::string kModules = "/api/v1/courses/7/modules?per_page=50";
// "%5B%5D" is the encoded form of "[]", so the parameter is include[]. The key must hold the
// encoded form that the request uses.
const std::string kModuleItems =
    "/api/v1/courses/7/modules/30/items?include%5B%5D=content_details&per_page=50";
const std::string kAssignments = "/api/v1/courses/7/assignments?per_page=50";
const std::string kPages = "/api/v1/courses/7/pages?per_page=50";
const std::string kDriveFiles = "/drive/v3/files";
const std::string kMessages = "/gmail/v1/users/me/messages";

// The Drive listing of `count` files named "File 1" … "File <count>".
std::string driveFiles(int count) {
    std::string files;
    for (int i = 1; i <= count; ++i) {
        // JSON allows no comma after the last element, so the comma goes before each file except
        // the first. A count of 0 gives an empty array.
        if (i > 1) files += ",";
        files += R"({"id": "f)" + std::to_string(i) + R"(", "name": "File )" + std::to_string(i) +
                 R"(", "mimeType": "application/pdf"})";
    }
    // There is no nextPageToken, so this listing reads as the last page.
    return R"({"files": [)" + files + "]}";
}

// One Gmail message "Lab feedback" with `attachments` stored PDF attachments.
std::string gmailMessage(int attachments) {
    // The text part comes first, so the array already has an element and each attachment can begin
    // with a comma. With 0 attachments the message is still valid and holds only its text.
    std::string parts = R"({"partId": "0", "mimeType": "text/plain", "body": {"size": 0}})";
    for (int i = 1; i <= attachments; ++i)
        parts += R"(, {"partId": ")" + std::to_string(i) +
                 R"(", "mimeType": "application/pdf", "filename": "Feedback )" + std::to_string(i) +
                 R"(.pdf", "body": {"attachmentId": "att)" + std::to_string(i) +
                 R"(", "size": 2048}})";
    return R"({"id": "m1", "threadId": "t1", "payload": {"mimeType": "multipart/mixed",
              "headers": [{"name": "Subject", "value": "Lab feedback"},
                          {"name": "From", "value": "Prof. Okafor"}],
              "parts": [)" +
           parts + "]}}";
}

// Seeds one class, shows a bare host window and offers the steps the tests share. The sheet is
// created by hand in openSheet(), so no presenter takes part, and the members are declared in the
// order their lifetimes need.
class UniversitySourceBrowserViewTest : public ::testing::Test {
  protected:
    UniversitySourceBrowserViewTest() {
        library.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment biology = fixtures::enrollment(kClassID, kTermID, "BIO 110");
            biology.title = "Cell Biology";
            state.classes.push_back(biology);
        });
        model = std::make_unique<WorkspaceModel>(host, library.launch());
        // Handed over before init(), so the model starts with the fake hosts and the fake keyring
        // already in place.
        model->setUniversityEnvironment(environment);
        model->init();
        model->setSelection(WorkspaceRoute::classDetail(kClassID));
        window.resize(900, 700);
        window.show();
    }
    // A test that stops at a fatal check may leave replies held. Letting them go here keeps a
    // request from waiting while the members are torn down.
    ~UniversitySourceBrowserViewTest() override { site.release(); }

    // Uses the model's root and the fixture's environment, so a sign-in saved here is the one the
    // browser finds for this library.
    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(model->rootURL(), environment);
    }
    void connectCanvas() { store().saveCanvasToken("canvas-token-123"); }
    void storeGoogleClient() { testing::storeBrowserGoogleClient(store(), library.folder()); }
    void connectGoogle(GoogleUniversityKind kind) {
        testing::storeBrowserGoogleGrant(store(), *secrets, library.folder(), kind);
    }

    // The sheet of the class, opened on `source` as the window presents it.
    UniversityServicesView* openSheet(UniversitySource source) {
        // No workspace window acts on this here. It keeps the model's presented editor in step
        // with the sheet made on the next line.
        model->setPresentedEditor(
            WorkspaceEditor(WorkspaceEditor::UniversityServices{kClassID, source}));
        sheet = new UniversityServicesView(*model, kClassID, source, &window);
        // Closing the sheet deletes it, which sets the QPointer to null. browserView() relies on
        // that to answer null rather than reach into a dead sheet.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so settle() has to run before the caller reads anything that
        // depends on the sheet being shown.
        sheet->open();
        settle();
        return sheet;
    }
    // Null when the sheet is gone or its content is of another type. The result is good only until
    // the source changes, because that replaces the content.
    UniversitySourceBrowserView* browserView() const {
        return sheet ? qobject_cast<UniversitySourceBrowserView*>(sheet->content()) : nullptr;
    }
    // Needs an open sheet that shows a source browser, since the pointer is not checked.
    UniversitySourceBrowser& browser() const { return browserView()->browser(); }
    // Needs the Canvas source as well, for the same reason.
    CanvasBrowserControls& canvas() const { return *browserView()->canvasControls(); }

    // Waits until the running request ended.
    bool idle() const {
        // Returns false after ten seconds, so a request that hangs fails the test instead of
        // blocking it. It is satisfied straight away when nothing is running, so call it after the
        // action that starts the request.
        return testing::pumpUntil([this] { return !browser().busy(); }, std::chrono::seconds(10));
    }
    // Deferred deletes need the explicit call because processEvents() does not carry them out.
    // Running them can post new events, so the pair is repeated.
    static void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Stands in for a user's choice: setCurrentIndex() alone does not emit activated(). The index
    // is set first, so a slot that reads the picker finds the new entry.
    static void choose(QComboBox& picker, int index) {
        picker.setCurrentIndex(index);
        emit picker.activated(index);
        settle();
    }
    // Making a row current also selects it, unless the view allows no selection, so this acts like
    // a click on the row.
    static void select(SourceItemList& list, int row) {
        list.setCurrentIndex(list.model()->index(row, 0));
        settle();
    }

    // Canvas with Biology's modules listed: "Load My Courses", the course, "Modules", "Browse".
    void listModules() {
        // The replies are in place before the first button is pressed. The ASSERTs below end only
        // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        site.canvas(kCourses, R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"}])");
        // Two rows with different rules: Week 1 can be opened, Week 2 is locked.
        site.canvas(kModules, R"([{"id": 30, "name": "Week 1", "items_count": 2},
                                  {"id": 31, "name": "Week 2", "state": "locked"}])");
        // Inside Week 1, row 0 is a heading that cannot be imported and row 1 an assignment that
        // can. The assignment has item id 2 but content id 100.
        site.canvas(kModuleItems, R"([
            {"id": 1, "module_id": 30, "title": "Reading list", "type": "SubHeader"},
            {"id": 2, "module_id": 30, "title": "Essay", "type": "Assignment",
             "content_id": 100}])");
        connectCanvas();
        openSheet(UniversitySource::canvas);
        canvas().coursesButton()->click();
        ASSERT_TRUE(idle());
        // Entry 0 is the prompt "Choose a course", so Biology is entry 1.
        choose(*canvas().coursePicker(), 1);
        choose(*canvas().kindPicker(), 5);  // Modules
        canvas().browseButton()->click();
        ASSERT_TRUE(idle());
    }

    testing::TemporaryLibrary library;
    testing::FakeHost host;
    testing::UniversityBrowserSite site;
    std::shared_ptr<testing::FakeSecretStore> secrets =
        std::make_shared<testing::FakeSecretStore>();
    // Initialised from site and secrets, so it has to stay declared after both.
    std::shared_ptr<UniversityEnvironment> environment = site.environment(secrets);
    std::unique_ptr<WorkspaceModel> model;
    // Declared after the model and so destroyed before it: the window takes its child, the sheet,
    // along while the model is still alive.
    QWidget window;
    QPointer<UniversityServicesView> sheet;
};

TEST_F(UniversitySourceBrowserViewTest, TheHeaderFollowsTheConnection) {
    struct Case {
        const char* name;
        UniversitySource source;
        // Puts the keyring into the state the case is about. It runs before the sheet opens, so
        // the header is right from the first showing.
        std::function<void()> arrange;
        QString label;
        QString button;
        bool controls;
    };
    const std::vector<Case> cases = {
        {"Canvas without a token", UniversitySource::canvas, [] {}, "Not connected",
         "Set Up Connection…", false},
        {"Canvas with a token", UniversitySource::canvas, [this] { connectCanvas(); },
         "Sign-in saved", "Manage Connection…", true},
        {"a locked keyring", UniversitySource::canvas,
         [this] { secrets->failing.insert(testing::FakeSecretStore::Operation::exists); },
         "Keychain unavailable", "Set Up Connection…", false},
        {"Drive without a Google client", UniversitySource::drive, [] {}, "Setup required",
         "Set Up Connection…", false},
        {"Calendar with a client, not signed in", UniversitySource::calendar,
         [this] { storeGoogleClient(); }, "Not connected", "Set Up Connection…", false},
        {"Gmail signed in", UniversitySource::gmail,
         [this] { connectGoogle(GoogleUniversityKind::gmail); }, "Sign-in saved",
         "Manage Connection…", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one keyring, so stored items and scripted failures are removed first.
        // Otherwise the token of the second case or the locked keyring of the third would carry
        // over.
        secrets->items.clear();
        secrets->failing.clear();
        each.arrange();
        openSheet(each.source);
        UniversitySourceBrowserView* view = browserView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->connectionLabel()->isVisible());
        EXPECT_EQ(view->connectionLabel()->text(), each.label);
        EXPECT_EQ(view->connectionButton()->text(), each.button);
        EXPECT_EQ(view->connectionButton()->accessibleDescription(),
                  "Open account settings for " + QString::fromUtf8(displayName(each.source)));
        // The two kinds of controls are different widget types, so one is cast to QWidget to give
        // the conditional a common type.
        QWidget* controls = each.source == UniversitySource::canvas
                                ? static_cast<QWidget*>(view->canvasControls())
                                : view->googleControls();
        EXPECT_EQ(controls->isVisible(), each.controls);
        // Done closes the sheet, and WA_DeleteOnClose with settle() removes it before the next
        // case opens its own.
        sheet->doneButton()->click();
        settle();
    }

    // Before it comes on screen the browser knows no status: no label, no controls.
    connectCanvas();
    UniversitySourceBrowserView unseen(*model, kClassID, UniversitySource::canvas,
                                       [] { return UniversitySource::canvas; });
    // isVisible() is false for any child of a widget that is not shown and would prove nothing.
    // isVisibleTo() asks whether the label would appear if the browser did.
    EXPECT_FALSE(unseen.connectionLabel()->isVisibleTo(&unseen));
    EXPECT_EQ(unseen.connectionButton()->text(), "Set Up Connection…");
    EXPECT_FALSE(unseen.canvasControls()->isVisibleTo(&unseen));
}

TEST_F(UniversitySourceBrowserViewTest, TheHeaderButtonOpensTheConnectionPanel) {
    connectCanvas();
    openSheet(UniversitySource::canvas);
    UniversitySourceBrowserView* view = browserView();
    view->connectionButton()->click();
    settle();
    // Held as a QPointer so that the end of the test can see whether Done destroyed the panel or
    // merely hid it.
    QPointer<UniversityConnectionManager> panel = view->connectionPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Modal to its window and a child of the sheet, so the panel blocks the sheet it belongs to
    // and cannot outlive it.
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), sheet.data());
    EXPECT_TRUE(browser().managingConnection());

    // What the panel changes, the browser shows at once: disconnected, the controls go.
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == "Disconnect") button->click();
    settle();
    // The panel is still open here. The header must follow the keyring right after the disconnect
    // and not wait for Done.
    EXPECT_EQ(view->connectionLabel()->text(), "Not connected");
    EXPECT_EQ(view->connectionButton()->text(), "Set Up Connection…");
    EXPECT_FALSE(view->canvasControls()->isVisible());

    panel->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    settle();
    EXPECT_TRUE(panel.isNull());
    EXPECT_FALSE(browser().managingConnection());
}

TEST_F(UniversitySourceBrowserViewTest, CanvasBrowsingFromCoursesToAModulesItems) {
    // The second course has no code, so its entry is the name alone, while the first joins name
    // and code with a dot. Its name contains markup for the literal text checks.
    site.canvas(kCourses, R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"},
                              {"id": 8, "name": "<b>Lab</b> & Field"}])");
    site.canvas(kModules, R"([{"id": 30, "name": "Week 1"}])");
    site.canvas(kModuleItems, R"([{"id": 2, "module_id": 30, "title": "Essay",
                                   "type": "Assignment", "content_id": 100}])");
    connectCanvas();
    openSheet(UniversitySource::canvas);
    CanvasBrowserControls& controls = canvas();
    EXPECT_EQ(controls.coursesButton()->text(), "Load My Courses");
    EXPECT_FALSE(controls.coursePicker()->isVisible());
    EXPECT_FALSE(controls.kindPicker()->isVisible());

    controls.coursesButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(controls.coursesButton()->text(), "Refresh Courses");
    QComboBox* courses = controls.coursePicker();
    ASSERT_TRUE(courses->isVisible());
    EXPECT_EQ(courses->accessibleName(), "Canvas course");
    // The prompt and two courses.
    ASSERT_EQ(courses->count(), 3);
    EXPECT_EQ(courses->itemText(0), "Choose a course");
    EXPECT_EQ(courses->itemText(1), QString::fromUtf8("Biology · BIO 1"));
    // A course name from Canvas is shown as it is, and its tooltip does not read it as markup.
    EXPECT_EQ(courses->itemText(2), "<b>Lab</b> & Field");
    EXPECT_EQ(courses->itemData(2, Qt::ToolTipRole).toString(),
              escapedToolTip("<b>Lab</b> & Field"));
    EXPECT_FALSE(controls.moreCoursesButton()->isVisible());

    choose(*courses, 1);
    // Canvas sends the id as the number 7, and the browser keeps it as text.
    EXPECT_EQ(browser().courseID(), std::optional<std::string>("7"));
    QComboBox* kinds = controls.kindPicker();
    ASSERT_TRUE(kinds->isVisible());
    EXPECT_EQ(kinds->accessibleName(), "Course materials");
    QStringList kindNames;
    for (int index = 0; index < kinds->count(); ++index) kindNames << kinds->itemText(index);
    EXPECT_EQ(kindNames,
              (QStringList{"Assignments", "Quizzes", "Files", "Pages", "Syllabus", "Modules",
                           "Discussions", "Announcements", "Calendar events"}));
    EXPECT_EQ(kinds->currentIndex(), 0);

    // Position 5 in the list above is Modules.
    choose(*kinds, 5);
    controls.browseButton()->click();
    ASSERT_TRUE(idle());
    UniversitySourceBrowserView* view = browserView();
    // Choosing a module does not import anything, so the button reads differently here than it
    // does for the module's items.
    EXPECT_EQ(view->primaryButton()->text(), "Open Selected Module");
    select(*view->resultList(), 0);
    view->primaryButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(controls.allModulesButton()->isVisible());
    EXPECT_EQ(controls.moduleTitle()->text(), "Week 1");
    // The row carries the module item's own id, 2, and not the content id 100 of the assignment
    // behind it.
    EXPECT_EQ(view->resultList()->idAt(0), "2");
    EXPECT_EQ(view->primaryButton()->text(), "Import Selected Material");

    controls.allModulesButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(controls.allModulesButton()->isVisible());
    // The way back ends on the module list again, whose only row is module 30.
    EXPECT_EQ(view->resultList()->idAt(0), "30");
}

// An empty reply still counts as a finished load. The label tells it apart from courses not yet
// asked for, and the picker stays hidden because there is nothing to choose.
TEST_F(UniversitySourceBrowserViewTest, NoActiveCoursesSaysSoAndOffersARefresh) {
    site.canvas(kCourses, "[]");
    connectCanvas();
    openSheet(UniversitySource::canvas);
    canvas().coursesButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(canvas().noCoursesLabel()->isVisible());
    EXPECT_EQ(canvas().noCoursesLabel()->text(), "No active courses on this page.");
    EXPECT_FALSE(canvas().coursePicker()->isVisible());
    EXPECT_EQ(canvas().coursesButton()->text(), "Refresh Courses");
}

TEST_F(UniversitySourceBrowserViewTest, ThePrimaryButtonFollowsTheSelectedRow) {
    ASSERT_NO_FATAL_FAILURE(listModules());
    UniversitySourceBrowserView* view = browserView();
    struct Case {
        const char* name;
        bool openModule;  // the rows are Week 1's items
        int row;
        QString title;
        bool enabled;
        QString help;
    };
    // The module rows come before the item rows, because the loop can step into Week 1 but has no
    // step back out.
    const std::vector<Case> cases = {
        {"an unlocked module", false, 0, "Open Selected Module", true,
         "Browse the selected Canvas module."},
        {"a locked module", false, 1, "Open Selected Module", false,
         "This Canvas module is locked."},
        {"a module item Velto cannot import", true, 0, "Import Selected Material", false,
         "Import the selected material into this class."},
        {"a module item it can", true, 1, "Import Selected Material", true,
         "Import the selected material into this class."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Asked afresh in each round, so Week 1 is opened once and the last case reuses the list
        // that is already there.
        const bool inModule = browser().selectedModule().has_value();
        if (each.openModule && !inModule) {
            select(*view->resultList(), 0);
            view->primaryButton()->click();
            ASSERT_TRUE(idle());
        }
        // The row counts within the list now on screen: row 1 is Week 2 among the modules but
        // Essay inside Week 1.
        select(*view->resultList(), each.row);
        EXPECT_EQ(view->primaryButton()->text(), each.title);
        EXPECT_EQ(view->primaryButton()->isEnabled(), each.enabled);
        EXPECT_EQ(view->primaryButton()->toolTip(), each.help);
    }

    // Nothing selected: nothing to act on.
    view->resultList()->clearSelection();
    settle();
    // Clearing the selection in the view has to reach the browser too, or the button would go on
    // acting on a row that no longer looks chosen.
    EXPECT_FALSE(browser().selectedID().has_value());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
}

TEST_F(UniversitySourceBrowserViewTest, ListsAreAsTallAsTheirVisibleRows) {
    connectGoogle(GoogleUniversityKind::drive);
    openSheet(UniversitySource::drive);
    UniversitySourceBrowserView* view = browserView();
    QLineEdit* field = view->googleControls()->searchField();
    // A row takes 42 pixels and the list adds 8 around its viewport: 1 row gives 50, 3 rows 3 * 42
    // + 8 = 134, and 5 rows 218. Eight rows stay at 218 because at most five are shown.
    for (const auto& [rows, height] :
         std::vector<std::pair<int, int>>{{1, 50}, {3, 134}, {5, 218}, {8, 218}}) {
        SCOPED_TRACE(rows);
        site.google(kGoogleHost, kDriveFiles, driveFiles(rows));
        // Types one more letter in each round, so the query differs from the last one ("a", then
        // "aa"). Changed text drops the old rows, and the count below can only come from the new
        // reply.
        QTest::keyClick(field, Qt::Key_A);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(idle());
        ASSERT_EQ(view->resultList()->itemCount(), std::size_t(rows));
        EXPECT_EQ(view->resultList()->height(), height);
        // Exactly the visible rows fit; the rest scroll.
        EXPECT_EQ(view->resultList()->viewport()->height(), std::min(rows, 5) * 42);
    }
}

TEST_F(UniversitySourceBrowserViewTest, GmailAttachmentsShowInTheirOwnBlock) {
    connectGoogle(GoogleUniversityKind::gmail);
    site.google(kGmailHost, "/gmail/v1/users/me/profile",
                std::string(R"({"emailAddress": ")") + kMailbox + R"("})");
    // The search reply names only message ids. Subject, sender and attachments come from the
    // message itself, which is why m1 needs a reply of its own.
    site.google(kGmailHost, kMessages, R"({"messages": [{"id": "m1"}]})");
    site.google(kGmailHost, kMessages + "/m1", gmailMessage(1));
    openSheet(UniversitySource::gmail);
    UniversitySourceBrowserView* view = browserView();
    EXPECT_EQ(view->googleControls()->caption()->text(),
              "Gmail search supports filters such as from: and subject:.");
    QTest::keyClicks(view->googleControls()->searchField(), "lab");
    QTest::keyClick(view->googleControls()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    // The attachments belong to one message, so there is no button for them until a row is
    // selected.
    EXPECT_FALSE(view->loadAttachmentsButton()->isVisible());
    select(*view->resultList(), 0);
    EXPECT_TRUE(view->loadAttachmentsButton()->isVisible());

    // The same row height as in the results, but the limit here is three rows: 3 * 42 + 8 = 134,
    // and a fourth attachment leaves the height at 134.
    for (const auto& [attachments, height] :
         std::vector<std::pair<int, int>>{{1, 50}, {3, 134}, {4, 134}}) {
        SCOPED_TRACE(attachments);
        // The same message answers differently in each round, so the count matches only if the
        // button fetches it again and does not reuse the attachments from before.
        site.google(kGmailHost, kMessages + "/m1", gmailMessage(attachments));
        view->loadAttachmentsButton()->click();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(view->attachmentBlock()->isVisible());
        EXPECT_EQ(view->attachmentList()->itemCount(), std::size_t(attachments));
        EXPECT_EQ(view->attachmentList()->height(), height);
        // A new load starts with no attachment chosen, even though the round before ended with one
        // selected.
        EXPECT_FALSE(view->importAttachmentButton()->isEnabled());
        select(*view->attachmentList(), 0);
        EXPECT_TRUE(view->importAttachmentButton()->isEnabled());
    }

    // A message without attachments: the sentence, with the check, and no block.
    site.google(kGmailHost, kMessages + "/m1", gmailMessage(0));
    view->loadAttachmentsButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view->attachmentBlock()->isVisible());
    EXPECT_EQ(view->noticeText()->text(), "This message has no downloadable file attachments.");
    EXPECT_STREQ(view->noticeSymbol(), "checkmark.circle");
}

TEST_F(UniversitySourceBrowserViewTest, TheNoticeShowsFailuresInOrangeAndSuccessWithACheck) {
    ASSERT_NO_FATAL_FAILURE(listModules());
    UniversitySourceBrowserView* view = browserView();
    // Listing courses and modules went well, and a plain listing leaves no notice.
    EXPECT_FALSE(view->notice()->isVisible());

    // Week 2 answers 403: a failure of the service, in its own words, in orange.
    site.on(kCanvasHost,
            "/api/v1/courses/7/modules/31/items?include%5B%5D=content_details&per_page=50",
            ScriptedReply::respond(403, {}, "{}"));
    // Week 2 comes back without its locked state. A locked module cannot be opened, so the request
    // that answers 403 would not be sent at all.
    site.canvas(kModules, R"([{"id": 30, "name": "Week 1"}, {"id": 31, "name": "Week 2"}])");
    canvas().browseButton()->click();
    ASSERT_TRUE(idle());
    select(*view->resultList(), 1);
    view->primaryButton()->click();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view->notice()->isVisible());
    EXPECT_FALSE(view->noticeText()->text().isEmpty());
    EXPECT_STREQ(view->noticeSymbol(), "exclamationmark.circle");
    EXPECT_EQ(view->noticeText()->palette().color(QPalette::WindowText), warningOrange());
    // Notices can contain remote titles, as the saved page below shows, so markup in them must not
    // be interpreted.
    EXPECT_EQ(view->noticeText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->noticeText()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A saved page: the confirmation, with the check, in the secondary colour.
    site.canvas(kPages, R"([{"page_id": 20, "title": "Intro", "url": "intro"}])");
    // The page is requested by its url value "intro" and not by its page id 20.
    site.canvas("/api/v1/courses/7/pages/intro",
                R"({"page_id": 20, "title": "Intro", "url": "intro", "body": "<p>Hello</p>"})");
    choose(*canvas().kindPicker(), 3);  // Pages
    canvas().browseButton()->click();
    ASSERT_TRUE(idle());
    select(*view->resultList(), 0);
    view->primaryButton()->click();
    ASSERT_TRUE(idle());
    // The confirmation takes the place of the failure still on screen, so text, symbol and colour
    // must all change together.
    EXPECT_EQ(view->noticeText()->text(),
              QString::fromUtf8("Saved Intro in this class’s Materials."));
    EXPECT_STREQ(view->noticeSymbol(), "checkmark.circle");
    EXPECT_EQ(view->noticeText()->palette().color(QPalette::WindowText), WorkspacePalette::muted());
}

TEST_F(UniversitySourceBrowserViewTest, RemoteTitlesAreShownLiterally) {
    connectGoogle(GoogleUniversityKind::drive);
    // The cursor is there so that More Results appears next to a title that contains markup.
    site.google(kGoogleHost, kDriveFiles,
                R"({"nextPageToken": "p2", "files": [{"id": "f1", "name": "<b>x</b> & <i>y</i>",
                    "mimeType": "text/plain"}]})");
    openSheet(UniversitySource::drive);
    UniversitySourceBrowserView* view = browserView();
    QTest::keyClicks(view->googleControls()->searchField(), "x");
    view->googleControls()->searchButton()->click();
    ASSERT_TRUE(idle());
    // A row is not a widget, so its texts are read through the item roles of the list's model.
    const QModelIndex row = view->resultList()->model()->index(0, 0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), "<b>x</b> & <i>y</i>");
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), "<b>x</b> & <i>y</i>");
    EXPECT_EQ(row.data(Qt::AccessibleDescriptionRole).toString(), "text/plain");
    // Title and detail are joined by a line break and escaped as one text.
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              escapedToolTip("<b>x</b> & <i>y</i>\ntext/plain"));
    EXPECT_TRUE(view->moreResultsButton()->isVisible());

    // Each row is one element for a screen reader: named by the title, described by the
    // detail.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->resultList());
    // Fatal, because Qt returns null when it has no accessible interface for an object, and the
    // next line dereferences it.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* cell = list->child(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "<b>x</b> & <i>y</i>");
    EXPECT_EQ(cell->text(QAccessible::Description), "text/plain");
    testing::saveScreen(*sheet, "university-browser-markup-title");
}

// The results are an item view: the keyboard on a result stays there, on the same row, while
// the next page comes in below it, and the choice stays the same.
TEST_F(UniversitySourceBrowserViewTest, TheKeyboardOnAResultStaysWhileTheNextPageComes) {
    // The first page has three files and a cursor, so there is a middle row to stand on and a
    // further page to ask for.
    connectGoogle(GoogleUniversityKind::drive);
    site.google(kGoogleHost, kDriveFiles,
                R"({"nextPageToken": "p2", "files": [)"
                R"({"id": "f1", "name": "File 1", "mimeType": "application/pdf"},)"
                R"({"id": "f2", "name": "File 2", "mimeType": "application/pdf"},)"
                R"({"id": "f3", "name": "File 3", "mimeType": "application/pdf"}]})");
    openSheet(UniversitySource::drive);
    UniversitySourceBrowserView* view = browserView();
    QTest::keyClicks(view->googleControls()->searchField(), "lab");
    QTest::keyClick(view->googleControls()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    // A widget has the keyboard focus only while its window is active, so the sheet is activated
    // before the list is given the focus.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    SourceItemList* results = view->resultList();
    EXPECT_EQ(results->accessibleName(), "Results");
    results->setFocus(Qt::TabFocusReason);
    // Row 1 is f2, with neighbours on both sides, so a jump to the first or last row would show
    // up.
    select(*results, 1);
    ASSERT_EQ(browser().selectedID(), "f2");

    // Recording starts after the focus is in place, so any entry is an unwanted move. Looking only
    // at the end would miss a focus that left and came back.
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    // Counts changes of the current row for the same reason: a list rebuilt and then put back on
    // f2 would look right at the end but count here.
    int currentChanges = 0;
    QObject::connect(results->selectionModel(), &QItemSelectionModel::currentChanged,
                     [&] { ++currentChanges; });
    site.google(kGoogleHost, kDriveFiles,
                R"({"files": [{"id": "f4", "name": "File 4", "mimeType": "application/pdf"}]})");
    view->moreResultsButton()->click();
    ASSERT_TRUE(idle());
    settle();
    // qApp outlives this test and the slot refers to a local vector, so the connection must be cut
    // before the vector goes out of scope.
    QObject::disconnect(watch);
    EXPECT_EQ(results->itemCount(), 4u);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    EXPECT_TRUE(results->hasFocus());
    EXPECT_EQ(results->idAt(results->currentIndex().row()), "f2");
    EXPECT_EQ(currentChanges, 0);
    EXPECT_EQ(browser().selectedID(), "f2");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(results);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->childCount(), 4) << "the list tells how many results it holds";
}

TEST_F(UniversitySourceBrowserViewTest, AnEmptyPageWithACursorWaitsForMoreResults) {
    connectGoogle(GoogleUniversityKind::drive);
    // No rows, but a cursor: the search is not over, so the browser has to offer the next page
    // without a list to put the button under.
    site.google(kGoogleHost, kDriveFiles, R"({"nextPageToken": "p2", "files": []})");
    openSheet(UniversitySource::drive);
    UniversitySourceBrowserView* view = browserView();
    QTest::keyClicks(view->googleControls()->searchField(), "lab");
    QTest::keyClick(view->googleControls()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view->resultList()->isVisible());
    EXPECT_FALSE(view->actionsRow()->isVisible());
    ASSERT_TRUE(view->noResultsRow()->isVisible());
    EXPECT_NE(view->noResultsRow()->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(view->noResultsRow()->findChild<QLabel*>()->text(), "No matching materials.");
    // The row has a More Results button of its own, because the usual one sits with actions that
    // are hidden while there are no results.
    QPushButton* more = view->noResultsRow()->findChild<QPushButton*>();
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), "More Results");

    // The next page is asked for only when the student presses it.
    site.google(kGoogleHost, kDriveFiles, driveFiles(2));
    more->click();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view->noResultsRow()->isVisible());
    EXPECT_EQ(view->resultList()->itemCount(), 2u);
    // driveFiles() gives no cursor, so after this page there is nothing more to offer.
    EXPECT_FALSE(view->moreResultsButton()->isVisible());
}

TEST_F(UniversitySourceBrowserViewTest, ASwitchToDarkRecoloursTheButtonsAndTheNotice) {
    connectGoogle(GoogleUniversityKind::drive);
    site.google(kGoogleHost, kDriveFiles,
                R"({"nextPageToken": "p2", "files": [{"id": "f1", "name": "Lab 1",
                    "mimeType": "application/pdf"}]})");
    openSheet(UniversitySource::drive);
    UniversitySourceBrowserView* view = browserView();
    QTest::keyClicks(view->googleControls()->searchField(), "lab");
    QTest::keyClick(view->googleControls()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    // The next page fails: the notice shows, the first page stays.
    site.on(kGoogleHost, kDriveFiles, ScriptedReply::respond(500, {}, "{}"));
    view->moreResultsButton()->click();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view->notice()->isVisible());
    ASSERT_TRUE(view->resultList()->isVisible());
    // Both functions answer for the current look, so the light colours have to be kept before the
    // switch to have something to compare with.
    const QColor lightOrange = warningOrange();
    const QColor lightAccent = WorkspacePalette::accent();

    const testing::ScopedLook darkened(true);
    settle();
    // Guards the check after it: if both looks had the same orange, that check would pass without
    // any recolouring.
    ASSERT_NE(warningOrange(), lightOrange);
    EXPECT_EQ(view->noticeText()->palette().color(QPalette::WindowText), warningOrange());
    // The style sheet holds the accent as a fixed colour name, which does not follow a palette
    // change. It must be written again, and the light colour must be gone from it.
    EXPECT_TRUE(view->primaryButton()->styleSheet().contains(WorkspacePalette::accent().name()));
    EXPECT_FALSE(view->primaryButton()->styleSheet().contains(lightAccent.name()));
}

TEST_F(UniversitySourceBrowserViewTest, SearchesOnlyForTextThatIsNotBlank) {
    connectGoogle(GoogleUniversityKind::calendar);
    site.google(kGoogleHost, "/calendar/v3/calendars/primary/events",
                R"({"items": [{"id": "e1", "summary": "Midterm"}]})");
    openSheet(UniversitySource::calendar);
    GoogleSearchControls& controls = *browserView()->googleControls();
    EXPECT_EQ(controls.searchField()->placeholderText(), "Search calendar events");
    EXPECT_EQ(controls.searchField()->accessibleName(), "Search calendar events");
    EXPECT_EQ(controls.caption()->text(),
              "Searches your primary Google Calendar. Events are "
              "imported as dated class context.");
    EXPECT_FALSE(controls.searchButton()->isEnabled());

    QTest::keyClicks(controls.searchField(), "   ");
    EXPECT_FALSE(controls.searchButton()->isEnabled());
    // Return in the field does not go through the disabled button, so the search itself has to
    // refuse blank text as well.
    QTest::keyClick(controls.searchField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(browser().busy());
    EXPECT_FALSE(browser().loadedItems());

    // Typed after the three blanks, which stay in the field. One visible character is enough to
    // allow the search.
    QTest::keyClicks(controls.searchField(), "mid");
    EXPECT_TRUE(controls.searchButton()->isEnabled());
    QTest::keyClick(controls.searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(browserView()->resultList()->itemCount(), 1u);

    // One more character empties the list at once.
    QTest::keyClick(controls.searchField(), Qt::Key_X);
    settle();
    EXPECT_FALSE(browserView()->resultList()->isVisible());
    // The query is kept as typed: three blanks, "mid" and the "x" just added. Blank text is
    // refused, but surrounding blanks are not cut off.
    EXPECT_EQ(browser().query(), "   midx");
}

TEST_F(UniversitySourceBrowserViewTest, TheProgressRowCancelsAndLeavingTheScreenCancelsToo) {
    site.canvas(kCourses, R"([{"id": 7, "name": "Biology"}])");
    connectCanvas();
    openSheet(UniversitySource::canvas);
    UniversitySourceBrowserView* view = browserView();

    // With the replies held back, the request stays open for as long as the test looks at the
    // progress row.
    site.hold();
    canvas().coursesButton()->click();
    // Waits for the request to reach the server, so the cancel below meets a request under way and
    // not one still to be sent.
    ASSERT_TRUE(site.waitUntilHeld());
    settle();
    ASSERT_TRUE(view->progressRow()->isVisible());
    EXPECT_EQ(view->progressRow()->findChild<QLabel*>(QStringLiteral("progressText"))->text(),
              QString::fromUtf8("Loading Canvas courses…"));
    // Neither the connection nor the courses can be changed under a running request. Both buttons
    // are locked until it ends.
    EXPECT_FALSE(view->connectionButton()->isEnabled());
    EXPECT_FALSE(canvas().coursesButton()->isEnabled());
    view->progressRow()->findChild<QPushButton*>(QStringLiteral("cancelRequest"))->click();
    settle();
    EXPECT_FALSE(view->progressRow()->isVisible());
    EXPECT_TRUE(view->connectionButton()->isEnabled());
    // The reply is let go only after the cancel. The 200 ms of event handling give a late answer
    // time to arrive, and it must bring neither courses nor a notice.
    site.release();
    QTest::qWait(200);
    EXPECT_FALSE(canvas().coursePicker()->isVisible());
    EXPECT_FALSE(view->notice()->isVisible());

    // Closing the sheet while a request waits: it ends with nothing shown.
    site.hold();
    canvas().coursesButton()->click();
    ASSERT_TRUE(site.waitUntilHeld());
    // The address stays good through the checks below, because hide() does not close the sheet and
    // WA_DeleteOnClose therefore does not delete it.
    UniversitySourceBrowser* running = &browser();
    ASSERT_TRUE(running->busy());
    sheet->hide();
    // Read without handling events in between, so the request must be cancelled within hide()
    // itself.
    EXPECT_FALSE(running->busy());
    site.release();
    QTest::qWait(200);
    EXPECT_TRUE(running->courses().empty());
    EXPECT_FALSE(running->message().has_value());
}

TEST_F(UniversitySourceBrowserViewTest, AnAssignmentImportOpensTheReviewFromTheFactory) {
    ASSERT_NO_FATAL_FAILURE(listModules());
    // The import asks for the item again and then for assignment 100, the content the item points
    // to. Both replies are needed for it to finish.
    site.canvas("/api/v1/courses/7/modules/30/items/2?include%5B%5D=content_details",
                R"({"id": 2, "module_id": 30, "title": "Essay", "type": "Assignment",
                    "content_id": 100})");
    site.canvas("/api/v1/courses/7/assignments/100",
                R"({"id": 100, "course_id": 7, "name": "Essay",
                    "due_at": "2026-10-01T07:59:59Z"})");
    UniversitySourceBrowserView* view = browserView();
    std::vector<CourseworkImportReview> reviews;
    QPointer<QDialog> made;
    // Set before the import, so the review opens a dialog the test made and can watch. The factory
    // refers to locals of this test and must not be called after it ends.
    view->setReviewFactory(
        [&](WorkspaceModel& given, const CourseworkImportReview& review, QWidget* parent) {
            EXPECT_EQ(&given, model.get());
            reviews.push_back(review);
            // The dialog gets the parent it is handed, which then owns it. The QPointer only
            // watches it.
            made = new QDialog(parent);
            return made.data();
        });

    select(*view->resultList(), 0);
    view->primaryButton()->click();
    ASSERT_TRUE(idle());
    // Row 0 inside the module is the heading, so Essay is row 1.
    select(*view->resultList(), 1);
    view->primaryButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(view->noticeText()->text(),
              QString::fromUtf8("Saved Essay in this class’s Materials."));
    // One import must lead to exactly one review. Fatal, because the next line reads the first
    // entry.
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].proposed.classID, kClassID);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->reviewSheet(), made.data());

    // Turning the review down must also clear it in the browser and delete the dialog, or the
    // finished review would stay behind as open.
    made->reject();
    settle();
    EXPECT_TRUE(made.isNull());
    EXPECT_FALSE(browser().courseworkReview().has_value());
}

TEST_F(UniversitySourceBrowserViewTest, EverySourceGetsAFreshBrowserWithAnEmptySearch) {
    connectGoogle(GoogleUniversityKind::drive);
    site.google(kGoogleHost, kDriveFiles, driveFiles(2));
    openSheet(UniversitySource::drive);
    // The old browser is watched through a QPointer because the switch of source is expected to
    // destroy it.
    QPointer<UniversitySourceBrowserView> drive = browserView();
    QTest::keyClicks(drive->googleControls()->searchField(), "lab");
    QTest::keyClick(drive->googleControls()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_EQ(drive->resultList()->itemCount(), 2u);

    sheet->servicePicker()->segment(UniversitySource::gmail)->click();
    settle();
    EXPECT_TRUE(drive.isNull());
    EXPECT_EQ(browser().source(), UniversitySource::gmail);
    EXPECT_EQ(browserView()->googleControls()->searchField()->placeholderText(),
              "Search Gmail messages");

    sheet->servicePicker()->segment(UniversitySource::drive)->click();
    settle();
    UniversitySourceBrowserView* again = browserView();
    // Text, rows and the loaded state all belonged to the destroyed browser, so coming back to
    // Drive starts from nothing.
    EXPECT_EQ(again->googleControls()->searchField()->text(), "");
    EXPECT_EQ(again->googleControls()->searchField()->placeholderText(), "Search Drive files");
    EXPECT_FALSE(again->resultList()->isVisible());
    EXPECT_FALSE(again->browser().loadedItems());
    // The sign-in lives in the library's credentials and not in the browser, so it is the one
    // thing that survives the switch.
    EXPECT_EQ(again->connectionLabel()->text(), "Sign-in saved");
}

}  // namespace university_source_browser_view_test
}  // namespace velto
