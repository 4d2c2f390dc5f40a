// What a screen reader is told as a sheet opens in the real window and is filled in: nothing
// the sheet does not show (a hint for an empty field is no complaint), and a field's complaint
// once, as it shows under the field. Saved, a sheet says what it stored, once, in the window's
// notice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/TermEditor.h"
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

// Each sheet that stores a record, filled in and saved: once it has closed, the window's notice
// says what was stored, heard once; the notice of the sheet before gives way to it.
TEST_F(SheetAnnouncementsTest, ASavedSheetSaysWhatItStoredOnce) {
    struct Case {
        const char* sheet;
        WorkspaceEditor editor;
        std::function<void(QDialog&)> fill;
        std::string notice;
    };
    const Case cases[] = {
        {"New Academic Term", WorkspaceEditor::NewTerm{},
         [](QDialog& sheet) {
             static_cast<TermEditor&>(sheet).nameField()->setText(QStringLiteral("Spring 2027"));
         },
         "Added the term Spring 2027."},
        {"Add a Class", WorkspaceEditor::NewClass{},
         [](QDialog& sheet) {
             static_cast<ClassEditor&>(sheet).titleField()->setText(
                 QStringLiteral("Organic Chemistry"));
         },
         "Added the class Organic Chemistry."},
        {"Add Web Link", WorkspaceEditor::WebLink{kClassID, std::nullopt},
         [](QDialog& sheet) {
             auto& editor = static_cast<WebLinkEditor&>(sheet);
             editor.titleField()->setText(QStringLiteral("Syllabus"));
             editor.addressField()->setText(QStringLiteral("https://example.edu/syllabus"));
         },
         "Saved Syllabus to class materials."},
        {"Log Class Context", WorkspaceEditor::NewActivity{},
         [](QDialog& sheet) {
             auto& editor = static_cast<ActivityEditor&>(sheet);
             editor.titleField()->setText(QStringLiteral("Reconstruction"));
             editor.bodyField()->setPlainText(QStringLiteral("Schools opened across the South."));
         },
         "Saved Reconstruction to class history."},
        {"Add Coursework Context", WorkspaceEditor::NewCoursework{},
         [](QDialog& sheet) {
             static_cast<CourseworkEditor&>(sheet).titleField()->setText(
                 QStringLiteral("Problem Set 9"));
         },
         "Saved Problem Set 9 to class coursework."},
        {"Create Scoped Agent Access", WorkspaceEditor::NewAgentGrant{},
         [](QDialog& sheet) {
             auto& view = static_cast<NewAgentGrantView&>(sheet);
             view.nameField()->setText(QStringLiteral("Claude Duet"));
             view.classChecks().front()->setChecked(true);
         },
         "Created a grant for Claude Duet."},
    };
    auto& view = *qobject_cast<WorkspaceView*>(window_->centralWidget());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet);
        // The sheets that log into a class log into the one shown.
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        QDialog* sheet = present(each.editor);
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->windowTitle(), each.sheet);
        each.fill(*sheet);
        QApplication::processEvents();
        auto* save = static_cast<EditorFrame*>(sheet)->saveButton();
        ASSERT_TRUE(save->isEnabled());

        testing::HeardAnnouncements heard;
        save->click();
        ASSERT_TRUE(testing::pumpUntil([&] { return view.presenter().editorSheet() == nullptr; }));
        ASSERT_TRUE(testing::pumpUntil([&] { return !heard.messages().empty(); }))
            << "nothing was heard";
        QApplication::processEvents();
        EXPECT_EQ(heard.messages(), std::vector<std::string>{each.notice});
        EXPECT_EQ(model_->notice(), each.notice);
        EXPECT_TRUE(view.noticeBanner().isVisible());
    }
    EXPECT_FALSE(testing::saveScreen(*window_, "workspace-saved-sheet-notice").empty());
}

}  // namespace sheet_announcements_test
}  // namespace velto
