// What a screen reader is told as a sheet opens in the real window and is filled in: nothing
// the sheet does not show (a hint for an empty field is no complaint), and a field's complaint
// once, as it shows under the field.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HeardAnnouncements.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace sheet_announcements_test {

const Uuid kClassID = fixtures::uuid(7);

class SheetAnnouncementsTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        ASSERT_TRUE(openWorkspace());
    }

    QDialog* present(const WorkspaceEditor& editor) {
        QDialog* sheet = presentEditor(editor);
        QApplication::processEvents();
        return sheet;
    }
};

TEST_F(SheetAnnouncementsTest, ASheetIsHeardSayingOnlyWhatItShowsOnce) {
    struct Case {
        const char* sheet;
        WorkspaceEditor editor;
        // The field whose complaint is heard, on the sheet open as the student fills it in.
        std::function<QLineEdit*(QDialog&)> field;
        QString refused;
        QString complaint;
    };
    const Case cases[] = {
        {"Add a Class", WorkspaceEditor::NewClass{},
         [](QDialog& sheet) {
             auto& editor = static_cast<ClassEditor&>(sheet);
             editor.detailsToggle()->click();
             return editor.creditsField();
         },
         "three", "Enter a nonnegative number or leave credits empty."},
        {"Add Web Link", WorkspaceEditor::WebLink{kClassID, std::nullopt},
         [](QDialog& sheet) { return static_cast<WebLinkEditor&>(sheet).addressField(); },
         "example.edu/reading", "Enter a full http:// or https:// website address."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet);
        testing::HeardAnnouncements heard;
        QDialog* sheet = present(each.editor);
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->windowTitle(), each.sheet);
        // (A message set on a label before it had a parent showed it as a window of its own.)
        EXPECT_EQ(heard.messages(), std::vector<std::string>{}) << "heard as the sheet opened";

        QLineEdit* field = each.field(*sheet);
        QApplication::processEvents();
        EXPECT_EQ(heard.messages(), std::vector<std::string>{})
            << "heard before anything was typed";
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, each.refused);
        QApplication::processEvents();
        EXPECT_EQ(heard.messages(), std::vector<std::string>{each.complaint.toStdString()});

        sheet->reject();
        ASSERT_TRUE(testing::pumpUntil([&] {
            return qobject_cast<WorkspaceView*>(window_->centralWidget())
                       ->presenter()
                       .editorSheet() == nullptr;
        }));
    }
}

}  // namespace sheet_announcements_test
}  // namespace velto
