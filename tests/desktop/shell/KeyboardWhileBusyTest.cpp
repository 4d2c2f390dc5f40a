// A control that its own action disables while it runs (a feed import, a backup or a restore, a
// sign-in, a request to Canvas, a registrar lookup) or for good (Next on the last page): the
// keyboard on it goes straight to its nearest neighbour on the page the student is on (the next
// control as they show, else the one before), never off the page, with nothing heard on the way;
// and once the action is over it comes back to the control, if it was left where it went, but
// for a backup or a restore, which end with their notice: the keyboard stays where it went.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/RegistrarImportView.h"
#include "Velto_Desktop/university/SourceBrowserControls.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "Velto_Desktop/university/UniversitySourceBrowserView.h"
#include "services/feed/FeedImporter.h"
#include "services/library/MaterialService.h"
#include "tests/desktop/shell/UniversityBrowserTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RegistrarServer.h"

namespace velto {
namespace keyboard_while_busy_test {

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);

void settle() {
    for (int turn = 0; turn < 10; ++turn) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// How a control is heard: its accessible name, else its text.
std::string nameOf(const QWidget* control) {
    if (!control) return "(nothing)";
    if (!control->accessibleName().isEmpty()) return control->accessibleName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text().toStdString();
    return control->metaObject()->className();
}

template <class Widget>
Widget* shownNamed(const QWidget& within, const QString& name) {
    for (Widget* each : within.findChildren<Widget*>())
        if (each->isVisible() && nameOf(each) == name.toStdString()) return each;
    return nullptr;
}

// What a case keeps alive while it runs, let go of in the reverse order it was made (a window
// before its model, the model before its library).
class Keep {
  public:
    ~Keep() {
        while (!owned_.empty()) owned_.pop_back();
    }
    template <class T, class... Arguments>
    T& make(Arguments&&... arguments) {
        auto made = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        owned_.push_back(made);
        return *made;
    }

  private:
    std::vector<std::shared_ptr<void>> owned_;
};

// A control with the keyboard whose action is about to run.
struct Scene {
    QWidget* window = nullptr;  // to bring to the front
    QWidget* control = nullptr;
    std::function<void()> act;     // the action starts, and disables the control
    std::function<void()> finish;  // it ends; none when the control stays disabled
};

// A model on a library with one class, with what `change` adds; a university environment whose
// keyring is in memory and whose requests go nowhere, unless one is given.
WorkspaceModel& startModel(Keep& keep, const std::function<void(testing::TemporaryLibrary&)>& fill,
                           std::shared_ptr<UniversityEnvironment> environment = nullptr) {
    auto& library = keep.make<testing::TemporaryLibrary>();
    library.update([](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "CS 101"));
    });
    if (fill) fill(library);
    auto& host = keep.make<testing::FakeHost>();
    auto& model = keep.make<WorkspaceModel>(host, library.launch());
    if (!environment) {
        environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = std::make_shared<testing::FakeSecretStore>();
        UniversityHTTPTestRoute nowhere;
        nowhere.connectTo.push_back("::127.0.0.1:1");
        environment->http.testRoute = nowhere;
        environment->openURL = [](const std::string&, std::function<void()>) { return true; };
    }
    model.setUniversityEnvironment(environment);
    model.init();
    return model;
}

// The workspace window on the class's page, its `section` shown.
ClassContextView& showClassPage(Keep& keep, WorkspaceModel& model, CourseSection section) {
    auto& window = keep.make<WorkspaceWindow>(model);
    window.resize(WorkspaceWindow::kDefaultSize);
    window.show();
    model.setSelection(WorkspaceRoute::classDetail(kClassID));
    auto& page = *qobject_cast<ClassContextView*>(
        qobject_cast<WorkspaceView*>(window.centralWidget())->page());
    page.picker().select(section);
    settle();
    return page;
}

// A lecture of the feed in the library, in the class or not.
void addLecture(testing::TemporaryLibrary& library, bool inTheClass) {
    testing::FeedFixture feed;
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    feed.write(library.folder() / "Feed");
    FeedImporter(library.repository()).importGeneration(library.folder() / "Feed");
    if (inTheClass)
        library.update([](ContextState& state) { state.recordings.at(0).classID = kClassID; });
}

Scene feedImport(Keep& keep, bool withALecture) {
    WorkspaceModel& model = startModel(
        keep, [&](testing::TemporaryLibrary& library) { addLecture(library, withALecture); });
    ClassContextView& page = showClassPage(keep, model, CourseSection::lectures);
    auto* lectures = qobject_cast<LectureLibraryView*>(page.tabPage());
    return {page.window(), lectures->importButton(),
            [&model] {
                model.feed().setProgress(
                    FeedImportProgress{FeedImportProgress::Step::storing, 1'000, 2'000});
            },
            [&model] { model.feed().setProgress(std::nullopt); }};
}

Scene transfer(Keep& keep, LibraryTransfer kind) {
    WorkspaceModel& model = startModel(keep, nullptr);
    auto& settings = keep.make<DesktopSettingsView>(model);
    settings.show();
    settle();
    const char* name = kind == LibraryTransfer::backup ? "backUpLibrary" : "restoreBackup";
    return {&settings, settings.findChild<QPushButton*>(QString::fromLatin1(name)),
            [&model, kind] { model.transfers().setTransfer(kind); },
            [&model] { model.transfers().setTransfer(std::nullopt); }};
}

Scene googleSignIn(Keep& keep) {
    WorkspaceModel& model = startModel(keep, nullptr);
    const std::filesystem::path folder = model.rootURL().parent_path();
    testing::storeBrowserGoogleClient(
        UniversityCredentials::forLibrary(model.rootURL(), model.universityEnvironment()), folder);
    auto& window = keep.make<QWidget>();
    window.resize(900, 640);
    window.show();
    auto* panel = new UniversityConnectionManager(
        model, UniversitySource::drive, [] {}, &window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
    settle();
    QPushButton* signIn = shownNamed<QPushButton>(*panel, QStringLiteral("Sign In with Google…"));
    // Space on "Cancel Request", which has the keyboard meanwhile, ends it.
    return {panel, signIn, [signIn] { signIn->click(); },
            [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }};
}

Scene canvasCourses(Keep& keep) {
    auto& site = keep.make<testing::UniversityBrowserSite>();
    site.canvas("/api/v1/courses?enrollment_type=student&enrollment_state=active&per_page=50",
                R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"}])");
    auto secrets = std::make_shared<testing::FakeSecretStore>();
    WorkspaceModel& model = startModel(keep, nullptr, site.environment(secrets));
    UniversityCredentials::forLibrary(model.rootURL(), model.universityEnvironment())
        .saveCanvasToken("canvas-token-123");
    auto& window = keep.make<QWidget>();
    window.resize(900, 700);
    window.show();
    // The sheet of the class shown, as the Materials tab opens it.
    model.setSelection(WorkspaceRoute::classDetail(kClassID));
    model.setPresentedEditor(
        WorkspaceEditor(WorkspaceEditor::UniversityServices{kClassID, UniversitySource::canvas}));
    auto* sheet = new UniversityServicesView(model, kClassID, UniversitySource::canvas, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    settle();
    auto* browser = qobject_cast<UniversitySourceBrowserView*>(sheet->content());
    QPushButton* courses = browser->canvasControls()->coursesButton();
    return {sheet, courses,
            [&site, courses] {
                site.hold();
                courses->click();
                const bool held = site.waitUntilHeld();
                ASSERT_TRUE(held);
            },
            [&site, browser] {
                site.release();
                ASSERT_TRUE(testing::pumpUntil([browser] { return !browser->browser().busy(); },
                                               std::chrono::seconds(10)));
            }};
}

Scene registrarLookup(Keep& keep) {
    auto& registrar = keep.make<testing::RegistrarServer>();
    WorkspaceModel& model = startModel(keep, nullptr, registrar.environment());
    auto& view = keep.make<RegistrarImportView>(model, kClassID);
    view.resize(620, 480);
    view.show();
    settle();
    QPushButton* find = view.findButton();
    return {&view, find,
            [&registrar, find] {
                registrar.hold();
                find->click();
            },
            [&registrar, &view] {
                registrar.release();
                ASSERT_TRUE(testing::pumpUntil([&view] { return view.resultPanel()->isVisible(); },
                                               std::chrono::seconds(30)));
            }};
}

// Next on the page before the last: the last one has no Next.
Scene lastSearchPage(Keep& keep) {
    WorkspaceModel& model = startModel(keep, [](testing::TemporaryLibrary& library) {
        // 45 passages of 4,096 bytes, each holding the word once: two pages of results.
        std::string block(4'096, ' ');
        block.replace(2'000, 14, "entropy rises.");
        std::string text;
        for (int passage = 0; passage < 45; ++passage) text += block;
        const std::filesystem::path file = library.folder() / "Week 10.txt";
        testing::writeFile(file, text);
        MaterialService(library.repository())
            .importMaterial(file, kClassID, Text("Week 10"), "document");
    });
    ClassContextView& page = showClassPage(keep, model, CourseSection::search);
    auto* search = qobject_cast<ClassSearchView*>(page.tabPage());
    search->searchField()->setText(QStringLiteral("entropy"));
    search->searchButton()->click();
    settle();
    return {page.window(), search->nextButton(),
            [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }, nullptr};
}

TEST(KeyboardWhileBusyTest, TheKeyboardWaitsOnTheNeighbourAndComesBack) {
    const struct {
        const char* action;
        std::string neighbour;
        std::function<Scene(Keep&)> open;
        std::string screen = {};  // the window's picture while the action runs
        bool comesBack = true;    // once the action is over
    } cases[] = {
        {"a feed import on an empty Lectures tab", "Unassigned",
         [](Keep& keep) { return feedImport(keep, false); }, "keyboard-while-a-feed-imports"},
        {"a feed import beside the class's lectures", "Lectures",
         [](Keep& keep) { return feedImport(keep, true); }},
        {"a backup from the settings",
         "Show Library in the file manager",
         [](Keep& keep) { return transfer(keep, LibraryTransfer::backup); },
         {},
         false},
        // A restore takes the whole window but "Close".
        {"a restore from the settings",
         "Close",
         [](Keep& keep) { return transfer(keep, LibraryTransfer::restore); },
         {},
         false},
        {"a Google sign-in", "Cancel Request", googleSignIn},
        {"a request for the Canvas courses", "Cancel Request", canvasCourses,
         "keyboard-while-canvas-answers"},
        {"a registrar lookup", "Open Quorvane", registrarLookup},
        {"Next to the last page of results", "Previous", lastSearchPage},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.action);
        Keep keep;
        const Scene scene = each.open(keep);
        ASSERT_NE(scene.control, nullptr);
        scene.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
        settle();
        // Reached by the Tab key, as the student does: its window shows focus marks.
        scene.control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(scene.control, Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(scene.control->hasFocus());

        std::vector<std::string> moves;
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QApplication::focusChanged,
                             [&](QWidget*, QWidget* now) { moves.push_back(nameOf(now)); });
        scene.act();
        settle();
        EXPECT_FALSE(scene.control->isEnabled());
        EXPECT_EQ(moves, std::vector<std::string>{each.neighbour})
            << "straight to the neighbour, with nothing heard on the way";
        if (!each.screen.empty()) {
            EXPECT_FALSE(testing::saveScreen(*scene.window, each.screen).empty());
        }
        if (scene.finish) {
            moves.clear();
            scene.finish();
            settle();
            EXPECT_TRUE(scene.control->isEnabled());
            if (each.comesBack) {
                EXPECT_EQ(moves, std::vector<std::string>{nameOf(scene.control)}) << "and back";
                EXPECT_TRUE(scene.control->hasFocus());
            } else {
                EXPECT_EQ(moves, std::vector<std::string>{}) << "and stays";
                EXPECT_EQ(nameOf(QApplication::focusWidget()), each.neighbour);
            }
        }
        QObject::disconnect(watch);
    }
}

}  // namespace keyboard_while_busy_test
}  // namespace velto
