// Renders the settings window's three tabs, light and dark, on a library with and without an
// imported lecture feed, to build/screens/settings-<tab>-<look>-<feed>.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace settings_screens_test {

// Runs one parameterized test over combinations of look and feed. Each run seeds a temporary
// library with terms and a class, starts a model on it, optionally imports a lecture feed, then
// opens a single settings view and saves a picture of it after each tab switch. The checks cover
// the import, the window's exposure and a non-empty result from each save, not what the pictures
// show.
struct SettingsLook {
    bool dark;
    bool feed;
    std::string name() const {
        return std::string(dark ? "dark" : "light") + (feed ? "-feed" : "-no-feed");
    }
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the hyphens that
// suit a file name are swapped: "dark-no-feed" becomes "dark_no_feed".
std::string lookName(const ::testing::TestParamInfo<SettingsLook>& info) {
    std::string name = info.param.name();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class SettingsScreensTest : public ::testing::TestWithParam<SettingsLook> {
  protected:
    void TearDown() override {
        // The view was built on a reference to the model, so it has to go first. Both go here,
        // before desktop_, which as the last member declared would otherwise be destroyed ahead of
        // them.
        view_.reset();
        model_.reset();
    }

    // A student's terms: the current one, the next one not yet dated to its end, a past one
    // archived.
    static void studentTerms(ContextState& state) {
        AcademicTerm fall = fixtures::term(fixtures::uuid(1), "Fall 2026");
        fall.startDate = LocalDate{2026, 8, 24};
        fall.endDate = LocalDate{2026, 12, 11};
        AcademicTerm winter = fixtures::term(fixtures::uuid(2), "Winter 2027");
        winter.startDate = LocalDate{2027, 1, 4};
        winter.endDate = std::nullopt;
        winter.timeZoneID = Text("America/New_York");
        AcademicTerm spring = fixtures::term(fixtures::uuid(3), "Spring 2026");
        spring.startDate = LocalDate{2026, 1, 12};
        spring.endDate = LocalDate{2026, 5, 8};
        spring.archived = true;
        state.terms = {fall, winter, spring};
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(11), fall.id, "BIO 110"));
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<DesktopSettingsView> view_;
    // GetParam() is already valid here because GoogleTest sets the parameter before it constructs
    // the fixture.
    testing::ScopedLook desktop_{GetParam().dark};
};

TEST_P(SettingsScreensTest, EveryTab) {
    // The terms are stored before the model starts, so it starts on a library that already holds
    // them.
    library_.update(studentTerms);
    model_ = library_.startModel(host_);
    if (GetParam().feed) {
        testing::FeedFixture feed;
        feed.addTranscribedRecording("BIO110_2026-09-30_0905.m4a");
        feed.write(library_.root() / WorkspaceModel::kFeedFolderName);
        model_->feed().importFeed(library_.root() / WorkspaceModel::kFeedFolderName);
        // The import's result is read only after the library work has finished; a missing feed
        // generation then ends the test before any picture is taken.
        testing::waitForLibraryWork(*model_);
        ASSERT_TRUE(model_->state().feedGeneration.has_value());
    }
    view_ = std::make_unique<DesktopSettingsView>(*model_);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));

    const std::pair<SettingsTab, const char*> tabs[] = {{SettingsTab::library, "library"},
                                                        {SettingsTab::terms, "terms"},
                                                        {SettingsTab::lectures, "lectures"}};
    for (const auto& [tab, name] : tabs) {
        view_->setSelectedTab(tab);
        // Handles the events pending after the tab switch before the picture is taken.
        QCoreApplication::processEvents();
        // EXPECT rather than ASSERT, so one failed save still lets the remaining tabs be rendered.
        EXPECT_FALSE(
            testing::saveScreen(*view_, std::string("settings-") + name + "-" + GetParam().name())
                .empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsScreensTest,
                         ::testing::Values(SettingsLook{false, false}, SettingsLook{false, true},
                                           SettingsLook{true, false}, SettingsLook{true, true}),
                         lookName);

}  // namespace settings_screens_test
}  // namespace velto
