// The Connections page in the workspace window: the account rows before and after the first
// read, a keyring that is locked and then unlocked while the app is away, the rows after the
// panel closes, the class menu and where choosing a class leads, and pictures in the light and
// dark looks. The keyring is an in-memory one.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/ConnectionsOverviewView.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace connections_overview_view_test {

using Op = testing::FakeSecretStore::Operation;

// Fixed ids let the tests compare routes and editors by value. Terms take 1 and 2 and classes 11
// to 14, so a term's id cannot be mistaken for a class's.
const Uuid kFall = fixtures::uuid(1);
const Uuid kSpring = fixtures::uuid(2);
const Uuid kBiology = fixtures::uuid(11);
const Uuid kReading = fixtures::uuid(12);
const Uuid kStatistics = fixtures::uuid(13);
const Uuid kHistory = fixtures::uuid(14);
const std::string kClientJSON =
    R"({"installed":{"client_id":"42-first.apps.googleusercontent.com","client_secret":"GOCSPX-first"}})";

// One account row as the student reads it.
struct Row {
    std::string status;
    std::string button;
    bool enabled = false;
    // Compares all three fields, so a row with the right words but a disabled button still fails.
    bool operator==(const Row&) const = default;
};

// Arrange the library and the environment first, then call openWindow(), which hands both to a new
// model. Until then `model` and `window` are null, so view(), page() and store() cannot be used.
// The keyring can be changed at any time through `secrets`, but the page shows such a change after
// its next read.
class ConnectionsOverviewViewTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so both pointers are set. Environment and test
    // share one store: what a test puts in `items` or `failing` is what the page meets. A test
    // that replaces `environment` has to pass `secrets` on to the new one.
    ConnectionsOverviewViewTest() { environment->secrets = secrets; }

    // Classes in a current term, an archived term and without a term.
    void addClasses() {
        library.update([](ContextState& state) {
            AcademicTerm fall = fixtures::term(kFall, "Fall 2026");
            // The ampersand is there for the class menu: Qt takes a single "&" in an action's text
            // as a shortcut mark, so the menu has to double it.
            AcademicTerm spring = fixtures::term(kSpring, "Spring & Summer 2026");
            // History is the one class in this term, so hiding archived classes takes away exactly
            // one section with one entry.
            spring.archived = true;
            state.terms = {fall, spring};
            ClassEnrollment biology = fixtures::enrollment(kBiology, kFall, "BIO 110");
            biology.title = "Cell Biology";
            ClassEnrollment statistics = fixtures::enrollment(kStatistics, kFall, "Stats");
            // Differs from "Stats" in case alone; the menu is expected to show "STATS" once and
            // not "Stats · STATS".
            statistics.title = "STATS";
            statistics.section = "";
            ClassEnrollment history = fixtures::enrollment(kHistory, kSpring, "HIST 201");
            history.title = "Modern Europe";
            history.section = "";
            ClassEnrollment reading = fixtures::enrollment(kReading, std::nullopt, "");
            // The markup must come out as typed. With no term, no short name and no section, the
            // title is all this entry has to show.
            reading.title = "Reading <b>group</b>";
            reading.section = "";
            // Biology has to stay first: the keyboard test renames it through `classes.at(0)`.
            state.classes = {biology, statistics, history, reading};
        });
    }
    void openWindow() {
        model = library.startModel(host);
        // Set before the window exists, so the page it builds already finds the in-memory keyring.
        model->setUniversityEnvironment(environment);
        window = std::make_unique<WorkspaceWindow>(*model);
        window->resize(1260, 820);
        window->show();
        window->activateWindow();
        // A failed ASSERT leaves this helper alone, not the test that called it, and the route
        // below is then never chosen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        model->setSelection(WorkspaceRoute::universityConnections());
    }
    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window->centralWidget()); }
    // Null when the window shows another kind of page. Ask again after a change that may replace
    // the page instead of keeping the old pointer.
    ConnectionsOverviewView* page() const {
        return qobject_cast<ConnectionsOverviewView*>(view().page());
    }
    // A row's object name is the account's display name, such as "Gmail". The label and the button
    // are looked up inside that row because the rows share the names "status" and "manage"; a
    // search from the page could return another account's.
    Row row(const ConnectionsOverviewView& shown, UniversitySource account) const {
        QWidget* line = shown.findChild<QWidget*>(QString::fromUtf8(displayName(account).data()));
        auto* button = line->findChild<QPushButton*>("manage");
        return {line->findChild<QLabel*>("status")->text().toStdString(),
                button->text().toStdString(), button->isEnabled()};
    }
    // Keeps the order of kAccounts, so callers can index the result: 0 is Canvas, as the keyring
    // test shows by storing a Canvas token and watching that row.
    std::vector<Row> rows(const ConnectionsOverviewView& shown) const {
        std::vector<Row> all;
        for (UniversitySource account : ConnectionsOverview::kAccounts)
            all.push_back(row(shown, account));
        return all;
    }
    // Takes the current `environment`, which must be the one the model was given, or the test
    // would prepare a different store from the one the page reads.
    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(model->rootURL(), environment);
    }

    testing::TemporaryLibrary library;
    testing::FakeHost host;
    std::shared_ptr<testing::FakeSecretStore> secrets =
        std::make_shared<testing::FakeSecretStore>();
    std::shared_ptr<UniversityEnvironment> environment = std::make_shared<UniversityEnvironment>();
    // Declared before `window` because members are destroyed in reverse: the window goes first,
    // while the model it refers to is still alive.
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<WorkspaceWindow> window;
};

TEST_F(ConnectionsOverviewViewTest, RowsReadTheStatusOnceShown) {
    model = library.startModel(host);
    model->setUniversityEnvironment(environment);
    // Built directly and left hidden, which the window helper cannot do, so the rows can be seen
    // before their first read.
    ConnectionsOverviewView unshown(*model);
    const Row reading{"Reading status…", "Set Up…", false};
    // The comparison covers the length too: there must be exactly four accounts, each with the
    // same placeholder.
    EXPECT_EQ(rows(unshown), std::vector<Row>(4, reading));
    EXPECT_EQ(secrets->calls[Op::exists], 0) << "nothing is read before the page shows";
    auto* canvasButton = unshown.findChild<QWidget*>("Zantic Canvas")->findChild<QPushButton*>();
    EXPECT_EQ(canvasButton->accessibleName(), "Manage Zantic Canvas connection");

    unshown.resize(900, 600);
    unshown.show();
    // The results are there when show() returns; no event loop runs in between. On an empty
    // keyring the first account can be connected right away, while the other three need setup
    // first. The sign-in test shows Gmail moving from "Setup required" to "Not connected" once a
    // client is configured.
    EXPECT_EQ(rows(unshown), (std::vector<Row>{{"Not connected", "Set Up…", true},
                                               {"Setup required", "Set Up…", true},
                                               {"Setup required", "Set Up…", true},
                                               {"Setup required", "Set Up…", true}}));
    // Reading the status must not write anything to the keyring.
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(ConnectionsOverviewViewTest, AnUnlockedKeyringShowsWhenTheAppBecomesActive) {
    openWindow();
    // The page has already read a working keyring when it opened, so the failure shows only after
    // the refresh click below.
    secrets->failing = {Op::exists, Op::read};
    page()->findChild<QPushButton*>("refreshStatus")->click();
    const Row locked{"Keychain unavailable", "Set Up…", true};
    // A keyring that cannot be read must not pass for a missing sign-in, and the buttons stay
    // usable.
    EXPECT_EQ(rows(*page()), std::vector<Row>(4, locked));

    // The student unlocks the keyring in another program and comes back: no click needed.
    secrets->failing.clear();
    // Written straight into the fake store, past UniversityCredentials, so nothing tells the page
    // about it. The key must be built from the same service and account names that the page looks
    // up.
    secrets->items[testing::FakeSecretStore::key(
        store().service(), UniversityCredentials::kCanvasAccount)] = {"earlier run",
                                                                      "stored-token"};
    // The signal is sent by hand in place of a real switch between programs. Going inactive must
    // not cause a read: the token is already there, yet the row still says locked.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(rows(*page())[0], locked);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // Becoming active reads every account again, not just the changed one: Canvas finds its token
    // and the second row drops the error for its true status.
    EXPECT_EQ(rows(*page())[0], (Row{"Sign-in saved", "Manage…", true}));
    EXPECT_EQ(rows(*page())[1], (Row{"Setup required", "Set Up…", true}));
}

TEST_F(ConnectionsOverviewViewTest, ASignInInThePanelShowsInItsRow) {
    testing::UniversitySite site;  // Google's sign-in and token endpoint, on loopback
    // Must come before openWindow(), which passes this pointer to the model. The site gets the
    // same `secrets`, so the test can still remove the grant from the store later.
    environment = site.environment(secrets);
    openWindow();
    // Beside the library, not inside it, so the file does not become part of its contents.
    const std::filesystem::path file = library.root().parent_path() / "client.json";
    // The unnamed stream is closed at the end of this statement, so the JSON is complete on disk
    // before configureGoogle() gets the path.
    std::ofstream(file, std::ios::trunc) << kClientJSON;
    store().configureGoogle(file);
    ConnectionsOverviewView* shown = page();
    // The client was configured behind the page's back, so the rows need a fresh read.
    shown->findChild<QPushButton*>("refreshStatus")->click();
    ASSERT_EQ(row(*shown, UniversitySource::gmail), (Row{"Not connected", "Set Up…", true}));

    shown->findChild<QWidget*>("Gmail")->findChild<QPushButton*>("manage")->click();
    ASSERT_EQ(shown->managing(), UniversitySource::gmail);
    UniversityConnectionManager* panel = shown->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->state().service(), UniversitySource::gmail);

    // The sign-in goes on after this call returns, so events are pumped until the panel stops
    // working. Feedback that is still empty then means it ended without a message.
    panel->state().signInWithGoogle();
    ASSERT_TRUE(testing::pumpUntil([&] { return !panel->state().working(); }));
    ASSERT_EQ(panel->state().feedback(), std::nullopt);
    EXPECT_EQ(row(*shown, UniversitySource::gmail), (Row{"Sign-in saved", "Manage…", true}))
        << "the panel's change reaches the page at once";

    // Closing the panel reads the rows again: a grant that went meanwhile shows as gone.
    secrets->items.erase(testing::FakeSecretStore::key(store().service(), "Gmail"));
    // Escape closes a QDialog. The client is still configured and just the grant is gone, so the
    // row falls back to "Not connected" and not to "Setup required".
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(shown->managing(), std::nullopt);
    EXPECT_EQ(row(*shown, UniversitySource::gmail), (Row{"Not connected", "Set Up…", true}));
}

TEST_F(ConnectionsOverviewViewTest, ThePanelGoesWithItsPage) {
    openWindow();
    // QPointers turn null when their object is destroyed, which lets the checks below ask about
    // the page and the panel after the route change.
    QPointer<ConnectionsOverviewView> shown = page();
    shown->manage(UniversitySource::canvas);
    QPointer<UniversityConnectionManager> panel = shown->panel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClicks(panel->tokenField(), "typed-secret");
    // A plain pointer that does not notice the panel's end, so it is read here and not after the
    // page has gone.
    ConnectionManager* state = &panel->state();
    EXPECT_EQ(state->token(), "typed-secret");

    // Another page is chosen from outside the window (a link, another launch).
    QSignalSpy finished(panel.data(), &QDialog::finished);
    model->setSelection(WorkspaceRoute::welcome());
    // Objects given to deleteLater() wait for the event loop. This carries out the waiting
    // deletions now, so the page's end can be checked on the next line.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(finished.size(), 1);
    // Hidden or already destroyed are both fine; what may not happen is a panel left on the screen
    // without its page.
    EXPECT_TRUE(panel.isNull() || !panel->isVisible());
}

TEST_F(ConnectionsOverviewViewTest, TheClassMenuListsVisibleClassesByTerm) {
    addClasses();
    openWindow();
    model->setShowArchived(true);
    // Clears out widgets replaced by the change, so the search below cannot return a button that
    // is waiting for deletion.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* open = page()->findChild<QPushButton*>("openForClass");
    ASSERT_NE(open, nullptr);
    QStringList entries;
    // Term headings are separators with text. The brackets keep them apart from classes in the
    // flat list that is compared.
    for (const QAction* action : open->menu()->actions())
        entries << (action->isSeparator() ? "[" + action->text() + "]" : action->text());
    // Entries join short name, title and section with " · " and leave out empty parts: "BIO 110",
    // "Cell Biology" and "001" give the first. The archived term says so in its heading, and
    // classes without a term come last.
    EXPECT_EQ(entries,
              (QStringList{"[Fall 2026]", "BIO 110 · Cell Biology · 001", "STATS",
                           "[Spring && Summer 2026 · Archived]", "HIST 201 · Modern Europe",
                           "[No term]", "Reading <b>group</b>"}));

    // Hiding archived classes takes their section away.
    model->setShowArchived(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open = page()->findChild<QPushButton*>("openForClass");
    for (const QAction* action : open->menu()->actions())
        EXPECT_FALSE(action->text().contains("Archived")) << action->text().toStdString();
}

TEST_F(ConnectionsOverviewViewTest, ChoosingAClassOpensItsPageWithCampusResources) {
    addClasses();
    openWindow();
    QMenu* menu = page()->findChild<QPushButton*>("openForClass")->menu();
    // If no entry matches, nothing is triggered and the selection check below fails.
    for (QAction* action : menu->actions())
        if (action->text() == "BIO 110 · Cell Biology · 001") action->trigger();
    EXPECT_EQ(model->selection(), WorkspaceRoute::classDetail(kBiology));
    // The editor opens on campus resources for the chosen class, not on one of its accounts.
    EXPECT_EQ(model->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                            kBiology, UniversitySource::campus}));
    EXPECT_EQ(view().page()->objectName(), "classDetail");
    // Selection and page change at once, but the sheet appears through the event loop, so it has
    // to be waited for.
    EXPECT_TRUE(testing::pumpUntil([&] { return view().presenter().editorSheet() != nullptr; }));
}

TEST_F(ConnectionsOverviewViewTest, WithoutClassesThePageOffersANewClass) {
    openWindow();
    auto* open = page()->findChild<QPushButton*>("openForClass");
    // The page may leave the button out or merely hide it; the test accepts either.
    EXPECT_TRUE(open == nullptr || !open->isVisible());
    auto* newClass = page()->findChild<QPushButton*>("newClass");
    ASSERT_NE(newClass, nullptr);
    EXPECT_TRUE(newClass->isVisible());
    newClass->click();
    EXPECT_EQ(model->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
}

// The class resources follow the classes in place: a class renamed by another writer renames
// its entry and leaves the keyboard on "Open for Class…"; when no class is left to show,
// "New Class…" takes its place and the keyboard with it, and nothing else has it on the way.
TEST_F(ConnectionsOverviewViewTest, TheClassResourcesKeepTheKeyboardAsTheClassesChange) {
    addClasses();
    openWindow();
    // Qt gives keyboard focus to widgets of the active window alone; without this wait hasFocus()
    // could be false for a reason unrelated to the page.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* open = page()->findChild<QPushButton*>("openForClass");
    ASSERT_NE(open, nullptr);
    open->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(open->hasFocus());
    // Records each stop of the focus, not just the last. A brief loss would show up as "nothing"
    // even if the focus came back before the checks.
    std::vector<QString> moves;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) {
            moves.push_back(to ? to->objectName() : QStringLiteral("nothing"));
        });
    // Writes through the library as another writer would, waits for the model to take it in, then
    // lets the page handle its events and pending deletions, so the checks see the settled state.
    const auto change = [&](const std::function<void(ContextState&)>& write) {
        library.update(write);
        testing::refreshAndWait(*model);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    change([](ContextState& state) { state.classes.at(0).title = "Cell Biology II"; });
    // An empty list proves the button kept the focus throughout, rather than losing it to a
    // rebuild and getting it back.
    EXPECT_EQ(moves, std::vector<QString>{});
    EXPECT_TRUE(open->hasFocus());
    QStringList entries;
    for (const QAction* action : open->menu()->actions()) entries << action->text();
    EXPECT_TRUE(entries.contains("BIO 110 · Cell Biology II · 001"))
        << entries.join(", ").toStdString();

    change([](ContextState& state) { state.classes.clear(); });
    // The lambda refers to the local `moves`, so it must be cut off before the test ends and
    // closing the window moves the focus again.
    QObject::disconnect(watch);
    // Exactly one move, straight to the new button; a detour would add an entry before it.
    EXPECT_EQ(moves, std::vector<QString>{"newClass"});
    // Uses the pointer from the start of the test, so the page must hide this button and keep it,
    // not delete it.
    EXPECT_FALSE(open->isVisible());
}

// ---- Pictures ----

class ConnectionsOverviewScreensTest : public ConnectionsOverviewViewTest,
                                       public ::testing::WithParamInterface<testing::ScreenLook> {};

TEST_P(ConnectionsOverviewScreensTest, ThePageRendersInTheLook) {
    const testing::ScreenLook look = GetParam();
    // Set before the window is built and declared as a local, so it lasts until the test body ends
    // and covers both pictures.
    const testing::ScopedLook desktop(look.dark);
    addClasses();
    openWindow();
    window->resize(look.size);
    const std::filesystem::path file = library.root().parent_path() / "client.json";
    std::ofstream(file, std::ios::trunc) << kClientJSON;
    store().configureGoogle(file);
    secrets->items[testing::FakeSecretStore::key(
        store().service(), UniversityCredentials::kCanvasAccount)] = {"earlier run",
                                                                      "stored-token"};
    // Client and token were stored after the page's first read, so it has to read again before the
    // picture.
    page()->findChild<QPushButton*>("refreshStatus")->click();
    // Gives the window time to paint the new rows before it is saved.
    QTest::qWait(30);
    EXPECT_FALSE(
        testing::saveScreen(*window, std::string("connections-page-") + look.name).empty());

    // The same window is pictured again with both keyring reads failing, which shows the locked
    // rows in this look.
    secrets->failing = {Op::exists, Op::read};
    page()->findChild<QPushButton*>("refreshStatus")->click();
    QTest::qWait(30);
    EXPECT_FALSE(
        testing::saveScreen(*window, std::string("connections-page-locked-") + look.name).empty());
}

INSTANTIATE_TEST_SUITE_P(Looks, ConnectionsOverviewScreensTest,
                         ::testing::ValuesIn(testing::screenLooks()), testing::screenLookTestName);

}  // namespace connections_overview_view_test
}  // namespace velto
