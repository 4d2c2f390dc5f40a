// The connection panel's state against the test keyring and the fake university site: what it
// offers for each status, the Canvas token's check, Google sign-in and its cancellation, the
// client file, Drive's folder creation restarting the class folder work, and how the panel
// ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/ConnectionManager.h"
#include "Velto_Desktop/university/model/ConnectionsOverview.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "tests/desktop/keyring/DriveFolderTesting.h"
#include "tests/desktop/keyring/KeyringUnlock.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/QtEventLoop.h"

namespace velto {
namespace connection_manager_test {

using Part = ConnectionManager::Part;
using Parts = std::vector<ConnectionManager::Part>;
using Status = UniversityConnectionStatus;

constexpr const char* kCanvasCourses = "/api/v1/courses";
// 800,000,000 seconds are a little over 25 years; counted from the start of 2001 they fall in
// 2026, the year that the text of a checked connection is searched for below.
const Instant kChecked{800'000'000};

// Builds a workspace model on a fake host, with the test keyring and the fake site behind it, and
// opens connection panels on that model. A test drives a panel as the user would, lets the event
// loop run until the panel's operation has ended, and then compares the panel, the store and
// ownerRefreshes. The panels stay owned by the fixture until teardown, also after a test has
// closed them.
class ConnectionManagerTest : public testing::KeyringLibrary {
  protected:
    // The members below are initialized before this body runs, so the host and the fake Drive are
    // ready when the model starts.
    ConnectionManagerTest() { startModel(); }
    ~ConnectionManagerTest() override {
        // The gates open first, so that no request stays held at the fake site while the panels
        // and the model are taken down.
        site.consent.open();
        site.probes.open();
        drive->openAll();
        // The panels were built on the model and go before it.
        panels.clear();
        model.reset();
    }

    void startModel() {
        LaunchEnvironment launch = testing::testLaunch(
            {std::string(kProfileRootOption), library().string()}, {}, folder.path() / "home");
        launch.temporaryFolder = folder.path();
        model = std::make_unique<WorkspaceModel>(host, std::move(launch));
        // The test environment and the source of the Drive root are set before init(), so that the
        // model does not start its work with others.
        model->setUniversityEnvironment(environment);
        // The member is read when the model asks, not now, so a test can set publishedRoot after
        // the model has started.
        model->driveFolders().setPublishedDriveRootSource(
            [this] { return std::optional(publishedRoot); });
        model->init();
    }

    // A panel as it is shown: read once. Its owner's re-reads are counted.
    ConnectionManager& panel(UniversitySource source) {
        // The vector holds pointers, so a reference returned earlier stays valid when a further
        // panel makes the vector grow.
        panels.push_back(
            std::make_unique<ConnectionManager>(*model, source, [this] { ++ownerRefreshes; }));
        panels.back()->refresh();
        return *panels.back();
    }
    // Waits until the panel's operation has ended.
    bool settle(ConnectionManager& shown) {
        // The operation's end is delivered through the event loop, which has to be pumped here; a
        // plain sleep would not let it arrive. The result is false if the panel still works after
        // 20 seconds.
        return testing::pumpUntil([&] { return !shown.working(); }, std::chrono::seconds(20));
    }

    // Canvas accepts exactly `accepted` as bearer token.
    void canvasAccepts(const std::string& accepted) {
        site.on(testing::kCanvasSiteHost, kCanvasCourses,
                [accepted](const testing::RecordedRequest& request) {
                    // Compared with its scheme and in full, so a token sent with blanks around it
                    // gets the 401.
                    if (request.header("Authorization") != "Bearer " + accepted)
                        return testing::jsonReply(
                            401, R"({"errors":[{"message":"Invalid access token."}]})");
                    return testing::jsonReply(200, "[]");
                });
    }
    // Items an earlier run of the app stored, written past this run's store.
    void storeItem(std::string_view account, const std::string& data) {
        // A failed ASSERT leaves this helper only; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(secrets->add(store().service(), account, "earlier run", data),
                  SecretStatus::success);
    }
    // A grant that is still valid for an hour by the real clock, not by the test's own `clock`.
    // Without an argument its scopes stay unset; with kDriveFile it is one that allows folder
    // creation.
    GoogleDesktopGrant grant(std::optional<std::string> scope = std::nullopt) {
        GoogleDesktopGrant made;
        made.accessToken = Text("ya29.earlier");
        made.refreshToken = Text("1//earlier");
        made.expiresAt = Instant{Instant::now().secondsSinceReferenceDate + 3600};
        if (scope) made.scopes = std::set<Text>{Text(*scope)};
        return made;
    }
    std::filesystem::path clientFile(const std::string& json) {
        std::filesystem::path file = folder.path() / "chosen-client.json";
        // The same file is overwritten on each call, so a path returned earlier leads to the
        // newest content. The temporary stream closes at the end of this statement, which puts the
        // content on disk before the path is used.
        std::ofstream(file, std::ios::trunc) << json;
        return file;
    }

    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    std::shared_ptr<testing::FakeDrive> drive = testing::FakeDrive::serve(site);
    // The Drive root that the model is told of; empty until a test sets it.
    std::optional<std::string> publishedRoot;
    std::vector<std::unique_ptr<ConnectionManager>> panels;
    // Counts how often a panel told its owner to read the statuses again. Opening a panel does not
    // count; the tests rely on that when they expect exact numbers.
    int ownerRefreshes = 0;
};

TEST_F(ConnectionManagerTest, AFreshLibraryOffersWhatEachSourceNeeds) {
    struct Case {
        UniversitySource source;
        std::string label;
        Parts parts;
    };
    const std::vector<Case> cases = {
        {UniversitySource::canvas, "Not connected", {Part::canvasToken}},
        {UniversitySource::drive, "Setup required", {Part::clientSetup}},
        {UniversitySource::gmail, "Setup required", {Part::clientSetup}},
        {UniversitySource::calendar, "Setup required", {Part::clientSetup}},
        {UniversitySource::campus, "Manual import", {Part::manualImport}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(displayName(test.source)));
        // Panels are added in the order of the cases, so panels[0] below is Canvas.
        ConnectionManager& shown = panel(test.source);
        EXPECT_EQ(shown.status().label(), test.label);
        EXPECT_EQ(shown.content(), test.parts);
        EXPECT_FALSE(shown.working());
        EXPECT_FALSE(shown.feedback());
        EXPECT_TRUE(shown.requestFolderCreation());
    }
    EXPECT_EQ(panels[0]->text(Part::canvasToken),
              "Create a personal access token in your Zantic Canvas account settings.");
    EXPECT_EQ(ConnectionManager::canvasSettingsURL(), "https://canvas.zantic.edu/profile/settings");
    EXPECT_EQ(ConnectionManager::googleCredentialsURL(),
              "https://console.cloud.google.com/apis/credentials");
    // Also covers the reads: finding out five statuses may not leave anything behind in the
    // keyring.
    EXPECT_EQ(secrets->writes, 0) << "showing a panel writes nothing";

    // The page reads the same statuses, and nothing before its first refresh.
    ConnectionsOverview overview(*model);
    EXPECT_TRUE(overview.statuses().empty());
    EXPECT_EQ(overview.statusText(UniversitySource::gmail), "Reading status…");
    EXPECT_FALSE(overview.buttonEnabled(UniversitySource::gmail));
    overview.refresh();
    EXPECT_EQ(overview.statusText(UniversitySource::canvas), "Not connected");
    EXPECT_EQ(overview.statusText(UniversitySource::calendar), "Setup required");
    EXPECT_EQ(overview.buttonTitle(UniversitySource::calendar), "Set Up…");
    EXPECT_TRUE(overview.buttonEnabled(UniversitySource::calendar));
}

TEST_F(ConnectionManagerTest, CredentialsOfAnEarlierRunReadAsSavedUntilChecked) {
    // Must be the client that chooseClient() sets up: grants count only under the chosen client's
    // ID, as the calendar grant below shows.
    const std::string clientID = "42-first.apps.googleusercontent.com";
    // Written straight into the keyring, so the store has no check on record for these items and
    // can say no more than "saved".
    storeItem(UniversityCredentials::kCanvasAccount, "earlier-canvas-token");
    chooseClient();
    // Of the three grants this one names the scope for files, and Drive is the source that shows
    // folder creation as enabled.
    storeGrant(GoogleUniversityKind::drive, clientID, grant(testing::kDriveFile));
    storeGrant(GoogleUniversityKind::gmail, clientID, grant());
    // A calendar grant of another client counts as no grant.
    storeGrant(GoogleUniversityKind::calendar, "77-second.apps.googleusercontent.com", grant());

    struct Case {
        UniversitySource source;
        std::string label;
        Parts parts;
    };
    const std::vector<Case> cases = {
        {UniversitySource::canvas, "Sign-in saved", {Part::connected}},
        {UniversitySource::drive,
         "Sign-in saved",
         {Part::connected, Part::folderCreationEnabled, Part::clientChange}},
        {UniversitySource::gmail, "Sign-in saved", {Part::connected, Part::clientChange}},
        {UniversitySource::calendar, "Not connected", {Part::googleSignIn, Part::clientChange}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(displayName(test.source)));
        ConnectionManager& shown = panel(test.source);
        EXPECT_EQ(shown.status().label(), test.label);
        EXPECT_EQ(shown.content(), test.parts);
    }
    EXPECT_EQ(panels[2]->text(Part::connected), "Check whether Gmail accepts the saved sign-in.");
    EXPECT_EQ(panels[3]->text(Part::googleSignIn),
              "Sign in to give Velto read-only access to Google Calendar.");

    // A check's outcome replaces "saved"; a successful one shows when it ran.
    clock = kChecked;
    site.json(testing::kGmailAPIHost, "/gmail/v1/users/me/profile", R"({"historyId":"4711"})");
    ConnectionManager& gmail = *panels[2];
    gmail.checkConnection();
    // The progress text is there as soon as the call returns, before any event was processed.
    EXPECT_EQ(gmail.working(), "Checking connection…");
    ASSERT_TRUE(settle(gmail));
    EXPECT_EQ(gmail.feedback(), std::nullopt);
    EXPECT_EQ(gmail.status(), Status::verified(kChecked));
    EXPECT_TRUE(gmail.text(Part::connected).starts_with("Last checked "));
    EXPECT_NE(gmail.text(Part::connected).find("2026"), std::string::npos)
        << gmail.text(Part::connected);
    // The check told the owner once at its end; opening the four panels told it nothing.
    EXPECT_EQ(ownerRefreshes, 1);
}

TEST_F(ConnectionManagerTest, ALockedKeyringShowsOnlyHowToRecover) {
    // The token, the client and the sign-in are stored before the keyring is locked, so "Keychain
    // unavailable" stands for credentials that do exist and not for an empty store.
    store().saveCanvasToken("tok-locked");
    chooseClient();
    signIn(GoogleUniversityKind::drive, true);
    testing::LockedLoginKeyring locked;

    for (UniversitySource source : kAllUniversitySources) {
        SCOPED_TRACE(std::string(displayName(source)));
        ConnectionManager& shown = panel(source);
        if (source == UniversitySource::campus) {
            EXPECT_EQ(shown.status(), Status::manual()) << "asks nothing of the keyring";
            continue;
        }
        EXPECT_EQ(shown.status().label(), "Keychain unavailable");
        EXPECT_EQ(shown.content(), Parts{Part::unlock});
        EXPECT_EQ(shown.text(Part::unlock),
                  "Unlock your system keyring to manage this connection.");
        EXPECT_FALSE(shown.feedback()) << "the reason is not shown";
        // Trying again while the keyring is still locked changes nothing in the panel, but still
        // tells the owner. The campus panel has left the loop by then, which makes four calls for
        // five sources.
        shown.tryAgain();
        EXPECT_EQ(shown.status().label(), "Keychain unavailable");
    }
    EXPECT_EQ(ownerRefreshes, 4) << "Try Again tells the owner to read again";

    ConnectionsOverview overview(*model);
    overview.refresh();
    for (UniversitySource account : ConnectionsOverview::kAccounts) {
        EXPECT_EQ(overview.statusText(account), "Keychain unavailable");
        EXPECT_EQ(overview.statusSymbol(account), "exclamationmark.circle");
        EXPECT_EQ(overview.buttonTitle(account), "Set Up…");
        EXPECT_TRUE(overview.buttonEnabled(account));
    }
}

TEST_F(ConnectionManagerTest, ThePageReadsTheAccountsAgainOnceTheKeyringIsUnlocked) {
    store().saveCanvasToken("tok-kept");
    chooseClient();
    signIn(GoogleUniversityKind::gmail);
    ConnectionsOverview overview(*model);
    int replaced = 0;
    QObject::connect(&overview, &ConnectionsOverview::changed, [&] { ++replaced; });
    overview.refresh();
    // In the order of kAccounts: Canvas with its stored token, and Gmail third, are saved; the two
    // others have no sign-in although a client is chosen.
    const std::vector<std::string> stored = {"Sign-in saved", "Not connected", "Sign-in saved",
                                             "Not connected"};
    auto texts = [&] {
        std::vector<std::string> shown;
        for (UniversitySource account : ConnectionsOverview::kAccounts)
            shown.push_back(overview.statusText(account));
        return shown;
    };
    ASSERT_EQ(texts(), stored);

    testing::LockedLoginKeyring locked;
    overview.refresh();
    EXPECT_EQ(texts(), std::vector<std::string>(4, "Keychain unavailable"));

    // unlock() returns the text of a failure, so an empty string means that it worked.
    ASSERT_EQ(locked.unlock(), "");
    overview.refresh();
    EXPECT_EQ(texts(), stored) << "nothing was lost while the keyring was locked";
    overview.refresh();
    // Four refreshes, three changes: from nothing to the stored statuses, to unavailable, and back
    // to the stored ones. The fourth reads what is already shown.
    EXPECT_EQ(replaced, 3) << "a refresh that reads the same statuses announces nothing";
}

TEST_F(ConnectionManagerTest, ACanvasCheckKeepsARefusedTokenAndStoresAnAcceptedOne) {
    canvasAccepts("good-token");
    ConnectionManager& canvas = panel(UniversitySource::canvas);
    for (const char* blank : {"", "   ", " \n\t "}) {
        canvas.setToken(blank);
        EXPECT_FALSE(canvas.canConnectCanvas()) << '"' << blank << '"';
        // Called although the panel says it cannot connect: connectCanvas() has to refuse a blank
        // token itself and not rely on a disabled button.
        canvas.connectCanvas();
        EXPECT_FALSE(canvas.working());
    }

    canvas.setToken("wrong-token");
    canvas.connectCanvas();
    EXPECT_EQ(canvas.working(), "Checking Canvas access…");
    ASSERT_TRUE(settle(canvas));
    ASSERT_TRUE(canvas.feedback());
    EXPECT_EQ(canvas.feedback()->find("wrong-token"), std::string::npos) << *canvas.feedback();
    EXPECT_EQ(canvas.token(), "wrong-token") << "a refused token stays for correcting";
    EXPECT_EQ(canvas.status(), Status::disconnected());
    EXPECT_FALSE(store().contains(UniversityCredentials::kCanvasAccount));

    // Typed with blanks around it: checked and stored trimmed; the field empties.
    clock = kChecked;
    canvas.setToken("  good-token\n");
    canvas.connectCanvas();
    // Read before the event loop runs, so the old failure was cleared at the start of the
    // operation and not by its good result.
    EXPECT_FALSE(canvas.feedback()) << "a new operation clears the last failure";
    ASSERT_TRUE(settle(canvas));
    EXPECT_EQ(canvas.feedback(), std::nullopt);
    EXPECT_EQ(canvas.token(), "");
    EXPECT_EQ(canvas.status(), Status::verified(kChecked));
    EXPECT_EQ(canvas.status().label(), "Verified");
    EXPECT_EQ(store().canvasToken(), "good-token");
    // One for the refused check and one for the accepted one; the three blank attempts started
    // nothing and told nobody.
    EXPECT_EQ(ownerRefreshes, 2);

    canvas.disconnect();
    // Disconnecting needs no settle(): the token is gone and the status read again when the call
    // returns.
    EXPECT_EQ(canvas.status(), Status::disconnected());
    EXPECT_EQ(canvas.content(), Parts{Part::canvasToken});
    EXPECT_FALSE(store().contains(UniversityCredentials::kCanvasAccount));
    EXPECT_EQ(ownerRefreshes, 3);
}

TEST_F(ConnectionManagerTest, CancellingAGoogleSignInClearsItsProgressAndShowsNothingLater) {
    chooseClient();
    ConnectionManager& gmail = panel(UniversitySource::gmail);
    ASSERT_EQ(gmail.content(), (Parts{Part::googleSignIn, Part::clientChange}));
    site.consent.close();
    gmail.signInWithGoogle();
    EXPECT_EQ(gmail.working(), "Waiting for Google sign-in…");
    ASSERT_TRUE(gmail.operationID());
    // The sign-in must have reached the consent page before it is cancelled; an earlier cancel
    // would not test a late answer from the browser.
    ASSERT_TRUE(site.consent.waitForWaiters(1));

    gmail.cancel();
    // Checked before any event is processed: cancelling clears the progress itself and does not
    // wait for the sign-in to end.
    EXPECT_EQ(gmail.working(), std::nullopt);
    EXPECT_EQ(gmail.operationID(), std::nullopt);

    // The browser answers late: the sign-in that was cancelled stores and shows nothing.
    site.consent.open();
    // That nothing happens cannot be waited for, so the loop runs for a fixed time in which a late
    // answer would show up.
    testing::processEventsFor(std::chrono::milliseconds(500));
    EXPECT_EQ(gmail.feedback(), std::nullopt);
    EXPECT_EQ(gmail.status(), Status::disconnected());
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::gmail));
    EXPECT_EQ(ownerRefreshes, 0);

    // The panel can sign in again afterwards.
    gmail.signInWithGoogle();
    ASSERT_TRUE(settle(gmail));
    EXPECT_EQ(gmail.feedback(), std::nullopt);
    // Signing in does not count as a check, so the status is saved, not verified.
    EXPECT_EQ(gmail.status(), Status::saved());
    EXPECT_EQ(gmail.content(), (Parts{Part::connected, Part::clientChange}));
    // The newest request for consent. requestFolderCreation() is true for Gmail too, as it is on
    // any new panel, and may not widen what Gmail asks for.
    EXPECT_EQ(site.consentScopes().back(), testing::kGmailReadOnly) << "never folder creation";
}

TEST_F(ConnectionManagerTest, ClosingDuringAnOperationCancelsItAndTheNextPanelStartsAfresh) {
    canvasAccepts("good-token");
    site.probes.close();
    {
        ConnectionManager& canvas = panel(UniversitySource::canvas);
        canvas.setToken("good-token");
        canvas.connectCanvas();
        ASSERT_TRUE(site.probes.waitForWaiters(1));
        // The block ends the reference, not the panel, which the fixture keeps. So it is close()
        // and not the destructor that has to cancel the check and clear the token.
        canvas.close();
        EXPECT_EQ(canvas.working(), std::nullopt);
        EXPECT_EQ(canvas.token(), "") << "the typed token goes with the panel";
    }
    site.probes.open();
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(store().contains(UniversityCredentials::kCanvasAccount))
        << "a cancelled check stores nothing";
    EXPECT_EQ(ownerRefreshes, 0);

    ConnectionManager& again = panel(UniversitySource::canvas);
    EXPECT_EQ(again.token(), "");
    EXPECT_EQ(again.feedback(), std::nullopt);
    ConnectionManager& drivePanel = panel(UniversitySource::drive);
    // The default is true, so it is switched off here to see that a later panel does not take over
    // the choice.
    drivePanel.setRequestFolderCreation(false);
    drivePanel.close();
    EXPECT_TRUE(panel(UniversitySource::drive).requestFolderCreation());
}

TEST_F(ConnectionManagerTest, ADriveSignInWithFolderCreationRestartsPendingClassFolders) {
    // The published root has to exist in the fake Drive as well, since the class folder is to be
    // created once Drive is connected.
    publishedRoot = drive->add("Lectures", testing::FakeDrive::kRootID);
    chooseClient();
    // A class waits for its folder: without Drive its attempt failed and waits 300 s.
    ContextRepository writer(library());
    const Uuid course = fixtures::uuid(1);
    // Written through a second repository on the same library, as the model has no part in it; the
    // model learns of the class with the refresh below.
    writer.update([&](ContextState& state) {
        ClassEnrollment enrollment = fixtures::enrollment(course, std::nullopt, "CS 101");
        enrollment.driveFolder = ClassDriveFolder::forClass(enrollment);
        state.classes.push_back(enrollment);
    });
    testing::refreshAndWait(*model);
    // This attempt is meant to fail for want of a sign-in. It puts the class into its waiting
    // time, which the sign-in then has to cut short.
    model->driveFolders().processPendingDriveFolders();
    const ClassEnrollment* waiting = findClass(model->state(), course);
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(model->driveFolders().driveFolderStatus(*waiting),
              "Connect Google Drive in Connections to set up CS 101.");

    ConnectionManager& shown = panel(UniversitySource::drive);
    ASSERT_EQ(shown.content(), (Parts{Part::driveSignIn, Part::clientChange}));
    ASSERT_TRUE(shown.requestFolderCreation());
    shown.signInWithGoogle();
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(shown.feedback(), std::nullopt);
    EXPECT_EQ(site.consentScopes().back().find(testing::kDriveFile) != std::string::npos, true)
        << site.consentScopes().back();
    EXPECT_EQ(shown.content(),
              (Parts{Part::connected, Part::folderCreationEnabled, Part::clientChange}));
    EXPECT_EQ(shown.text(Part::folderCreationEnabled), "Class folder creation enabled");

    // The class's folder is set up at once, not after its retry time.
    EXPECT_TRUE(testing::pumpUntil(
        [&] { return findClass(model->state(), course)->driveFolder->folderID.has_value(); },
        std::chrono::seconds(20)));
    EXPECT_FALSE(drive->creationIDs().empty()) << "Drive was asked to create the folder";
}

TEST_F(ConnectionManagerTest, TheClientFileChooserAcceptsOnlyAValidClient) {
    ConnectionManager& calendar = panel(UniversitySource::calendar);

    // The student closes the chooser: nothing happens at all.
    calendar.chooseClient();
    ASSERT_EQ(host.callsTo("chooseFiles").size(), 1u);
    EXPECT_EQ(host.callsTo("chooseFiles")[0].arguments.at(2), "single");
    EXPECT_EQ(host.callsTo("chooseFiles")[0].arguments.at(3), "application/json");
    EXPECT_EQ(calendar.status(), Status::needsClient());
    EXPECT_EQ(calendar.feedback(), std::nullopt);
    EXPECT_EQ(ownerRefreshes, 0);
    EXPECT_EQ(secrets->writes, 0);

    // A file that is no Desktop client: the store's own sentence, and still no client.
    host.fileChoices.push_back(
        std::vector<std::filesystem::path>{clientFile(R"({"web":{"client_id":"x"}})")});
    calendar.chooseClient();
    ASSERT_TRUE(calendar.feedback());
    EXPECT_FALSE(calendar.feedback()->empty());
    EXPECT_EQ(calendar.status(), Status::needsClient());
    // A refused file also tells the owner to read again, unlike a closed chooser.
    EXPECT_EQ(ownerRefreshes, 1);
    // Copied, because the next choice clears the panel's feedback.
    const std::string refused = *calendar.feedback();
    try {
        // The same file is given to the store directly, to compare the panel's sentence with the
        // store's own instead of repeating it here. ADD_FAILURE does not throw, so an accepted
        // file is reported and does not end up in the catch.
        store().configureGoogle(clientFile(R"({"web":{"client_id":"x"}})"));
        ADD_FAILURE() << "the store accepted a web client";
    } catch (const std::exception& failure) {
        EXPECT_EQ(refused, failure.what());
    }

    host.fileChoices.push_back(
        std::vector<std::filesystem::path>{clientFile(testing::kClientJSON)});
    calendar.chooseClient();
    EXPECT_EQ(calendar.feedback(), std::nullopt);
    EXPECT_EQ(calendar.status(), Status::disconnected());
    EXPECT_EQ(calendar.content(), (Parts{Part::googleSignIn, Part::clientChange}));
    EXPECT_EQ(ownerRefreshes, 2);
}

TEST_F(ConnectionManagerTest, OpeningAnotherLibraryClosesThePanel) {
    chooseClient();
    ConnectionManager& gmail = panel(UniversitySource::gmail);
    int closeRequests = 0;
    QObject::connect(&gmail, &ConnectionManager::closeRequested, [&] { ++closeRequests; });
    site.consent.close();
    gmail.signInWithGoogle();
    // The sign-in is held at the consent page, so the change of library meets a panel that is
    // busy.
    ASSERT_TRUE(site.consent.waitForWaiters(1));

    model->setRootURL(folder.path() / "Other Library");
    // Asked for once, and before setRootURL() returns. The panel object itself lives on in the
    // fixture, so the checks below can still read it.
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(gmail.working(), std::nullopt);
    site.consent.open();
    // Gives the late consent time to arrive; it may neither show a message in the panel nor store
    // a grant.
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(gmail.feedback(), std::nullopt);
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::gmail));
}

}  // namespace connection_manager_test
}  // namespace velto
