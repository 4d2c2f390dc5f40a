// The connection panel as a sheet: its header and content for each status, the Canvas token
// field's rules, how it closes (Done, Escape, another library) and that the typed token goes
// with it, and pictures of each source's statuses in the light and dark looks. The keyring is
// an in-memory one; the panel's requests are tested against the real keyring elsewhere.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "platform/JsonWriter.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace university_connection_manager_test {

// Opens the connection panel as a window-modal dialog over a plain window, with a fake host,
// secrets held in memory and a model over a temporary library. A case arranges what the secret
// store holds, opens a new panel, and checks its visible texts, its state object or the stored
// items. Within one test the store carries over from case to case, so the order of a table's rows
// is part of the arrangement. A second fixture swaps in a site that answers requests and saves a
// picture of each status, once per look.
const std::string kClientJSON =
    R"({"installed":{"client_id":"42-first.apps.googleusercontent.com","client_secret":"GOCSPX-first"}})";
// Has to equal the client_id in kClientJSON: storeGrant puts it into the grant, which ties the
// grant to the client that storeClient configures.
const std::string kClientID = "42-first.apps.googleusercontent.com";

// The texts of the visible labels and buttons of a widget, top to bottom as they were added.
QStringList shownTexts(const QWidget& widget) {
    QStringList texts;
    // findChildren goes depth first in child order, so the result follows the widget tree and not
    // positions on screen.
    for (const QWidget* child : widget.findChildren<QWidget*>()) {
        // isVisibleTo leaves out parts hidden inside the widget, yet doesn't need the widget
        // itself to be on screen.
        if (!child->isVisibleTo(&widget)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            // Labels without text, such as ones that show only a picture, would otherwise put
            // empty entries in the list.
            if (!label->text().isEmpty()) texts << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            // Check boxes are QAbstractButtons too, which is how "Also create folders for new
            // classes" gets into the expected texts.
            texts << button->text();
        }
    }
    return texts;
}

// Finds the first visible push button whose text matches exactly, including a closing "…". A
// hidden button counts as absent and gives null, so a test that clicks the result directly relies
// on the button being shown.
QPushButton* button(const QWidget& widget, const QString& title) {
    for (QPushButton* each : widget.findChildren<QPushButton*>())
        if (each->isVisibleTo(&widget) && each->text() == title) return each;
    return nullptr;
}

class UniversityConnectionManagerTest : public ::testing::Test {
  protected:
    // The environment gets its secrets, route and URL opener, and is handed to the model, before
    // init(), so anything init() starts already uses the fakes.
    UniversityConnectionManagerTest() {
        environment->secrets = secrets;
        // Requests never leave the machine: every connection is refused at once.
        UniversityHTTPTestRoute nowhere;
        nowhere.connectTo.push_back("::127.0.0.1:1");
        environment->http.testRoute = nowhere;
        // Claims the browser was opened but opens nothing, and drops the callback it is given. A
        // Google sign-in therefore stays waiting until it is cancelled.
        environment->openURL = [](const std::string&, std::function<void()>) { return true; };
        model = std::make_unique<WorkspaceModel>(host, library.launch());
        model->setUniversityEnvironment(environment);
        model->init();
        window.resize(900, 640);
        window.show();
    }

    // Looked up anew on each call, so it follows the model's current root and the environment that
    // the pictures' fixture swaps in.
    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(model->rootURL(), environment);
    }
    // Writes straight into the fake's items, past the credentials class, so a test can plant any
    // value. An item already under that account is replaced.
    void storeItem(std::string_view account, const std::string& data) {
        secrets->items[testing::FakeSecretStore::key(store().service(), account)] = {"test", data};
    }
    // Takes the real path through a file, kept beside the library root and not inside it. The
    // unnamed stream is destroyed at the end of its statement, which flushes and closes the file
    // before configureGoogle reads it.
    void storeClient() {
        const std::filesystem::path file = library.root().parent_path() / "client.json";
        std::ofstream(file, std::ios::trunc) << kClientJSON;
        store().configureGoogle(file);
    }
    // Stores the grant only, not the client it belongs to, so storeClient has to have run earlier
    // in the same test. The scope is the service's read-only one, and `folders` adds the one for
    // creating Drive folders.
    void storeGrant(GoogleUniversityKind kind, bool folders) {
        GoogleDesktopGrant grant;
        grant.accessToken = Text("ya29.test");
        grant.refreshToken = Text("1//test");
        // An hour ahead, so the access token counts as current for the whole test.
        grant.expiresAt = Instant{Instant::now().secondsSinceReferenceDate + 3600};
        std::set<Text> scopes{Text(UniversityCredentials::readOnlyScope(kind))};
        if (folders) scopes.insert(Text(UniversityCredentials::kDriveFileScope));
        grant.scopes = scopes;
        storeItem(UniversityCredentials::accountName(kind),
                  encodeJson(StoredGrant{Text(kClientID), grant}));
    }
    // A panel opened over the window as the Connections page opens it.
    UniversityConnectionManager* openPanel(UniversitySource source) {
        auto* panel = new UniversityConnectionManager(
            *model, source, [this] { ++ownerRefreshes; }, &window);
        // Closing the panel also schedules its deletion. The returned pointer stays usable after
        // close() only until deferred deletes are handled.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->open();
        // Widgets added to a shown sheet appear once the event loop runs.
        QApplication::processEvents();
        return panel;
    }

    // Members are destroyed in reverse order: the window goes first and takes any panel still open
    // with it, while the model, host and library that the panel refers to still exist.
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    std::shared_ptr<testing::FakeSecretStore> secrets =
        std::make_shared<testing::FakeSecretStore>();
    std::shared_ptr<UniversityEnvironment> environment = std::make_shared<UniversityEnvironment>();
    std::unique_ptr<WorkspaceModel> model;
    QWidget window;
    // Counts the calls of the callback given to each panel, which is how a panel tells its owner
    // to refresh.
    int ownerRefreshes = 0;
};

TEST_F(UniversityConnectionManagerTest, TheHeaderAndContentFollowTheStatus) {
    // `arrange` runs before the panel opens, since the status under test must already be in the
    // store by then. `texts` is the full list in order, so an extra or missing label fails as
    // well.
    struct Case {
        UniversitySource source;
        std::function<void()> arrange;
        QStringList texts;
    };
    // The rows build on each other: the second stores the client, and the third adds a grant that
    // needs it. The row that makes the store fail comes last because nothing clears the failure
    // afterwards.
    const std::vector<Case> cases = {
        {UniversitySource::drive,
         [] {},
         {"Google Drive", "Setup required", "Done",
          "Enable the Google APIs you use and download an OAuth client JSON for a Desktop app. "
          "Drive, Gmail and Calendar share this setup.",
          "Open Google Cloud Credentials", "Choose Google Client JSON…"}},
        {UniversitySource::drive,
         [this] { storeClient(); },
         {"Google Drive", "Not connected", "Done",
          "Sign in to read class materials from Google Drive.",
          "Also create folders for new classes", "Sign In with Google…",
          "Drive, Gmail and Calendar share this OAuth client. Choosing a different client ID "
          "requires signing in again for each service.",
          "Change Google Client…"}},
        {UniversitySource::drive,
         [this] { storeGrant(GoogleUniversityKind::drive, false); },
         {"Google Drive", "Sign-in saved", "Done",
          "Check whether Google Drive accepts the saved sign-in.", "Check Connection", "Disconnect",
          "Velto can link existing Drive folders. Allow folder creation to add a folder when a "
          "new class needs one.",
          "Enable Folder Creation…",
          "Drive, Gmail and Calendar share this OAuth client. Choosing a different client ID "
          "requires signing in again for each service.",
          "Change Google Client…"}},
        {UniversitySource::campus,
         [] {},
         {"Gradescope & Zantic", "Manual import", "Done",
          "Open University Services in a class to import a campus resource."}},
        {UniversitySource::gmail,
         [this] { secrets->failing = {testing::FakeSecretStore::Operation::exists}; },
         {"Gmail", "Keychain unavailable", "Done",
          "Unlock your system keyring to manage this connection.", "Try Again"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(shownTexts(window).join(" | ").toStdString());
        test.arrange();
        UniversityConnectionManager* panel = openPanel(test.source);
        EXPECT_EQ(shownTexts(*panel), test.texts);
        EXPECT_EQ(panel->width(), UniversityConnectionManager::kWidth);
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        panel->close();
    }
}

TEST_F(UniversityConnectionManagerTest, TheTokenFieldIsSecretAndReturnDoesNothing) {
    UniversityConnectionManager* panel = openPanel(UniversitySource::canvas);
    QLineEdit* field = panel->tokenField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    EXPECT_EQ(field->placeholderText(), "Canvas access token");
    button(*panel, "Open Canvas Account Settings")->click();
    // Exactly one call, recorded by the fake host, so the click opens no real browser.
    ASSERT_EQ(host.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host.callsTo("openURL")[0].arguments.at(0),
              "https://canvas.zantic.edu/profile/settings");
    QPushButton* connect = button(*panel, "Connect to Canvas");
    ASSERT_NE(connect, nullptr);
    EXPECT_FALSE(connect->isEnabled());

    QTest::keyClicks(field, "  \t ");
    EXPECT_FALSE(connect->isEnabled()) << "blanks are no token";
    // Removes the blanks, so that the state's token can be compared with exactly what is typed
    // next.
    field->clear();
    QTest::keyClicks(field, "secret-token");
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_EQ(panel->state().token(), "secret-token");

    // Return in a QDialog can press a default button. Here it must trigger neither Connect nor
    // Done, and typing alone must have stored nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(panel->state().working(), std::nullopt) << "Return checks nothing";
    EXPECT_TRUE(panel->isVisible()) << "and closes nothing";
    EXPECT_TRUE(secrets->items.empty());

    // A refused check keeps the token for correcting, and shows why in orange, as plain text.
    connect->click();
    // Checked before the event loop turns again: the progress row and the disabled content have to
    // come with the click itself, not with the answer.
    EXPECT_EQ(panel->findChild<QWidget*>("progressRow")->isVisibleTo(panel), true);
    EXPECT_FALSE(panel->findChild<QWidget*>("connectionContent")->isEnabled());
    // The refusing route ends the check with an error, so this wait needs no server.
    ASSERT_TRUE(testing::pumpUntil([&] { return !panel->state().working(); }));
    auto* feedback = panel->findChild<QLabel*>("feedbackText");
    ASSERT_TRUE(panel->findChild<QWidget*>("feedbackRow")->isVisibleTo(panel));
    // Only the opening sentence is compared; what follows it is left open.
    EXPECT_TRUE(feedback->text().startsWith("Could not reach the service."))
        << feedback->text().toStdString();
    EXPECT_EQ(feedback->textFormat(), Qt::PlainText);
    EXPECT_TRUE(feedback->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Heard as it comes: a notification named by the sentence (see AnnouncedLabel).
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(feedback);
    EXPECT_EQ(heard->role(), QAccessible::Notification);
    EXPECT_EQ(heard->text(QAccessible::Name), feedback->text());
    EXPECT_EQ(field->text(), "secret-token");
    // A check that fails still notifies the owner, and does so once.
    EXPECT_EQ(ownerRefreshes, 1);
    panel->close();
}

TEST_F(UniversityConnectionManagerTest, HoweverThePanelClosesTheTypedTokenIsGone) {
    // `how` names the row in failure messages; `close` gets the open panel and has to finish it
    // before returning, as the checks follow at once.
    struct Case {
        const char* how;
        std::function<void(UniversityConnectionManager&)> close;
    };
    const std::vector<Case> cases = {
        {"Escape",
         [](UniversityConnectionManager& panel) {
             QTest::keyClick(panel.tokenField(), Qt::Key_Escape);
         }},
        {"Done", [](UniversityConnectionManager& panel) { button(panel, "Done")->click(); }},
        {"another library",
         [this](UniversityConnectionManager&) {
             // The panel isn't touched here. Changing the model's root alone must close it, since
             // its credentials belong to the library it was opened for.
             model->setRootURL(library.root().parent_path() / "Other");
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.how);
        UniversityConnectionManager* panel = openPanel(UniversitySource::canvas);
        // Expecting exactly one signal catches a panel that stays open and also one that finishes
        // twice.
        QSignalSpy finished(panel, &QDialog::finished);
        QPointer<QLineEdit> field = panel->tokenField();
        QTest::keyClicks(field, "typed-secret");
        // This object goes away with the panel. Reading it after the close works because deletion
        // is only scheduled at that point and is carried out further down.
        ConnectionManager& state = panel->state();
        test.close(*panel);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(state.token(), "");
        EXPECT_EQ(field->text(), "");
        // Runs the scheduled deletion now, after the last use of `state` and `field`, so each row
        // starts without the previous panel.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Undoes the row that moved to another library, so that no row depends on its place in the
        // table.
        model->setRootURL(library.root());
    }
    EXPECT_TRUE(secrets->items.empty()) << "a typed token is never stored unchecked";
}

TEST_F(UniversityConnectionManagerTest, ClosingDuringASignInCancelsItAndReopeningStartsAfresh) {
    // Without a client the panel would ask for Google setup and offer no sign-in button.
    storeClient();
    UniversityConnectionManager* panel = openPanel(UniversitySource::drive);
    auto* toggle = panel->findChild<QCheckBox*>("requestFolderCreation");
    ASSERT_NE(toggle, nullptr);
    // Moved off its default, so that the reopened panel can show that the choice wasn't carried
    // over.
    toggle->setChecked(false);
    button(*panel, "Sign In with Google…")->click();
    EXPECT_EQ(panel->state().working(), "Waiting for Google sign-in…");
    // Cancelling by hand ends the work at once and leaves no feedback row: it isn't reported as an
    // error.
    button(*panel, "Cancel Request")->click();
    EXPECT_EQ(panel->state().working(), std::nullopt);
    EXPECT_FALSE(panel->findChild<QWidget*>("progressRow")->isVisibleTo(panel));
    EXPECT_FALSE(panel->findChild<QWidget*>("feedbackRow")->isVisibleTo(panel));

    // This sign-in is still waiting when the panel closes, so closing has to do the cancelling.
    button(*panel, "Sign In with Google…")->click();
    panel->close();
    UniversityConnectionManager* again = openPanel(UniversitySource::drive);
    EXPECT_TRUE(again->findChild<QCheckBox*>("requestFolderCreation")->isChecked());
    EXPECT_EQ(again->state().working(), std::nullopt);
    // Covers both sign-ins, the one cancelled by button and the one cancelled by closing.
    EXPECT_EQ(ownerRefreshes, 0) << "a cancelled sign-in changes nothing";
    again->close();
}

// ---- Pictures ----

// The pictures' requests reach a fake Canvas and Google on a loopback server.
class UniversityConnectionScreensTest : public UniversityConnectionManagerTest,
                                        public ::testing::WithParamInterface<testing::ScreenLook> {
  protected:
    // The base constructor has already given the model the refusing environment, so the model gets
    // this one in its place. The member is reassigned too, because store() looks credentials up by
    // it, and the same `secrets` object is passed on so that planted items remain visible.
    UniversityConnectionScreensTest() {
        environment = site.environment(secrets);
        model->setUniversityEnvironment(environment);
        site.on(testing::kCanvasSiteHost, "/api/v1/courses",
                [](const testing::RecordedRequest& request) {
                    // Any token but this one is turned away with 401, which is what makes the
                    // replaced token "revoked" fail its check.
                    if (request.header("Authorization") != "Bearer accepted-token")
                        return testing::jsonReply(
                            401, R"({"errors":[{"message":"Invalid access token."}]})");
                    return testing::jsonReply(200, "[]");
                });
    }

    testing::UniversitySite site;
};

TEST_P(UniversityConnectionScreensTest, EachSourceInEachStatusRendersInTheLook) {
    const testing::ScreenLook look = GetParam();
    // Holds the look until the test ends, and is set before the first panel is built.
    const testing::ScopedLook desktop(look.dark);
    // `arrange` runs before the panel opens and `act` after it, for statuses reached only by using
    // the panel. `act` is empty by default, and the loop skips it then.
    struct Shot {
        const char* name;
        UniversitySource source;
        std::function<void()> arrange;
        std::function<void(UniversityConnectionManager&)> act = {};
    };
    using Op = testing::FakeSecretStore::Operation;
    // Rows share one store and run in order. The check-failed row needs the Canvas account filled
    // by earlier rows, and the client stored for "drive-not-connected" serves the Google rows
    // after it. Moving a row can change which status its picture shows.
    const std::vector<Shot> shots = {
        {"canvas-not-connected", UniversitySource::canvas, [] {}},
        {"canvas-saved", UniversitySource::canvas,
         [this] { storeItem(UniversityCredentials::kCanvasAccount, "stored-token"); }},
        {"canvas-verified", UniversitySource::canvas, [] {},
         [](UniversityConnectionManager& panel) {
             // Set on the state directly, since the picture needs the outcome of a check and not
             // the typing.
             panel.state().setToken("accepted-token");
             panel.state().connectCanvas();
             testing::pumpUntil([&] { return !panel.state().working(); });
         }},
        {"canvas-check-failed", UniversitySource::canvas, [this] { site.probes.close(); },
         [this](UniversityConnectionManager& panel) {
             // Canvas no longer accepts the stored token.
             secrets->items[testing::FakeSecretStore::key(
                 store().service(), UniversityCredentials::kCanvasAccount)] = {"test", "revoked"};
             // The gate was closed before the panel opened, and opens only once the token has been
             // replaced, so the check that follows can finish against the new value.
             site.probes.open();
             panel.state().checkConnection();
             testing::pumpUntil([&] { return !panel.state().working(); });
         }},
        {"canvas-unavailable", UniversitySource::canvas,
         [this] {
             // Both operations keep failing after this row; the next one clears the set before its
             // panel opens.
             secrets->failing = {Op::exists, Op::read};
         }},
        {"drive-setup-required", UniversitySource::drive, [this] { secrets->failing.clear(); }},
        {"drive-not-connected", UniversitySource::drive, [this] { storeClient(); }},
        {"drive-waiting", UniversitySource::drive, [this] { site.consent.close(); },
         [](UniversityConnectionManager& panel) { panel.state().signInWithGoogle(); }},
        {"drive-saved", UniversitySource::drive,
         [this] { storeGrant(GoogleUniversityKind::drive, false); }},
        {"drive-folders-enabled", UniversitySource::drive,
         [this] { storeGrant(GoogleUniversityKind::drive, true); }},
        {"gmail-not-connected", UniversitySource::gmail, [] {}},
        {"gmail-saved", UniversitySource::gmail,
         [this] { storeGrant(GoogleUniversityKind::gmail, false); }},
        {"calendar-invalid-client", UniversitySource::calendar,
         [this] {
             const std::filesystem::path file = library.root().parent_path() / "web.json";
             // The top-level key is "web" where kClientJSON has "installed", so the file isn't a
             // desktop client and choosing it gives the invalid-client status.
             std::ofstream(file, std::ios::trunc) << R"({"web":{"client_id":"x"}})";
             // Queued before the panel opens, so the fake host has an answer ready when
             // chooseClient() asks for a file.
             host.fileChoices.push_back(std::vector<std::filesystem::path>{file});
         },
         [](UniversityConnectionManager& panel) { panel.state().chooseClient(); }},
        {"campus-manual", UniversitySource::campus, [] {}},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        shot.arrange();
        UniversityConnectionManager* panel = openPanel(shot.source);
        if (shot.act) shot.act(*panel);
        QApplication::processEvents();
        // A second pass handles what the first one posted, such as a repaint after a layout
        // change, before the picture is taken.
        QApplication::processEvents();
        // Shot and look both go into the name, so the run for one look doesn't overwrite the
        // other's pictures.
        const std::filesystem::path saved = testing::saveScreen(
            *panel, std::string("connection-panel-") + shot.name + "-" + look.name);
        EXPECT_FALSE(saved.empty());
        // Also ends a sign-in left waiting by "drive-waiting", so it doesn't run on into the next
        // row.
        panel->close();
    }
}

// Runs the whole table once for each of the first two looks. Indexing isn't bounds-checked, so
// screenLooks() must hold at least two.
INSTANTIATE_TEST_SUITE_P(Looks, UniversityConnectionScreensTest,
                         ::testing::ValuesIn(std::vector<testing::ScreenLook>{
                             testing::screenLooks()[0], testing::screenLooks()[1]}),
                         testing::screenLookTestName);

}  // namespace university_connection_manager_test
}  // namespace velto
