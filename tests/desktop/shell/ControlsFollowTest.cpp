// The pages' own fields, switches and pickers act on what they hold however it got there: text
// written through the accessibility interface, a switch turned by assistive technology's toggle
// action (which never clicks), a picker moved by the program. And the pages' own refills of
// them write nothing back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "Velto_Desktop/agents/GrantCard.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/ServicePicker.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace controls_follow_test {

// The fixture records point at one another through these ids: the class names the term, the
// material and the grant name the class, and the grant names the connection.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(2);
const Uuid kConnectionID = fixtures::uuid(3);
const Uuid kGrantID = fixtures::uuid(4);

// What a screen reader or voice control does: replaces the whole text of the field.
void writeThroughAccessibility(QWidget* field, const QString& text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    // A failed ASSERT here returns from this helper only. The calling test runs on, and its own
    // checks on the result fail as well.
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // The end of the range is the current character count, so nothing of the old text survives. On
    // an empty field the range is 0 to 0 and the call amounts to an insertion.
    accessible->editableTextInterface()->replaceText(
        0, accessible->textInterface()->characterCount(), text);
}

// The only action assistive technology offers on a check box or a checkable button.
void toggleThroughAccessibility(QAbstractButton* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    // doAction returns nothing, so a name the button does not offer would go unnoticed. Checking
    // the list first separates a missing action from a toggle that had no effect.
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Each test gets a real window over a library holding one term, one class, one material and one
// connection with a grant. The library, model and window come from the base fixture.
class ControlsFollowTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        // The material is stored through the repository first; the records it returns are then
        // added to the state together with the class they belong to.
        const fixtures::MaterialWithRevision syllabus =
            testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Syllabus");
        library_.update([&](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "CS 161"));
            state.materials.push_back(syllabus.material);
            state.materialRevisions.push_back(syllabus.revision);
            AgentConnection connection = fixtures::connection(kConnectionID, "Claude Duet");
            // The connection starts with this one capability, so finding "propose_note" later can
            // only come from the switch.
            connection.capabilities = {Text("read_context")};
            state.connections.push_back(connection);
            state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kClassID}));
        });
        // The window opens after the library is filled, so its first pages already have the
        // records. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(openWorkspace());
    }
    // The window is released before the model, because its pages work on that model.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    // Refreshing first makes the checks read what reached the library, not what the model
    // believes. The state is returned by value, so callers copy what they keep out of the
    // temporary.
    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    // Opens the class page, moves its picker to the given section and returns the page found
    // there, or null when either is missing. Callers assert on the result before using it.
    template <class Page>
    Page* classTab(CourseSection section) {
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        // Events are processed after the route change so the class page can exist before it is
        // looked up, and again after the section changes for the same reason.
        QApplication::processEvents();
        auto* page = window_->findChild<ClassContextView*>();
        if (!page) return nullptr;
        page->picker().select(section);
        QApplication::processEvents();
        return window_->findChild<Page*>();
    }
};

TEST_F(ControlsFollowTest, TheSearchTabFollowsItsFieldAndItsScopeSwitches) {
    auto* search = classTab<ClassSearchView>(CourseSection::search);
    ASSERT_NE(search, nullptr);
    // No key event is sent, so a field that listened only for typing would miss this. The model is
    // read on the next line without processing events, so it must follow at once.
    writeThroughAccessibility(search->searchField(), QStringLiteral("hash tables"));
    EXPECT_EQ(model_->search().text(), "hash tables");

    SourceScopeControls& scope = *search->scopeControls();
    toggleThroughAccessibility(scope.timeLimitToggle());
    EXPECT_TRUE(model_->search().timeLimited());
    // The two segments are alternatives: turning on the second clears the first's choice, which is
    // why materialsOnly is checked as true and then as false.
    toggleThroughAccessibility(scope.materialsOnlySegment());
    EXPECT_TRUE(model_->search().materialsOnly());
    toggleThroughAccessibility(scope.allContextSegment());
    EXPECT_FALSE(model_->search().materialsOnly());
    // The same switch is toggled a second time to show that turning it off is followed as well as
    // turning it on.
    toggleThroughAccessibility(scope.timeLimitToggle());
    EXPECT_FALSE(model_->search().timeLimited());

    // The model's own change reaches the field without coming back as an edit.
    model_->search().setText("entropy");
    EXPECT_EQ(search->searchField()->text(), QStringLiteral("entropy"));
    EXPECT_EQ(model_->search().text(), "entropy");
}

TEST_F(ControlsFollowTest, TheMaterialFilterFollowsItsField) {
    auto* materials = classTab<MaterialLibraryView>(CourseSection::materials);
    ASSERT_NE(materials, nullptr);
    // The filter is held by the class page, not by the search model, so the page is what gets
    // asked for the text afterwards.
    writeThroughAccessibility(materials->filterField(), QStringLiteral("no such title"));
    auto* page = window_->findChild<ClassContextView*>();
    EXPECT_EQ(page->materialFilter(), "no such title");
}

TEST_F(ControlsFollowTest, AGrantsProposalSwitchWritesWhenToggled) {
    model_->setSelection(WorkspaceRoute::connections());
    QApplication::processEvents();
    auto* card = window_->findChild<GrantCard*>();
    ASSERT_NE(card, nullptr);
    toggleThroughAccessibility(card->noteProposalSwitch());
    // The grant card's write runs as library work, so the library is read only once that work has
    // finished.
    testing::waitForLibraryWork(*model_);
    const std::vector<Text> capabilities = stored().connections.front().capabilities;
    EXPECT_TRUE(std::find(capabilities.begin(), capabilities.end(), Text("propose_note")) !=
                capabilities.end())
        << "note proposals are allowed";
}

TEST_F(ControlsFollowTest, ATermsArchiveSwitchWritesWhenToggled) {
    // The settings are a window of their own over the same model, separate from the fixture's
    // workspace window.
    DesktopSettingsView settings(*model_);
    settings.setSelectedTab(SettingsTab::terms);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* archive = settings.findChild<QCheckBox*>(QStringLiteral("archiveTerm"));
    ASSERT_NE(archive, nullptr);
    toggleThroughAccessibility(archive);
    // Nothing is waited for here, so the toggle must have written by the time it returns.
    EXPECT_TRUE(stored().terms.front().archived);
    // The same check box is read after the write, so the change must leave this widget in place
    // and still ticked.
    EXPECT_TRUE(archive->isChecked());
}

// A picker moved by anything but the pointer (the program, assistive technology) chooses too.
TEST_F(ControlsFollowTest, AnEditorsPickersChooseHoweverTheyMove) {
    // A new coursework item takes its class from the page the model has selected, so the route is
    // set before the sheet is made.
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    {
        // The sheet lives on the stack inside its own block, so it is destroyed before its parent
        // window and before the next sheet opens.
        CourseworkEditor sheet(*model_, std::nullopt, window_.get());
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.titleField()->setText(QStringLiteral("Midterm"));
        // setCurrentIndex emits the index change but never activated, which Qt reserves for the
        // user. The row is found by its stored word, not its label.
        sheet.kindPicker()->setCurrentIndex(sheet.kindPicker()->findData(QStringLiteral("exam")));
        sheet.progressPicker()->setCurrentIndex(
            sheet.progressPicker()->findData(QStringLiteral("in_progress")));
        sheet.saveButton()->click();
        testing::waitForLibraryWork(*model_);
        ASSERT_FALSE(model_->errorMessage()) << model_->errorMessage().value_or("");
        const ContextState state = stored();
        // The fixture adds no coursework, so a single item must be the one saved here.
        ASSERT_EQ(state.coursework.size(), 1u) << "the item was saved";
        const CourseworkItem& saved = state.coursework.back();
        EXPECT_EQ(saved.kind.str(), "exam");
        EXPECT_EQ(saved.status.str(), "in_progress");
    }
    {
        ClassEditor sheet(*model_, model_->state().classes.front(), window_.get());
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Index 0 is confirmed as the empty choice before it is used. The class starts in a term,
        // so moving there is a real change; setting the current index again would emit nothing.
        ASSERT_EQ(sheet.termPicker()->itemText(0), QStringLiteral("No term"));
        sheet.termPicker()->setCurrentIndex(0);
        sheet.saveButton()->click();
        testing::waitForLibraryWork(*model_);
        ASSERT_FALSE(model_->errorMessage()) << model_->errorMessage().value_or("");
        EXPECT_EQ(stored().classes.front().termID, std::nullopt);
    }
}

// The university services' source: a segment toggled by assistive technology, or the pop-up
// moved by the program, chooses once, and both show the choice.
TEST(ServicePickerFollowTest, ASourceIsChosenHoweverItsControlMoves) {
    ServicePicker picker(UniversitySource::canvas);
    picker.resize(900, 40);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // The spy is attached once the picker is shown, so it counts only the choices made below.
    QSignalSpy chosen(&picker, &ServicePicker::chosen);

    toggleThroughAccessibility(picker.segment(UniversitySource::drive));
    EXPECT_EQ(picker.source(), UniversitySource::drive);
    // Both the segment and the pop-up move to the new source, yet a single signal is expected:
    // bringing the other control into line must not count as a second choice.
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_TRUE(picker.segment(UniversitySource::drive)->isChecked());
    EXPECT_FALSE(picker.segment(UniversitySource::canvas)->isChecked());
    EXPECT_EQ(picker.menu()->currentText(), picker.segment(UniversitySource::drive)->text());

    // The pop-up lists the sources in the order of kAllUniversitySources, so row 0 is its first
    // entry. The count rises from 1 to 2, which also shows that this row was not already current.
    picker.menu()->setCurrentIndex(0);
    EXPECT_EQ(picker.source(), kAllUniversitySources[0]);
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_TRUE(picker.segment(kAllUniversitySources[0])->isChecked());
}

}  // namespace controls_follow_test
}  // namespace velto
