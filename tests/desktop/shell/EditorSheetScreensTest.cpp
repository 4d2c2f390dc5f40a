// Renders the class and web-link sheets, light and dark, to build/screens/: a new class, a new
// class with its details open (also over the window on a laptop's screen, where it stays on the
// screen with its Save button), a stored class; a new web link, a saved one, and one whose save
// was refused.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WindowPlacement.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace editor_sheet_screens_test {

const Uuid kClassID = fixtures::uuid(7);

class EditorSheetScreensTest : public ::testing::TestWithParam<testing::ScreenLook> {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2026"));
            state.terms.push_back(fixtures::term(fixtures::uuid(2), "Spring 2027"));
            ClassEnrollment enrollment =
                fixtures::enrollment(kClassID, fixtures::uuid(1), "COMLIT 9");
            enrollment.title = "Comparative Literature: Reading Across Borders";
            enrollment.section = "002";
            enrollment.instructor = "Prof. Ana Ruiz · Wed 2–4 pm, Dwinelle 4125";
            enrollment.sessionDetails = "Tue/Thu 9:30–11:00";
            enrollment.location = "Wheeler 150";
            state.classes.push_back(enrollment);
        });
        link_ = MaterialService(library_.repository())
                    .addWebLink(kClassID, "Course syllabus", "https://example.edu/comlit9");
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        parent_.resize(1100, 760);
    }
    void TearDown() override { model_.reset(); }

    void shoot(QDialog& sheet, const std::string& name) {
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_FALSE(
            testing::saveScreen(sheet, name + "-" + (GetParam().dark ? "dark" : "light")).empty());
    }

    testing::ScopedLook desktop_{GetParam().dark};
    testing::TemporaryLibrary library_;
    SourceMaterial link_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    QWidget parent_;
};

TEST_P(EditorSheetScreensTest, ClassSheets) {
    ClassEditor added(*model_, std::nullopt, &parent_);
    shoot(added, "class-editor-new");
    QTest::keyClicks(added.titleField(), "Introduction to Linguistics");
    added.detailsToggle()->click();
    QTest::keyClicks(added.codeField(), "LING 100");
    QTest::keyClicks(added.creditsField(), "4,5");
    shoot(added, "class-editor-details");

    ClassEditor edited(*model_, model_->state().classes.at(0), &parent_);
    shoot(edited, "class-editor-edit");
}

// The screen of 1280x800 that the test platform has beside the desktop's.
QScreen* laptopScreen() {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().height() == 800) return screen;
    return nullptr;
}

// On a laptop the window opens as tall as the screen lets it be; the new-class sheet over it
// grows when its details open, and stays on the screen with its Save button.
TEST_P(EditorSheetScreensTest, TheClassSheetGrowsWithinALaptopScreen) {
    QScreen* laptop = laptopScreen();
    ASSERT_TRUE(laptop);
    WorkspaceWindow window(*model_);
    window.move(laptop->geometry().topLeft());
    placeWithinScreen(window, WorkspaceWindow::kDefaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ClassEditor sheet(*model_, std::nullopt, &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.detailsToggle()->click();
    ASSERT_TRUE(testing::settleLayouts({&window, &sheet}));

    const QRect free = laptop->availableGeometry();
    EXPECT_TRUE(free.contains(sheet.frameGeometry()))
        << "the sheet reaches past the screen's free area";
    const QRect save(sheet.saveButton()->mapToGlobal(QPoint(0, 0)), sheet.saveButton()->size());
    EXPECT_TRUE(free.contains(save)) << "Save is off the screen";

    // The screen as the student sees it: the window and the sheet over it.
    QImage screen(free.size(), QImage::Format_RGB32);
    screen.fill(QColor(0x50, 0x50, 0x50));
    QPainter painter(&screen);
    painter.drawPixmap(window.geometry().topLeft() - free.topLeft(), window.grab());
    painter.drawPixmap(sheet.geometry().topLeft() - free.topLeft(), sheet.grab());
    painter.end();
    testing::saveScreenImage(
        screen,
        std::string("class-editor-details-on-a-laptop-") + (GetParam().dark ? "dark" : "light"),
        {&sheet});
}

TEST_P(EditorSheetScreensTest, WebLinkSheets) {
    WebLinkEditor added(*model_, kClassID, std::nullopt, &parent_);
    QTest::keyClicks(added.titleField(), "Reading list");
    QTest::keyClicks(added.addressField(), "example.edu/readings");
    shoot(added, "web-link-editor-new");

    WebLinkEditor edited(*model_, kClassID, link_.currentRevisionID, &parent_);
    shoot(edited, "web-link-editor-edit");

    MaterialService(library_.repository())
        .reviseWebLink(link_.id, "Course syllabus", "https://example.edu/comlit9/v2", std::nullopt);
    edited.addressField()->selectAll();
    QTest::keyClicks(edited.addressField(), "https://example.edu/comlit9/fall");
    edited.saveButton()->click();
    shoot(edited, "web-link-editor-failure");
}

INSTANTIATE_TEST_SUITE_P(Looks, EditorSheetScreensTest,
                         ::testing::Values(testing::screenLooks()[0], testing::screenLooks()[1]),
                         testing::screenLookTestName);

}  // namespace editor_sheet_screens_test
}  // namespace velto
