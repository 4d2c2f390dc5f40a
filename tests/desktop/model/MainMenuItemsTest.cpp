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

// Tests the File menu in two halves: fileMenuItems is compared as plain data, and
// performMainMenuCommand is run against a real model over a temporary library. The table tests
// reduce a MainMenuItem to its title, shortcut and enabled flag, so that a whole menu can be
// compared as one vector. The command tests start on a class page, run a command, let the Qt event
// loop take what it queued, and then read the model's state and the calls the fake host recorded.
struct Shown {
    std::string title;
    std::string shortcut;
    bool enabled;

    // Comparing two vectors of Shown needs this. The defaulted form takes in a field added later
    // without further change.
    bool operator==(const Shown&) const = default;
    // GoogleTest prints a mismatch through this operator, as "Quit Velto [Ctrl+Q] enabled",
    // instead of dumping the object's bytes.
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
        return out << shown.title << " [" << shown.shortcut << "] "
                   << (shown.enabled ? "enabled" : "disabled");
    }
};

// Keeps the menu's order, which the comparison depends on, and leaves out startsGroup, which the
// grouping test reads from the items themselves.
std::vector<Shown> shown(const std::vector<MainMenuItem>& items) {
    std::vector<Shown> result;
    for (const MainMenuItem& item : items)
        result.push_back({item.title, item.shortcut, item.enabled});
    return result;
}

TEST(MainMenuItemsTest, TheCommandsForOneClassAreEnabledOnlyOnAClassPage) {
    // Without a class the three entries that need one stay in the list, only disabled, so the menu
    // keeps its length and order on every page.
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
    // The first entry is absent because no separator goes above it: three marked entries divide
    // the menu into four groups.
    EXPECT_EQ(groupStarts,
              (std::vector<std::string>{"Back Up Library…", "Settings…", "Quit Velto"}));
}

const Uuid kClassID = fixtures::uuid(3);

// A library with one class, its class page selected as the menu's class commands need.
class MainMenuCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        model_ = library_.startModel(host_);
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        // Runs what the start and the selection queued, then clears any notice, so that a notice
        // seen later comes from the command under test.
        QCoreApplication::processEvents();
        model_->setNotice(std::nullopt);
    }

    // Runs the command and what it queued.
    void perform(MainMenuCommand command) {
        performMainMenuCommand(*model_, command);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the model goes before the host and the library it
    // was started with. Keep it last.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

// Each of the model's commands passes the gate under its own name: with the error alert open,
// the refusal names it.
TEST_F(MainMenuCommandTest, EachModelCommandPassesTheGateUnderItsName) {
    // Set once for the whole loop: a refused command leaves the alert open, so the next one meets
    // the same gate.
    model_->setErrorMessage("It failed.");
    const std::vector<std::pair<MainMenuCommand, std::string>> gateNames = {
        {MainMenuCommand::newClass, "New Class"},
        {MainMenuCommand::newStudyNote, "New Study Note"},
        {MainMenuCommand::importMaterial, "Import Material"},
        {MainMenuCommand::openCapture, "Open Capture"},
        {MainMenuCommand::backUpLibrary, "Back Up Library"},
        {MainMenuCommand::exportClassContext, "Export Class Context"},
    };
    for (const auto& [command, gateName] : gateNames) {
        perform(command);
        // For newClass the sentence reads "before choosing New Class.", so the gate name is the
        // menu title without its ellipsis.
        EXPECT_EQ(model_->notice(), "Finish or cancel the current error alert before choosing " +
                                        gateName + ". Your current work is preserved.");
    }
    EXPECT_TRUE(host_.callsTo("chooseFiles").empty());
}

TEST_F(MainMenuCommandTest, CommandsThatPassTheGateDoTheirWork) {
    perform(MainMenuCommand::newClass);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));

    // An open editor would make the gate refuse the next command, so each one is closed before
    // going on.
    model_->setPresentedEditor(std::nullopt);
    perform(MainMenuCommand::newStudyNote);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewActivity{}));

    // The class commands act on the class of the page shown.
    model_->setPresentedEditor(std::nullopt);
    // No file choice is queued in the host, so this checks only that the panel was asked for.
    perform(MainMenuCommand::importMaterial);
    EXPECT_EQ(host_.callsTo("chooseFiles").size(), 1u) << "the import asks for the files";

    perform(MainMenuCommand::exportClassContext);
    EXPECT_EQ(model_->presentedContextExportClassID(), kClassID);

    model_->setPresentedContextExportClassID(std::nullopt);
    perform(MainMenuCommand::backUpLibrary);
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u) << "the backup asks where to save";

    perform(MainMenuCommand::openCapture);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::capture());
    // A refusal shows as a notice, so its absence confirms that the command passed the gate.
    EXPECT_EQ(model_->notice(), std::nullopt);
}

}  // namespace main_menu_items_test
}  // namespace velto
