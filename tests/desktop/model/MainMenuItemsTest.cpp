// The File menu's table: what it shows on each page, and the gate name each command passes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "Velto_Desktop/model/MainMenuItems.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace main_menu_items_test {

struct Shown {
    std::string title;
    std::string shortcut;
    bool enabled;

    bool operator==(const Shown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
        return out << shown.title << " [" << shown.shortcut << "] "
                   << (shown.enabled ? "enabled" : "disabled");
    }
};

std::vector<Shown> shown(const std::vector<MainMenuItem>& items) {
    std::vector<Shown> result;
    for (const MainMenuItem& item : items)
        result.push_back({item.title, item.shortcut, item.enabled});
    return result;
}

TEST(MainMenuItemsTest, TheCommandsForOneClassAreEnabledOnlyOnAClassPage) {
    EXPECT_EQ(shown(fileMenuItems(std::nullopt)), (std::vector<Shown>{
                                                      {"New Class…", "Ctrl+Shift+N", true},
                                                      {"New Study Note…", "Ctrl+J", false},
                                                      {"Import Material…", "Ctrl+I", false},
                                                      {"Open Capture", "", true},
                                                      {"Back Up Library…", "", true},
                                                      {"Export Class Context…", "", false},
                                                      {"Settings…", "Ctrl+,", true},
                                                      {"Quit Velto", "Ctrl+Q", true},
                                                  }));
    for (const MainMenuItem& item : fileMenuItems(fixtures::uuid(7)))
        EXPECT_TRUE(item.enabled) << item.title;
}

TEST(MainMenuItemsTest, TitlesEndInTheEllipsisCharacterAndGroupsAreSeparated) {
    std::vector<MainMenuItem> items = fileMenuItems(std::nullopt);
    EXPECT_EQ(items.front().title, "New Class\u2026") << "one character, not three full stops";
    std::vector<std::string> groupStarts;
    for (const MainMenuItem& item : items)
        if (item.startsGroup) groupStarts.push_back(item.title);
    EXPECT_EQ(groupStarts,
              (std::vector<std::string>{"Back Up Library…", "Settings…", "Quit Velto"}));
}

// Each of the model's commands passes the gate under its own name: with the error alert open,
// the refusal names it.
TEST(MainMenuItemsTest, EachModelCommandPassesTheGateUnderItsName) {
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();
    model.setErrorMessage("It failed.");
    const std::vector<std::pair<MainMenuCommand, std::string>> gateNames = {
        {MainMenuCommand::newClass, "New Class"},
        {MainMenuCommand::newStudyNote, "New Study Note"},
        {MainMenuCommand::importMaterial, "Import Material"},
        {MainMenuCommand::openCapture, "Open Capture"},
        {MainMenuCommand::backUpLibrary, "Back Up Library"},
        {MainMenuCommand::exportClassContext, "Export Class Context"},
    };
    for (const auto& [command, gateName] : gateNames) {
        performMainMenuCommand(model, command);
        EXPECT_EQ(model.notice(), "Finish or cancel the current error alert before choosing " +
                                      gateName + ". Your current work is preserved.");
    }
}

TEST(MainMenuItemsTest, CommandsThatPassTheGateDoTheirWork) {
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();

    performMainMenuCommand(model, MainMenuCommand::newClass);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));

    model.setPresentedEditor(std::nullopt);
    performMainMenuCommand(model, MainMenuCommand::newStudyNote);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewActivity{}));

    model.setPresentedEditor(std::nullopt);
    performMainMenuCommand(model, MainMenuCommand::openCapture);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.selection(), WorkspaceRoute::capture());
    EXPECT_EQ(model.notice(), std::nullopt);
}

}  // namespace main_menu_items_test
}  // namespace velto
