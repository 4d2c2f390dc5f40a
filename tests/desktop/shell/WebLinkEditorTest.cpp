// The web-link sheet in the real window over a real library: typing a new link, the address
// hint, loading a saved link, and a refused save that stays in the sheet.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace web_link_editor_test {

// Types into the sheet as a user would, then checks the sheet, the model and the repository
// against each other. SetUp stores a class and one saved link before the window opens, so a test
// begins with one material holding one revision. A test gets its sheet from present(), and where
// the sheet should go away it waits with closes() before reading the model or stored().
const Uuid kClassID = fixtures::uuid(7);

class WebLinkEditorTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        // The class goes in before the link that names it, and both before the workspace opens, so
        // the model has them from its start.
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        link_ = MaterialService(library_.repository())
                    .addWebLink(kClassID, "Syllabus", "https://example.edu/cs101/syllabus");
        ASSERT_TRUE(openWorkspace());
    }

    WebLinkEditor* present(std::optional<Uuid> revisionID) {
        // The cast gives null when the editor shown is of another type, so callers assert on the
        // result before using it.
        return qobject_cast<WebLinkEditor*>(
            presentEditor(WorkspaceEditor::WebLink{kClassID, revisionID}));
    }
    bool closes(QDialog* sheet) {
        // A closed sheet may be hidden or already deleted; the QPointer turns null on deletion,
        // where the bare pointer would dangle during the wait.
        QPointer<QDialog> open = sheet;
        return testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); });
    }
    const ContextState& stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    // A copy from SetUp: its currentRevisionID still names the first revision after a later one is
    // stored.
    SourceMaterial link_;
};

TEST_F(WebLinkEditorTest, ANewLinkIsTypedWithTheHintUntilTheAddressIsComplete) {
    WebLinkEditor* sheet = present(std::nullopt);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Add Web Link");
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_EQ(sheet->titleField()->placeholderText(), "Course syllabus");
    EXPECT_EQ(sheet->addressField()->placeholderText(), "https://");
    EXPECT_FALSE(sheet->addressHint()->isVisible());
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    QTest::keyClicks(sheet->titleField(), "Course website");
    // The title is already filled in, so the scheme alone keeps Save disabled here.
    QTest::keyClicks(sheet->addressField(), "ftp://example.edu");
    EXPECT_TRUE(sheet->addressHint()->isVisible());
    EXPECT_EQ(sheet->addressHint()->text(), "Enter a full http:// or https:// website address.");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Selected first, so the typing replaces the ftp address instead of adding to it; the spaces
    // around the new one do not count against it.
    sheet->addressField()->selectAll();
    QTest::keyClicks(sheet->addressField(), " https://example.edu/cs101 ");
    EXPECT_FALSE(sheet->addressHint()->isVisible());
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    QTest::keyClick(sheet->addressField(), Qt::Key_Return);
    ASSERT_TRUE(closes(sheet));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    ASSERT_EQ(stored().materials.size(), 2u);
    EXPECT_EQ(stored().materials[1].title, "Course website");
    EXPECT_EQ(model_->state().materials.size(), 2u);
}

TEST_F(WebLinkEditorTest, ASavedLinkLoadsAndARefusedSaveStaysInTheSheet) {
    WebLinkEditor* sheet = present(link_.currentRevisionID);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit Web Link");
    EXPECT_EQ(sheet->titleField()->text(), "Syllabus");
    EXPECT_EQ(sheet->addressField()->text(), "https://example.edu/cs101/syllabus");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // Stores a second revision behind the open sheet, which still holds the first.
    MaterialService(library_.repository())
        .reviseWebLink(link_.id, "Syllabus", "https://example.edu/v2", std::nullopt);
    sheet->addressField()->selectAll();
    QTest::keyClicks(sheet->addressField(), "https://example.edu/mine");
    QTest::keyClick(sheet->addressField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    EXPECT_EQ(sheet->failureLabel()->text(),
              "This link changed after you opened it. Reopen it to review the current address.");
    EXPECT_EQ(sheet->failureLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->addressField()->text(), "https://example.edu/mine");
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    // Two revisions are SetUp's and the one stored behind the sheet; the refused save added none.
    EXPECT_EQ(stored().materialRevisions.size(), 2u);

    QTest::keyClick(sheet->addressField(), Qt::Key_Escape);
    ASSERT_TRUE(closes(sheet));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
}

}  // namespace web_link_editor_test
}  // namespace velto
