// The University Services sheet in the real window over a real library: the class it names,
// when it closes, the fresh content of every source, the source switch at narrow and wide
// widths, and the content area that follows its content up to its limit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/ServicePicker.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace university_services_view_test {

// Asks the model for a University Services editor and checks the sheet that the workspace window
// opens in answer. The fixture seeds one class with a padded code and one with blank fields, opens
// the window, and present() waits until the presenter holds the sheet. Closing is judged from two
// sides, the widget and the model's presented editor, because either could outlive the other.
// Layout and deferred deletion finish in later event passes, so tests that resize the sheet or
// swap its content call settle() before they read it. The last suite saves pictures of the sheet
// at both width limits in two looks.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kMathID = fixtures::uuid(2);
const Uuid kAlgebraID = fixtures::uuid(3);
// Left out of the library, so a sheet opened for it has no class to name.
const Uuid kMissingID = fixtures::uuid(9);

class UniversityServicesViewTest : public testing::WorkspaceWindowFixture<>,
                                   public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            // The padding tests trimming: the line must read "MATH 2A", and the title "Calculus"
            // stays out of it because the class has a code.
            ClassEnrollment math = fixtures::enrollment(kMathID, kTermID, " MATH 2A ");
            math.title = "Calculus";
            math.section = "B";
            state.classes.push_back(math);
            // A code of nothing but whitespace counts as missing, so the title takes its place.
            // With no term and an empty section, the line is the title alone, without a separator.
            ClassEnrollment algebra = fixtures::enrollment(kAlgebraID, std::nullopt, " \n ");
            algebra.title = "Linear Algebra";
            algebra.section = "";
            state.classes.push_back(algebra);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // window.
        ASSERT_TRUE(openWorkspace());
    }

    // The cast is not checked: window_ must hold a window whose central widget is a WorkspaceView.
    Presenter& presenter() {
        return qobject_cast<WorkspaceView*>(window_->centralWidget())->presenter();
    }

    // The sheet the window presents for the class and source.
    UniversityServicesView* present(Uuid classID, UniversitySource source) {
        // Only the model is told. The window creates the sheet in its own time, which is why the
        // presenter is polled next.
        model_->setPresentedEditor(
            WorkspaceEditor(WorkspaceEditor::UniversityServices{classID, source}));
        if (!testing::pumpUntil([&] { return presenter().editorSheet() != nullptr; }))
            return nullptr;
        auto* sheet = qobject_cast<UniversityServicesView*>(presenter().editorSheet());
        // Sizes and visibility are worth reading only once the window is exposed. A presented
        // sheet of another type is null after the cast and skips this wait.
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    // Whether the sheet is gone from the screen and the editor it stood for has ended.
    bool closed(const QPointer<UniversityServicesView>& sheet) {
        // The sheet may already be deleted, so the QPointer is tested before isVisible() is
        // called. The model is read once, after the wait, so its editor must have ended by the
        // time the sheet is gone.
        return testing::pumpUntil([&] { return !sheet || !sheet->isVisible(); }) &&
               !model_->presentedEditor();
    }

    // processEvents() leaves deleteLater() requests pending, so they are sent by hand. A deletion
    // or a new layout can post further events, hence more than one pass.
    static void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

TEST_F(UniversityServicesViewTest, TheDestinationLineNamesTheClassImportsLandIn) {
    struct Case {
        const char* name;
        Uuid classID;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"term, trimmed code and section", kMathID, QString::fromUtf8("Fall 2026 · MATH 2A · B")},
        {"no term, blank code, no section", kAlgebraID, QStringLiteral("Linear Algebra")},
        {"a class the library does not have", kMissingID, QStringLiteral("Class unavailable")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QPointer<UniversityServicesView> sheet = present(each.classID, UniversitySource::canvas);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->destinationLabel()->text(), each.expected);
        // Qt shows a tooltip as rich text when it looks like markup, so the tooltip is expected in
        // escaped form while the label is plain text.
        EXPECT_EQ(sheet->destinationLabel()->toolTip(), escapedToolTip(each.expected));
        EXPECT_EQ(sheet->destinationLabel()->textFormat(), Qt::PlainText);
        // The old sheet has to be gone before the next round, or present() would find it in the
        // presenter and return it for the wrong class.
        model_->setPresentedEditor(std::nullopt);
        ASSERT_TRUE(closed(sheet));
    }

    // A class deleted while the sheet is open: the line says so at once.
    QPointer<UniversityServicesView> sheet = present(kAlgebraID, UniversitySource::canvas);
    ASSERT_NE(sheet, nullptr);
    library_.update([](ContextState& state) {
        std::erase_if(state.classes,
                      [](const ClassEnrollment& each) { return each.id == kAlgebraID; });
    });
    // The deletion went to the library and not through the model, so the model is refreshed before
    // the label is polled.
    testing::refreshAndWait(*model_);
    EXPECT_TRUE(testing::pumpUntil(
        [&] { return sheet->destinationLabel()->text() == QStringLiteral("Class unavailable"); }));
}

TEST_F(UniversityServicesViewTest, ItClosesOnDoneEscapeAnotherClassOrAnotherLibrary) {
    struct Case {
        const char* name;
        std::function<void(UniversityServicesView&)> act;
    };
    const std::vector<Case> cases = {
        {"Done", [](UniversityServicesView& sheet) { sheet.doneButton()->click(); }},
        {"Escape", [](UniversityServicesView& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"another class",
         [this](UniversityServicesView&) {
             model_->setSelection(WorkspaceRoute::classDetail(kAlgebraID));
         }},
        {"no class",
         [this](UniversityServicesView&) { model_->setSelection(WorkspaceRoute::welcome()); }},
        {"another library",
         [this](UniversityServicesView&) { model_->setRootURL(library_.root() / "elsewhere"); }},
    };
    // Kept because the last case moves the model to another folder.
    const std::filesystem::path root = model_->rootURL();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The root is restored first, then the class is selected, and only then is the sheet
        // opened: a change of library or class after present() would close it.
        model_->setRootURL(root);
        model_->setSelection(WorkspaceRoute::classDetail(kMathID));
        QPointer<UniversityServicesView> sheet = present(kMathID, UniversitySource::drive);
        ASSERT_NE(sheet, nullptr);
        each.act(*sheet);
        EXPECT_TRUE(closed(sheet));
    }
}

TEST_F(UniversityServicesViewTest, OpeningTheSameClassAgainKeepsTheSheet) {
    model_->setSelection(WorkspaceRoute::classDetail(kMathID));
    QPointer<UniversityServicesView> sheet = present(kMathID, UniversitySource::gmail);
    ASSERT_NE(sheet, nullptr);
    // Selecting the route that is already selected must not count as leaving the class. The
    // refresh and settle() give a mistaken close time to happen before the checks.
    model_->setSelection(WorkspaceRoute::classDetail(kMathID));
    testing::refreshAndWait(*model_);
    settle();
    // Fatal, because the next line would otherwise call through a null pointer.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(model_->presentedEditor().has_value());
}

TEST_F(UniversityServicesViewTest, EverySourceGetsAFreshContent) {
    QPointer<UniversityServicesView> sheet = present(kMathID, UniversitySource::drive);
    ASSERT_NE(sheet, nullptr);
    // A QPointer turns null when its widget is deleted, which lets the test tell a destroyed
    // content from a hidden one.
    QPointer<QWidget> firstDrive = sheet->content();
    EXPECT_EQ(firstDrive->objectName(), "sourceBrowser");

    sheet->servicePicker()->segment(UniversitySource::gmail)->click();
    settle();
    QPointer<QWidget> gmail = sheet->content();
    EXPECT_EQ(sheet->source(), UniversitySource::gmail);
    EXPECT_TRUE(firstDrive.isNull());
    EXPECT_EQ(gmail->property("universitySource").toInt(),
              static_cast<int>(UniversitySource::gmail));

    // The first Drive content is already destroyed, so whatever Drive shows now must be newly
    // built.
    sheet->servicePicker()->segment(UniversitySource::drive)->click();
    settle();
    EXPECT_TRUE(gmail.isNull());
    EXPECT_EQ(sheet->content()->property("universitySource").toInt(),
              static_cast<int>(UniversitySource::drive));

    // The pop-up chooses the same way; campus resources have their own panel.
    QComboBox* menu = sheet->servicePicker()->menu();
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
    // sent by hand. Entry 4 is campus, as the source check below confirms.
    menu->setCurrentIndex(4);
    emit menu->activated(4);
    settle();
    EXPECT_EQ(sheet->source(), UniversitySource::campus);
    EXPECT_EQ(sheet->content()->objectName(), "campusResources");
    // A choice in the pop-up must reach the segments too, since a resize can bring them on screen.
    EXPECT_TRUE(sheet->servicePicker()->segment(UniversitySource::campus)->isChecked());

    // The switch is the sheet's own: the editor still names the source it opened on.
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                             kMathID, UniversitySource::drive}));
}

TEST_F(UniversityServicesViewTest, TheSwitchIsAPopUpWhenTheSegmentsDoNotFit) {
    UniversityServicesView* sheet = present(kMathID, UniversitySource::canvas);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), UniversityServicesView::kIdealWidth);
    EXPECT_EQ(sheet->minimumWidth(), UniversityServicesView::kMinWidth);
    EXPECT_EQ(sheet->maximumWidth(), UniversityServicesView::kMaxWidth);

    sheet->resize(UniversityServicesView::kMinWidth, sheet->height());
    settle();
    ServicePicker* picker = sheet->servicePicker();
    EXPECT_FALSE(picker->showsSegments());
    EXPECT_TRUE(picker->popUp()->isVisible());
    EXPECT_EQ(picker->popUp()->findChild<QLabel*>()->text(), "Service");
    EXPECT_EQ(picker->menu()->currentText(), "Zantic Canvas");

    sheet->resize(UniversityServicesView::kMaxWidth, sheet->height());
    settle();
    EXPECT_TRUE(picker->showsSegments());
    EXPECT_FALSE(picker->popUp()->isVisible());
    EXPECT_TRUE(picker->segment(UniversitySource::canvas)->isChecked());
    // A single ampersand in a button text marks a shortcut key in Qt, so "&&" is what shows one
    // ampersand.
    EXPECT_EQ(picker->segment(UniversitySource::campus)->text(), "Gradescope && Zantic");
}

TEST_F(UniversityServicesViewTest, TheContentAreaFollowsTheContentUpToItsLimit) {
    UniversityServicesView* sheet = present(kMathID, UniversitySource::canvas);
    ASSERT_NE(sheet, nullptr);
    settle();
    // Short content: the area is exactly as tall as the content.
    const int shortHeight = sheet->contentHeight();
    // Without this, an area that was not laid out at all could pass the equality below with 0 on
    // both sides.
    EXPECT_GT(shortHeight, 0);
    EXPECT_LT(shortHeight, UniversityServicesView::kMaxContentHeight);
    EXPECT_EQ(sheet->contentArea()->height(), shortHeight);
    EXPECT_EQ(sheet->contentArea()->verticalScrollBar()->maximum(), 0);
    const int shortSheet = sheet->height();

    // Long content: the area stops at its limit and the rest scrolls.
    auto* tall = new QWidget;
    tall->setFixedHeight(800);
    // The layout gives the block to the content as a child, so the content owns it until the
    // delete below.
    qobject_cast<QVBoxLayout*>(sheet->content()->layout())->insertWidget(0, tall);
    settle();
    EXPECT_GE(sheet->contentHeight(), 800);
    EXPECT_EQ(sheet->contentArea()->height(), UniversityServicesView::kMaxContentHeight);
    EXPECT_GT(sheet->contentArea()->verticalScrollBar()->maximum(), 0);
    // The rest of the sheet keeps its height, so the sheet grows by exactly what the area gained:
    // the limit minus the short height.
    EXPECT_EQ(sheet->height(),
              shortSheet + UniversityServicesView::kMaxContentHeight - shortHeight);

    // Shrinking again brings the area back down.
    delete tall;
    settle();
    EXPECT_EQ(sheet->contentArea()->height(), shortHeight);
}

class UniversityServicesScreensTest : public UniversityServicesViewTest,
                                      public ::testing::WithParamInterface<testing::ScreenLook> {};

TEST_P(UniversityServicesScreensTest, TheSheetRendersAtItsNarrowestAndWidest) {
    const testing::ScreenLook look = GetParam();
    // Set before the sheet exists, so that the sheet is built in the look under test.
    const testing::ScopedLook desktop(look.dark);
    UniversityServicesView* sheet = present(kMathID, UniversitySource::drive);
    ASSERT_NE(sheet, nullptr);
    for (int width : {UniversityServicesView::kMinWidth, UniversityServicesView::kMaxWidth}) {
        sheet->resize(width, sheet->height());
        settle();
        const std::filesystem::path saved = testing::saveScreen(
            *sheet, "university-services-" + std::to_string(width) + "-" + look.name);
        EXPECT_FALSE(saved.empty());
    }
}

// Runs the first two looks only, so screenLooks() must hold at least two.
INSTANTIATE_TEST_SUITE_P(Looks, UniversityServicesScreensTest,
                         ::testing::ValuesIn(std::vector<testing::ScreenLook>{
                             testing::screenLooks()[0], testing::screenLooks()[1]}),
                         testing::screenLookTestName);

}  // namespace university_services_view_test
}  // namespace velto
