// The class menu on a real library: its items in order, what each sets, and the archive
// switch with the navigation that follows it.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace class_menu_items_test {

// Triggers the class menu's actions against a temporary library with two classes and checks the
// model, the fake host and the stored classes afterwards. Menus are built from the model's copy of
// the state, while the tests change the library underneath it. A test that wants the menu to show
// such a change must therefore refresh the model before building the menu. The last two tests skip
// that refresh on purpose, so that a menu built earlier acts on a class that has since changed or
// gone.
const Uuid kClassID = fixtures::uuid(11);
const Uuid kOtherClassID = fixtures::uuid(12);

// Dividers become "—" so that one list comparison covers both the items and where the dividers
// stand.
QStringList titles(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? "—" : action->text());
    return texts;
}

class ClassMenuItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order matters: kClassID goes in first, and later tests reach it as classes.at(0) or
        // classes.begin().
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
            state.classes.push_back(fixtures::enrollment(kOtherClassID, std::nullopt, "CHEM 101"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // The menu for a class as the model shows it now.
    std::unique_ptr<QMenu> menuFor(Uuid classID, bool includeOpen = true) {
        auto menu = std::make_unique<QMenu>();
        // An ID the model doesn't hold leaves the menu empty, and a later choose() then reports
        // the missing item.
        for (const ClassEnrollment& each : model_->state().classes)
            if (each.id == classID) appendClassMenuItems(*menu, *model_, each, includeOpen);
        return menu;
    }
    // Matches the exact text, including the "…" character. A missing title is recorded as a
    // failure without stopping the test, so the expectations after it still run.
    static void choose(QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    }
    bool storedArchived(Uuid classID) {
        // Reads the repository afresh, so the answer is what was stored and not what the model
        // shows.
        library_.repository().refresh();
        for (const ClassEnrollment& each : library_.repository().state().classes)
            if (each.id == classID) return each.archived;
        // Throwing fails the test; returning false would make a missing class look like an
        // unarchived one.
        throw std::runtime_error("class not stored");
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    // Declared last so that it is destroyed first, while the library and host it was started with
    // still exist.
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(ClassMenuItemsTest, ItemsInOrderWithAndWithoutOpenClass) {
    const QStringList common{
        "Edit Class…",           "New Note…", "Import Material…", "Set Up Google Drive Folder",
        "Export Class Context…", "—",         "Archive Class"};
    EXPECT_EQ(titles(*menuFor(kClassID, true)), QStringList({"Open Class", "—"}) + common);
    EXPECT_EQ(titles(*menuFor(kClassID, false)), common) << "no leading divider on the class page";
    auto menu = menuFor(kClassID);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }

    library_.update([](ContextState& state) { state.classes.at(0).archived = true; });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(titles(*menuFor(kClassID)).last(), "Unarchive Class");
}

TEST_F(ClassMenuItemsTest, OpenEditAndNewNoteSetTheModelDirectly) {
    auto menu = menuFor(kClassID);
    choose(*menu, "Edit Class…");
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::EditClass{kClassID}));
    // Cleared so that the editor seen after "New Note…" can only come from that item.
    model_->setPresentedEditor(std::nullopt);

    // From the home page, a new note first opens the class and then the editor over it.
    ASSERT_EQ(model_->selection(), WorkspaceRoute::welcome());
    testing::FieldRecorder recorder(*model_);
    choose(*menu, "New Note…");
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewActivity{}));
    const auto& fields = recorder.fields;
    // Gives the position of a field's first report, or the list's size if it was never reported.
    // With selection reported first and presentedEditor second, the check below compares 0 < 1; a
    // missing selection can't pass it.
    auto at = [&](WorkspaceModel::Field field) {
        return std::find(fields.begin(), fields.end(), field) - fields.begin();
    };
    EXPECT_LT(at(WorkspaceModel::Field::selection), at(WorkspaceModel::Field::presentedEditor));
    model_->setPresentedEditor(std::nullopt);

    model_->setSelection(WorkspaceRoute::welcome());
    choose(*menu, "Open Class");
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

TEST_F(ClassMenuItemsTest, ImportAndExportPassTheGateForThisClass) {
    // Uses the second class, so an item that acted on the first one would show "BIO 110" or the
    // wrong ID.
    auto menu = menuFor(kOtherClassID);
    choose(*menu, "Import Material…");
    ASSERT_TRUE(testing::pumpUntil([&] { return !host_.callsTo("chooseFiles").empty(); }));
    EXPECT_EQ(host_.callsTo("chooseFiles").at(0).arguments.at(0), "Add Materials to CHEM 101");

    choose(*menu, "Export Class Context…");
    ASSERT_TRUE(
        testing::pumpUntil([&] { return model_->presentedContextExportClassID().has_value(); }));
    EXPECT_EQ(model_->presentedContextExportClassID(), kOtherClassID);
}

TEST_F(ClassMenuItemsTest, ArchivingGoesHomeOnlyWhenTheOpenClassLeavesTheList) {
    struct Case {
        const char* name;
        Uuid openClass;
        bool showArchived;
        WorkspaceRoute after;
    };
    const Case cases[] = {
        {"the open class, archived hidden", kClassID, false, WorkspaceRoute::welcome()},
        {"the open class, archived shown", kClassID, true, WorkspaceRoute::classDetail(kClassID)},
        {"another class is open", kOtherClassID, false, WorkspaceRoute::classDetail(kOtherClassID)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each round leaves the class archived. Without this reset and the refresh, the next menu
        // would offer "Unarchive Class" and choose() would find no "Archive Class".
        library_.update([](ContextState& state) { state.classes.at(0).archived = false; });
        testing::refreshAndWait(*model_);
        model_->setShowArchived(each.showArchived);
        model_->setSelection(WorkspaceRoute::classDetail(each.openClass));

        // The temporary menu lives until the end of this statement, so it outlasts the triggered
        // action.
        choose(*menuFor(kClassID), "Archive Class");

        EXPECT_TRUE(storedArchived(kClassID));
        EXPECT_TRUE(model_->state().classes.at(0).archived) << "the model refreshed";
        EXPECT_EQ(model_->selection(), each.after);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
    }

    // Unarchiving never navigates and writes false.
    model_->setShowArchived(true);
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    // The last case left kClassID archived, which is why the menu built here offers this item.
    choose(*menuFor(kClassID), "Unarchive Class");
    EXPECT_FALSE(storedArchived(kClassID));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

TEST_F(ClassMenuItemsTest, TheMenuWritesTheValueItWasBuiltWith) {
    // Built while the class was active; another process archives it before the click.
    auto menu = menuFor(kClassID);
    // The model isn't refreshed. The stored value is already true, so writing true keeps it,
    // whereas flipping the stored value would give false.
    library_.update([](ContextState& state) { state.classes.at(0).archived = true; });

    choose(*menu, "Archive Class");

    EXPECT_TRUE(storedArchived(kClassID)) << "choosing Archive must never unarchive";
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(ClassMenuItemsTest, AClassRemovedByASecondWriterShowsTheAlertAndWritesNothing) {
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    auto menu = menuFor(kClassID);
    library_.update([](ContextState& state) { state.classes.erase(state.classes.begin()); });
    // Taken after the erase, so the removal itself doesn't count and only a later write could
    // change the number.
    const std::uint64_t revision = library_.repository().state().revision;

    choose(*menu, "Archive Class");

    EXPECT_EQ(model_->errorMessage(), "This class is no longer in the library.");
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().revision, revision) << "nothing was written";
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID)) << "no navigation";
}

}  // namespace class_menu_items_test
}  // namespace velto
