// Renders the class and web-link sheets, light and dark, to build/screens/: a new class, a new
// class with its details open, a stored class; a new web link, a saved one, and one whose save
// was refused.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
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
