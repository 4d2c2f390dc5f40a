// The Settings window as a screen reader meets it: a dialog that Escape closes, whose values
// read as their text, whose backup and restore open their panels on it and leave it in front,
// and whose results are heard: the backup's notice as it comes, and after a restore its notice,
// last, with the keyboard where the restore left it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"

namespace velto {
namespace settings_window_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::EventLog;
using testing::pressKey;
using testing::shownControl;
using testing::startsWith;
using testing::waitFor;

// Chooses `path` in the file panel titled `title` through its file or folder name field, and
// confirms with its `confirm` button.
void choosePath(const AccessibleApp& app, const std::string& title,
                const std::filesystem::path& path, const std::string& confirm) {
    std::optional<Accessible> panel = app.window(title);
    ASSERT_TRUE(panel) << "the panel \"" << title << "\" did not open";
    std::optional<Accessible> name = waitFor([&] {
        return panel->find([](const Accessible& each) {
            return each.has(ATSPI_STATE_EDITABLE) && each.showing() &&
                   (startsWith(each.name(), "File name") || startsWith(each.name(), "Directory"));
        });
    });
    ASSERT_TRUE(name) << testing::saveTreeListing(*panel, "file-panel");
    ASSERT_TRUE(name->setText(path.string()));
    std::optional<Accessible> button = panel->find(shownControl("push button", confirm));
    ASSERT_TRUE(button) << testing::saveTreeListing(*panel, "file-panel");
    ASSERT_TRUE(waitFor([&] { return button->has(ATSPI_STATE_ENABLED); }));
    ASSERT_TRUE(button->activate());
    ASSERT_TRUE(app.windowCloses(title)) << title;
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    // The Settings window, once it is in front.
    std::optional<Accessible> openSettings(const AccessibleApp& app) {
        std::optional<Accessible> link = app.control("push button", "Settings");
        if (!link || !link->activate()) return std::nullopt;
        std::optional<Accessible> settings = app.window("Settings");
        if (!settings || !waitFor([&] { return settings->has(ATSPI_STATE_ACTIVE); }))
            return std::nullopt;
        return settings;
    }

    testing::AppHome home_{"xcb"};
};

TEST_F(SettingsWindowTest, ADialogThatEscapeClosesAndWhoseValuesReadAsTheirText) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> settings = openSettings(app);
    ASSERT_TRUE(settings) << "Settings did not open in front";
    EXPECT_EQ(settings->roleName(), "dialog");
    testing::saveTreeListing(*settings, "settings-window");

    // "Schema" labels the value 1 and "Repository Revision" the library's revision.
    std::optional<Accessible> schema = settings->find(shownControl("label", "1"));
    ASSERT_TRUE(schema) << "the schema is not read as its value";
    const std::vector<Accessible> captions = schema->related(ATSPI_RELATION_LABELLED_BY);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions.front().name(), "Schema");

    pressKey("Escape");
    EXPECT_TRUE(app.windowCloses("Settings")) << "Escape did not close Settings";

    settings = openSettings(app);
    ASSERT_TRUE(settings) << "Settings did not open again";
    pressKey("ctrl+w");
    EXPECT_TRUE(app.windowCloses("Settings")) << "Ctrl+W did not close Settings";
}

TEST_F(SettingsWindowTest, ABackupAndARestoreAreHeardAndLeaveSettingsInFront) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> settings = openSettings(app);
    ASSERT_TRUE(settings);
    EventLog heard({"object:state-changed:showing", "object:state-changed:focused"});

    // A backup: its panel, then its notice, heard as a notification comes on the screen.
    std::optional<Accessible> backUp =
        settings->find(shownControl("push button", "Back Up Library…"));
    ASSERT_TRUE(backUp && backUp->activate());
    const std::filesystem::path backup = home_.library().parent_path() / "Backup of the term";
    choosePath(app, "Back Up Velto Library", backup, "Save");
    const std::optional<EventLog::Event> saved = heard.waitFor([](const EventLog::Event& each) {
        return each.type == "object:state-changed:showing" && each.detail1 == 1 &&
               each.role == "notification" && startsWith(each.name, "Backup saved to ");
    });
    EXPECT_TRUE(saved) << "the backup's notice was not heard; heard:\n" << heard.lines();
    EXPECT_TRUE(std::filesystem::is_directory(backup));
    EXPECT_TRUE(waitFor([&] { return settings->has(ATSPI_STATE_ACTIVE); }))
        << "Settings is not in front after the backup";

    // A restore of it: the keyboard on the button that started it, the panel and the
    // confirmation on Settings, and after it the restored notice, the keyboard on "Close", where
    // it waited while the restore took the tabs, and going nowhere after the notice.
    std::optional<Accessible> restore =
        settings->find(shownControl("push button", "Restore Verified Backup…"));
    ASSERT_TRUE(restore && restore->act("SetFocus"));
    ASSERT_TRUE(heard.waitFor([](const EventLog::Event& each) {
        return each.type == "object:state-changed:focused" && each.detail1 == 1 &&
               each.name == "Restore Verified Backup…";
    }));
    ASSERT_TRUE(restore->activate());
    choosePath(app, "Choose Velto Backup", backup, "Choose");
    std::optional<Accessible> confirmation = app.window("Restore this library from backup?");
    ASSERT_TRUE(confirmation) << "no confirmation";
    std::optional<Accessible> validate =
        confirmation->find(shownControl("push button", "Validate and Restore"));
    heard.clear();
    ASSERT_TRUE(validate && validate->activate());
    const std::optional<EventLog::Event> restored = heard.waitFor(
        [](const EventLog::Event& each) {
            return each.type == "object:state-changed:showing" && each.detail1 == 1 &&
                   each.role == "notification" && startsWith(each.name, "Library restored");
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(restored) << "the restore's notice was not heard; heard:\n" << heard.lines();
    std::optional<Accessible> close = settings->find(shownControl("push button", "Close"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(waitFor([&] { return close->has(ATSPI_STATE_FOCUSED); }))
        << "the keyboard is not on Close; heard:\n"
        << heard.lines();
    const auto focusAfterNotice = [&] {
        bool noticed = false;
        for (const EventLog::Event& each : heard.events()) {
            noticed = noticed || (each.role == "notification" && each.detail1 == 1 &&
                                  startsWith(each.name, "Library restored"));
            if (noticed && each.type == "object:state-changed:focused" && each.detail1 == 1)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(waitFor(focusAfterNotice, std::chrono::seconds(1)))
        << "the keyboard moved after the notice; heard:\n"
        << heard.lines();
    EXPECT_TRUE(waitFor([&] { return settings->has(ATSPI_STATE_ACTIVE); }))
        << "Settings is not in front after the restore";
}

}  // namespace settings_window_test
}  // namespace velto
