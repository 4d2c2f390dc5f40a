// The new-grant sheet in the real window over a real library: where it starts, what allows
// "Create Grant", the connection and grant one save stores, and a save the library refuses.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/NewAgentGrant.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace new_agent_grant_view_test {

// The term that Biology belongs to; Algorithms has none, so the list shows both kinds.
const Uuid kTermID = fixtures::uuid(1);
// Upper-case texts beginning with B and with 4: the grant stores the 4… one first.
const Uuid kBiology = *Uuid::parse("B1000000-0000-4000-8000-000000000001");
// Biology comes first in the library and Algorithms first in text order, so a test can tell which
// of the two orders a list follows.
const Uuid kAlgorithms = *Uuid::parse("41000000-0000-4000-8000-000000000002");

// SetUp only stores the two material files. A test then calls openWindow, which writes the records
// and opens the window, and after it present, which needs that window.
class NewAgentGrantViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        // Returns the material with its revision; openWindow puts both into the library's state.
        // "Week 2" belongs to Algorithms and "Syllabus" to Biology.
        week2_ = testing::storeTitledMaterial(library_.repository(), kAlgorithms, 1, "Week 2");
        syllabus_ = testing::storeTitledMaterial(library_.repository(), kBiology, 2, "Syllabus");
    }
    void TearDown() override {
        // The window goes before the model, since its views work on that model.
        window_.reset();
        model_.reset();
    }

    // The library with two classes (one without term) and a material each, and `extra`
    // classes more.
    void openWindow(int extra = 0) {
        library_.update([&](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment biology = fixtures::enrollment(kBiology, kTermID, "BIO 110");
            biology.title = "Cell Biology";
            state.classes.push_back(biology);
            ClassEnrollment algorithms = fixtures::enrollment(kAlgorithms, std::nullopt, "CS 161");
            // The ampersand checks that the check box's text escapes it.
            algorithms.title = "Algorithms & Data";
            state.classes.push_back(algorithms);
            // The extra classes follow the first two, so the class with uuid(500 + n) stands at
            // index n + 2.
            for (int n = 0; n < extra; ++n)
                state.classes.push_back(fixtures::enrollment(fixtures::uuid(500 + n)));
            state.materials.push_back(week2_.material);
            state.materialRevisions.push_back(week2_.revision);
            state.materials.push_back(syllabus_.material);
            state.materialRevisions.push_back(syllabus_.revision);
        });
        ASSERT_TRUE(openWorkspace());
    }

    // Opens the sheet the way the app does, by setting the model's editor, and waits until the
    // presenter has built it. Null stands for a sheet that did not come, is of another kind or was
    // not exposed in time, so callers assert on the result before using it.
    NewAgentGrantView* present() {
        model_->setPresentedEditor(WorkspaceEditor::NewAgentGrant{});
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        if (!testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }))
            return nullptr;
        auto* sheet = qobject_cast<NewAgentGrantView*>(view->presenter().editorSheet());
        // Key presses and row building need a sheet that is really on the screen.
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    // Searches the rows built so far by the class's id, kept as the object name, so a renamed
    // class is still found. Null can also mean that the row is not built; classCheckAt reaches
    // such a row.
    QCheckBox* classCheck(NewAgentGrantView& sheet, const Uuid& id) {
        for (QCheckBox* check : sheet.classChecks())
            if (check->objectName().toStdString() == id.string()) return check;
        return nullptr;
    }

    // The check box of the class at `index`, its row built and brought into view.
    static QCheckBox* classCheckAt(NewAgentGrantView& sheet, std::size_t index) {
        // `reveal` makes the row exist before its check box is looked up; without it a class far
        // down a long list would have no widget to find.
        QWidget* row = sheet.findChild<RowList*>(QStringLiteral("allowedClasses"))->reveal(index);
        return row ? row->findChild<QCheckBox*>() : nullptr;
    }

    // Refreshes first, so that what the model has saved meanwhile is included, and returns a copy
    // that a later save does not change.
    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    fixtures::MaterialWithRevision week2_;
    fixtures::MaterialWithRevision syllabus_;
};

// Opens the sheet twice: without a class page nothing is chosen and saving is off; from a class
// page that class is chosen and saving is on.
TEST_F(NewAgentGrantViewTest, StartsWithTheOpenClassPageChosen) {
    openWindow();
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "Create Scoped Agent Access");
    EXPECT_EQ(sheet->saveButton()->text(), "Create Grant");
    EXPECT_EQ(sheet->nameField()->text(), "Codex (local MCP)");
    ASSERT_EQ(sheet->classChecks().size(), 2u);
    EXPECT_EQ(sheet->classChecks()[0]->text(), "BIO 110 · Cell Biology") << "library order";
    EXPECT_EQ(sheet->classChecks()[1]->text(), "CS 161 · Algorithms && Data");
    for (QCheckBox* check : sheet->classChecks()) EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "no class chosen elsewhere";
    sheet->cancelButton()->click();
    // Closing takes a turn of the event loop; waiting for it keeps the second present() from
    // meeting the first sheet.
    EXPECT_TRUE(testing::pumpUntil([&] { return !model_->presentedEditor(); }));

    // The page is selected before presenting, because the sheet takes its first choice from it as
    // it opens.
    model_->setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    sheet = present();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(classCheck(*sheet, kAlgorithms)->isChecked());
    EXPECT_FALSE(classCheck(*sheet, kBiology)->isChecked());
    // One class is enough with the other values as they start: a name is filled in and the scope
    // is all context.
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->selectionSummary()->text(), "1 selected class(es) · all class source types");
    EXPECT_EQ(sheet->windowSummary()->text(), "No source time limit.");
}

// A library of 2,000 classes: the sheet builds the rows of the classes near its view, however many
// the library has, and a class far down is reached and chosen through its row.
TEST_F(NewAgentGrantViewTest, ALongClassListBuildsOnlyTheRowsNearItsView) {
    openWindow(2000);
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    // Rows are built as the list settles, so counting before this could pass too early.
    testing::settleLists();
    // The exact number depends on the height of the view; the bound only has to lie far below the
    // 2,002 classes.
    EXPECT_LT(sheet->classChecks().size(), 100u);
    // The last index: 2,000 extra classes after the first two end at 2001.
    QCheckBox* last = classCheckAt(*sheet, 2001);
    ASSERT_NE(last, nullptr);
    // Its term, muted as the captions of the rows built with the sheet are.
    for (const QLabel* caption : last->parentWidget()->findChildren<QLabel*>())
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), WorkspacePalette::muted());
    last->click();
    // Index 2001 is the extra class numbered 1999, so the click has reached the class the row
    // stands for and not a neighbour.
    EXPECT_EQ(sheet->editing().selectedClassIDs.count(fixtures::uuid(500 + 1999)), 1u);
    // Revealing a distant row may build some more around it, hence the slightly wider bound, but
    // not the rows in between.
    EXPECT_LT(sheet->classChecks().size(), 120u);
}

// Walks one sheet through the conditions in turn, putting each right again before the next, so
// that every refusal has a single cause.
TEST_F(NewAgentGrantViewTest, WhatAllowsCreateGrant) {
    // 127 extra classes and the usual two make 129, one above the limit of 128.
    openWindow(127);
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    const std::size_t classes = 129;
    for (std::size_t index = 0; index < classes; ++index) {
        // Indices 0 to 127 are clicked; the loop stops at index 128 with 128 classes chosen, which
        // leaves the last one for the step over the limit.
        if (sheet->editing().selectedClassIDs.size() == 128) break;
        classCheckAt(*sheet, index)->click();
    }
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "128 classes";
    classCheckAt(*sheet, classes - 1)->click();
    EXPECT_EQ(sheet->editing().selectedClassIDs.size(), 129u);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "129 classes";
    // A second click takes the class out again, and 128 is allowed once more.
    classCheckAt(*sheet, classes - 1)->click();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    QTest::keyClicks(sheet->nameField(), "x");
    // Selecting everything makes the first typed blank replace the old name, so the field holds
    // three blanks and nothing else.
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), "   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a blank name";
    // The blanks stay in front of the name: a name only has to hold something besides blanks.
    QTest::keyClicks(sheet->nameField(), "Claude");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // The scope now asks for materials while the set of chosen ones is empty, so saving is off
    // although name and classes are in order.
    sheet->controls().materialsOnlySegment()->click();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "materials only, none chosen";
}

TEST_F(NewAgentGrantViewTest, DroppingAClassDropsItsMaterials) {
    openWindow();
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    // Both classes have to be chosen first, as the sheet offers only the materials of chosen
    // classes: one each, so two rows.
    classCheck(*sheet, kBiology)->click();
    classCheck(*sheet, kAlgorithms)->click();
    sheet->controls().materialsOnlySegment()->click();
    ASSERT_EQ(sheet->controls().builtRowCount(), 2);
    sheet->controls().rowCheckBox(0)->click();
    sheet->controls().rowCheckBox(1)->click();
    EXPECT_EQ(sheet->selectionSummary()->text(),
              "2 selected class(es) · 2 selected documents only");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    classCheck(*sheet, kBiology)->click();
    // The choice itself, the summary and the offered rows are checked apart. A material left in
    // the set without a row could no longer be unchosen by the user, yet would go into the grant.
    EXPECT_EQ(sheet->editing().scope.materialIDs, std::set<Uuid>{week2_.material.id});
    EXPECT_EQ(sheet->selectionSummary()->text(),
              "1 selected class(es) · 1 selected documents only");
    EXPECT_EQ(sheet->controls().builtRowCount(), 1);
}

// The classes follow the library in place: another writer renaming a class renames its row,
// and the keyboard on a class's box stays there with its choice.
TEST_F(NewAgentGrantViewTest, TheKeyboardOnAClassStaysThroughOutsideChanges) {
    openWindow();
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    // Focus only reaches a widget in the active window, so the sheet is activated before the check
    // box takes it.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // The pointer becomes null if the box is destroyed, which is how the check further down
    // notices a row that was built anew instead of updated.
    QPointer<QCheckBox> biology = classCheck(*sheet, kBiology);
    biology->click();
    biology->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(biology->hasFocus());
    // Records each move of the focus during the refresh. A focus that left and came back would
    // pass the hasFocus check at the end but not this one.
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    // Changes the other class only, so nothing about the focused row gives it a reason to move.
    library_.update([](ContextState& state) {
        for (ClassEnrollment& enrollment : state.classes)
            if (enrollment.id == kAlgorithms) enrollment.title = "Algorithms II";
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    // Ends the recording before the checks, so `moves` holds just what the refresh caused.
    QObject::disconnect(watch);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    ASSERT_TRUE(biology);
    EXPECT_TRUE(biology->hasFocus());
    EXPECT_TRUE(biology->isChecked());
    EXPECT_EQ(classCheck(*sheet, kAlgorithms)->text(), "CS 161 · Algorithms II");
}

// The allowed classes say how many they are, and each is heard with its place among them, as
// another writer adds and removes classes.
TEST_F(NewAgentGrantViewTest, TheAllowedClassesAreCountedAndEachKnowsItsPlace) {
    // Three extra classes and the usual two make the five in the description.
    openWindow(3);
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    auto* classes = sheet->findChild<RowList*>(QStringLiteral("allowedClasses"));
    ASSERT_NE(classes, nullptr);
    EXPECT_EQ(classes->accessibleDescription(), "5 classes");
    testing::expectPlacesAndCount(*classes);

    // Takes out the three extra classes, so the places and the count have to be worked out again
    // for the rows that stay.
    library_.update([](ContextState& state) {
        std::erase_if(state.classes, [](const ClassEnrollment& enrollment) {
            return enrollment.id != kBiology && enrollment.id != kAlgorithms;
        });
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    EXPECT_EQ(classes->accessibleDescription(), "2 classes");
    testing::expectPlacesAndCount(*classes);
}

// Saves twice into the same library, so the second round finds the first one's connection and
// grant there. Counts are therefore compared with the state just before each save.
TEST_F(NewAgentGrantViewTest, SavesOneConnectionAndOneGrant) {
    struct Case {
        const char* why;
        bool proposals;
        bool materialsOnly;
        std::vector<std::string> capabilities;
    };
    // The proposals switch adds the two proposing capabilities; reading is granted in both cases.
    const Case cases[] = {
        {"read only, all context", false, false, {"read_context"}},
        {"proposals, chosen material",
         true,
         true,
         {"read_context", "propose_note", "propose_study_log"}},
    };
    openWindow();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        NewAgentGrantView* sheet = present();
        ASSERT_NE(sheet, nullptr);
        // Null once the sheet is deleted, which is the sign that it closed; the plain pointer must
        // not be used after that.
        QPointer<NewAgentGrantView> open = sheet;
        // Clears the suggested name, then types one with blanks around it; the stored name is
        // expected without them.
        sheet->nameField()->setText("");
        QTest::keyClicks(sheet->nameField(), "  Claude Duet \t");
        // Chosen B… first, then 4…: stored in text order.
        classCheck(*sheet, kBiology)->click();
        classCheck(*sheet, kAlgorithms)->click();
        if (each.proposals) sheet->proposalsToggle()->click();
        if (each.materialsOnly) {
            sheet->controls().materialsOnlySegment()->click();
            sheet->controls().rowCheckBox(0)->click();
        }
        // Taken as the last step before the click, so the differences found below come from this
        // save alone.
        const ContextState before = stored();
        sheet->saveButton()->click();
        EXPECT_TRUE(testing::pumpUntil([&] { return open.isNull(); })) << "the sheet closed";
        EXPECT_FALSE(model_->errorMessage());

        const ContextState after = stored();
        // One step of the revision means that connection and grant were stored in a single write.
        // Two writes could leave a connection without its grant if the second failed.
        EXPECT_EQ(after.revision, before.revision + 1);
        ASSERT_EQ(after.connections.size(), before.connections.size() + 1);
        ASSERT_EQ(after.grants.size(), before.grants.size() + 1);
        const AgentConnection& connection = after.connections.back();
        const AgentGrant& grant = after.grants.back();
        EXPECT_EQ(connection.name, "Claude Duet");
        EXPECT_EQ(connection.mode, "stdio");
        EXPECT_EQ(connection.clientVersion, std::nullopt);
        EXPECT_EQ(connection.verifiedAt, std::nullopt);
        // Copied into a vector so that the names and their order can be compared with the expected
        // list.
        EXPECT_EQ(std::vector<std::string>(connection.capabilities.begin(),
                                           connection.capabilities.end()),
                  each.capabilities);
        // The grant points to its connection by id, so the id stored must be that of the
        // connection saved with it.
        EXPECT_EQ(grant.connectionID, connection.id);
        // Text order puts "41…" before "B1…", the reverse of the order of the clicks.
        EXPECT_EQ(grant.allowedClassIDs, (std::vector<Uuid>{kAlgorithms, kBiology}));
        if (each.materialsOnly) {
            // The file manager's order offers "Syllabus" before "Week 2".
            EXPECT_EQ(grant.allowedMaterialIDs, std::vector<Uuid>{syllabus_.material.id});
        } else {
            // No list at all means the materials are not limited, which differs from a list that
            // happens to be empty.
            EXPECT_EQ(grant.allowedMaterialIDs, std::nullopt);
        }
        // The time limit was not switched on, so both ends stay open.
        EXPECT_EQ(grant.eventFrom, std::nullopt);
        EXPECT_EQ(grant.eventUntil, std::nullopt);
        EXPECT_TRUE(grant.isActive());
        EXPECT_EQ(model_->state().grants, after.grants) << "the model refreshed";
    }
}

TEST_F(NewAgentGrantViewTest, ARefusedSaveKeepsTheSheetAndItsValues) {
    // One extra class, the one with uuid(500), which can be removed without touching the two that
    // own materials.
    openWindow(1);
    const Uuid extra = fixtures::uuid(500);
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    QPointer<NewAgentGrantView> open = sheet;
    // The sheet opens with its name selected, ready to be replaced; this adds to it.
    sheet->nameField()->end(false);
    QTest::keyClicks(sheet->nameField(), " 2");
    classCheck(*sheet, extra)->click();
    // Changes one more value from its start, so the test can see that the refused save resets
    // neither name, classes nor scope.
    sheet->controls().timeLimitToggle()->click();
    // Another writer removes the chosen class before the save.
    library_.update([&](ContextState& state) {
        std::erase_if(state.classes, [&](const ClassEnrollment& c) { return c.id == extra; });
    });
    // Read after the other writer's removal, which raises the revision itself; any further change
    // could only come from the refused save.
    const std::uint64_t revision = stored().revision;
    sheet->saveButton()->click();
    // No closing sheet can be waited for here, so the test waits for the library work to end and
    // then lets the answer reach the window.
    testing::waitForLibraryWork(*model_);
    QApplication::processEvents();
    EXPECT_EQ(model_->errorMessage(),
              "The library could not be saved: agent grant scope is invalid.");
    EXPECT_EQ(stored().revision, revision);
    // Asserted before the sheet is used again, because `sheet` would dangle had it closed.
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), "Codex (local MCP) 2");
    // The removed class stays in the choice, so the user's selection survives the refusal as it
    // was made.
    EXPECT_TRUE(sheet->editing().selectedClassIDs.count(extra));
    EXPECT_TRUE(sheet->editing().scope.timeLimited);
}

// An alert left unread from before (a failed poll, an earlier refusal) does not keep the sheet
// open once its connection is stored: Create Grant pressed again would store a second one.
TEST_F(NewAgentGrantViewTest, AnAlertFromBeforeDoesNotKeepTheSheetOpenOnceTheGrantIsStored) {
    openWindow();
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    QPointer<NewAgentGrantView> open = sheet;
    classCheck(*sheet, kBiology)->click();
    const std::size_t grants = stored().grants.size();
    // Set before the save, so a message is already present when the save succeeds. The sheet must
    // close by the result of its own save and not by whether the model shows an error.
    model_->setErrorMessage("An earlier failure.");
    sheet->saveButton()->click();
    EXPECT_TRUE(testing::pumpUntil([&] { return open.isNull(); })) << "the sheet closed";
    // Exactly one more grant: the click stored it once, with the old alert still there.
    EXPECT_EQ(stored().grants.size(), grants + 1);
}

// Without a library nothing can be stored: the sheet stays, and the alert says why.
TEST(NewAgentGrantWithoutLibraryTest, SavingRefusesAndSaysTheLibraryIsUnavailable) {
    // Uses the grant model without window or sheet, on a launch that opens no library.
    testing::FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}));
    NewAgentGrant grant(model);
    // Empty until the callback comes, so "not answered yet" and "answered with false" stay apart.
    std::optional<bool> answer;
    grant.save([&](bool saved) { answer = saved; });
    EXPECT_TRUE(testing::pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(model.errorMessage(), "The library is unavailable.");
}

// The stops of Tab from the sheet's first field through "Create Grant", each by its
// accessible name or its text, in one line.
std::string tabStops(NewAgentGrantView& sheet) {
    QStringList stops;
    QWidget* at = sheet.nameField();
    // Qt's focus chain is a ring, so a walk that never met the save button would go round forever;
    // the step limit ends it.
    for (int step = 0; at && step < 500; ++step, at = at->nextInFocusChain()) {
        // The chain also holds hidden and disabled widgets and ones that take focus only by mouse.
        // Tab skips these, so they are left out.
        const bool stop =
            at->isVisibleTo(&sheet) && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus);
        if (stop) {
            auto* button = qobject_cast<QAbstractButton*>(at);
            // An accessible name wins; a button without one gives its text. Another widget without
            // a name leaves an empty entry, which shows up in the comparison.
            stops << (at->accessibleName().isEmpty() && button ? button->text()
                                                               : at->accessibleName());
        }
        // Checked after the stop is recorded, so "Create Grant" is still listed when enabled.
        if (at == sheet.saveButton()) break;
    }
    return stops.join(QStringLiteral(" | ")).toStdString();
}

// Tab goes down the sheet as it reads: the name, the allowed classes under it (also those a
// refresh builds again), then the scope, the proposals and the sheet's buttons.
TEST_F(NewAgentGrantViewTest, TabFollowsTheSheetFromTheTop) {
    openWindow();
    // With a class chosen "Create Grant" is enabled; otherwise Tab would pass it over and it would
    // be missing from the line.
    model_->setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    // The part below the classes is the same before and after the refresh, so both expectations
    // share it.
    const std::string scope =
        "All Class Context | Selected Materials Only | Limit source time range | ";
    const std::string end = "Allow proposals for notes and study logs | Cancel | Create Grant";
    EXPECT_EQ(
        tabStops(*sheet),
        "Client Name | BIO 110 · Cell Biology | CS 161 · Algorithms && Data | " + scope + end);

    // The new class goes to the end of the library, so its stop belongs after the other classes
    // and before the scope, although its widget is the youngest.
    library_.update([](ContextState& state) {
        ClassEnrollment physics = fixtures::enrollment(fixtures::uuid(600), std::nullopt, "PHYS 7");
        physics.title = "Mechanics";
        state.classes.push_back(physics);
    });
    testing::refreshAndWait(*model_);
    QCoreApplication::processEvents();  // the new rows show, the old ones go
    // processEvents alone does not carry out deleteLater, so the deletions are sent explicitly;
    // otherwise rows on their way out could still stand in the chain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabStops(*sheet),
              "Client Name | BIO 110 · Cell Biology | CS 161 · Algorithms && Data | "
              "PHYS 7 · Mechanics | " +
                  scope + end)
        << "a class added by another writer";
}

// Inherits the fixture with its window and sheet helpers and runs once for each look.
class NewAgentGrantScreensTest : public NewAgentGrantViewTest,
                                 public ::testing::WithParamInterface<bool> {
  protected:
    // Built with the test object, before the body opens the window, so the widgets are created
    // under this look; it is dropped only after TearDown has closed the window.
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(NewAgentGrantScreensTest, TheSheetOverTheWindow) {
    openWindow();
    model_->setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    NewAgentGrantView* sheet = present();
    ASSERT_NE(sheet, nullptr);
    // Switched on so that the picture also shows a toggle in its on state.
    sheet->proposalsToggle()->click();
    QTest::qWait(30);
    // The parameter is true for the dark look, and the name keeps the two pictures from
    // overwriting each other.
    testing::saveScreen(*sheet, std::string("new-agent-grant-") + (GetParam() ? "dark" : "light"));
}

// Bool() yields false and true, so the light and the dark picture are both taken.
INSTANTIATE_TEST_SUITE_P(Looks, NewAgentGrantScreensTest, ::testing::Bool());

}  // namespace new_agent_grant_view_test
}  // namespace velto
