// Actions that open something outside the app, through the real desktop host and an opener
// that fails as `xdg-open` with no handler does (exit status 3): the student hears that the
// system could not open it, and is never sent to a file manager that never opened.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopOpener.h"
#include "Velto_Desktop/shell/QtDesktopHost.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "services/library/MaterialService.h"
#include "tests/services/google/LoopbackBrowser.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StandInOpener.h"

namespace velto {
namespace failed_opener_test {

using testing::StandInOpener;

const Uuid kClassID = fixtures::uuid(1);

class FailedOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        model_ = library_.startModel(host_);
    }

    testing::TemporaryLibrary library_;
    // Preview copies go to this test's own temporary folder.
    testing::ScopedEnvironment temporaryFolder_{"TMPDIR", library_.folder().string()};
    QtDesktopHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    StandInOpener opener_{StandInOpener::kFailing};
};

// "Open Original": the opener is asked for the file, then (no file manager answering on the
// test's session bus) for its folder; both fail.
TEST_F(FailedOpenerTest, OpenOriginalSaysTheSystemCouldNotOpenIt) {
    const std::filesystem::path source = library_.folder() / "notes.txt";
    testing::writeFile(source, "Office hours on Friday.");
    const SourceMaterial material = MaterialService(library_.repository())
                                        .importMaterial(source, kClassID, std::nullopt, "document");
    testing::refreshAndWait(*model_);
    const MaterialRevision* revision = nullptr;
    for (const MaterialRevision& each : model_->state().materialRevisions)
        if (each.id == material.currentRevisionID) revision = &each;
    ASSERT_NE(revision, nullptr);

    model_->openOriginal(*revision);
    EXPECT_EQ(model_->errorMessage(), "The system could not open this material.");
    EXPECT_EQ(model_->notice(), std::nullopt) << "no file manager to choose an application in";
    const std::string recorded = opener_.recorded();
    const std::string copy = recorded.substr(0, recorded.find('\n'));
    EXPECT_TRUE(copy.starts_with("file://") && copy.ends_with("/notes.txt")) << recorded;
    EXPECT_EQ(recorded, copy + "\n" + copy.substr(0, copy.rfind('/')) + "\n");
}

// The Google Drive panel's "Open Google Cloud Credentials" link says so in the panel.
TEST_F(FailedOpenerTest, TheGoogleCloudLinkSaysTheSystemCouldNotOpenIt) {
    auto environment = std::make_shared<UniversityEnvironment>();
    environment->secrets = std::make_shared<testing::FakeSecretStore>();
    model_->setUniversityEnvironment(environment);
    QWidget window;
    window.show();
    UniversityConnectionManager panel(*model_, UniversitySource::drive, {}, &window);
    panel.open();
    QApplication::processEvents();

    QPushButton* link = nullptr;
    for (QPushButton* each : panel.findChildren<QPushButton*>())
        if (each->isVisibleTo(&panel) && each->text() == "Open Google Cloud Credentials")
            link = each;
    ASSERT_NE(link, nullptr);
    link->click();
    EXPECT_EQ(opener_.recorded(), "https://console.cloud.google.com/apis/credentials\n");
    const std::string sentence = "The system could not open the page at console.cloud.google.com.";
    EXPECT_EQ(panel.state().feedback(), sentence);
    auto* shown = panel.findChild<QLabel*>(QStringLiteral("feedbackText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisibleTo(&panel));
    EXPECT_EQ(shown->text().toStdString(), sentence);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    testing::saveScreen(panel, "connection-manager-link-not-opened");
    panel.close();
}

// Google sign-in through an opener still starting the browser when the wait for its verdict
// ends, which then fails (`xdg-open` alone can take longer than the wait to): the panel stops
// waiting and says the browser could not open the page, and the sign-in listens no more.
TEST_F(FailedOpenerTest, ASignInWhoseBrowserFailsAfterTheWaitSaysSoAndStopsListening) {
    const StandInOpener slowToFail("printf '%s\\n' \"$1\" >> \"$RECORD\"; sleep " +
                                   std::to_string(kOpenerVerdictWait.count() / 1000 + 1) +
                                   "; exit 3");
    auto environment = std::make_shared<UniversityEnvironment>();
    environment->secrets = std::make_shared<testing::FakeSecretStore>();
    environment->openURL = UniversityEnvironment::browserOf(host_);
    model_->setUniversityEnvironment(environment);
    const std::filesystem::path client = library_.folder() / "client.json";
    testing::writeFile(client, R"({"installed":{"client_id":"42-first.apps.googleusercontent.com",)"
                               R"("client_secret":"GOCSPX-first"}})");
    UniversityCredentials::forLibrary(model_->rootURL(), environment).configureGoogle(client);
    QWidget window;
    window.show();
    UniversityConnectionManager panel(*model_, UniversitySource::drive, {}, &window);
    panel.open();
    QApplication::processEvents();

    QPushButton* signIn = nullptr;
    for (QPushButton* each : panel.findChildren<QPushButton*>())
        if (each->isVisibleTo(&panel) && each->text() == "Sign In with Google…") signIn = each;
    ASSERT_NE(signIn, nullptr);
    signIn->click();
    EXPECT_EQ(panel.state().working(), "Waiting for Google sign-in…");
    // Far less than the sign-in's own wait for the student.
    EXPECT_TRUE(
        testing::pumpUntil([&] { return !panel.state().working(); }, std::chrono::seconds(30)));
    EXPECT_EQ(panel.state().feedback(), "The default browser could not open Google sign-in.");

    const std::string page = slowToFail.recorded();
    const std::string redirect = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    const std::size_t at = page.find(redirect);
    ASSERT_NE(at, std::string::npos) << page;
    const auto port = std::uint16_t(std::stoi(page.substr(at + redirect.size())));
    EXPECT_TRUE(testing::refusesConnections(port)) << "still listening on " << port;
    panel.close();
}

}  // namespace failed_opener_test
}  // namespace velto
