// The campus panel of the University Services sheet in the real window over a real library:
// the resource picker and its fresh views, the link forms' caption, buttons, pages and
// feedback, the Gradescope import through the open panel, and their pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/CampusLinkForm.h"
#include "Velto_Desktop/university/CampusLinkImportView.h"
#include "Velto_Desktop/university/CampusResourcesView.h"
#include "Velto_Desktop/university/GradescopeImportView.h"
#include "Velto_Desktop/university/RegistrarImportView.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace campus_resources_view_test {

// The class is enrolled in this term, and presentCampus() asks for the sheet by the same class id,
// so these two ids have to stay distinct and match what SetUp stores.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(2);
// Names a course, an assignment and a submission. The Gradescope test sets it against the bare
// course address, which can be saved as a link but does not enable the PDF import.
const std::string kSubmission =
    "https://www.gradescope.com/courses/12/assignments/34/submissions/56";

// Puts one term and one class in the library, opens the window and reaches the campus panel the
// way the app does, through the model's presented editor. Tests then drive the real widgets and
// read the recorded host calls, the model's error message and the widgets' own state.
class CampusResourcesViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // The library is filled before the window opens, so the class is there by the time a sheet is
    // requested for it. A failed ASSERT here makes GoogleTest skip the test body, so tests can use
    // the window without checking it again.
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment physics = fixtures::enrollment(kClassID, kTermID, "PHYS 7A");
            physics.title = "Classical Physics";
            state.classes.push_back(physics);
        });
        ASSERT_TRUE(openWorkspace());
    }

    // The palette belongs to the whole application, so a dark one would leak into later tests.
    // Restoring it here also covers a test that left early on a failed ASSERT.
    void TearDown() override { QApplication::setPalette(palette_); }

    // The sheet on the campus source, as the window presents it.
    UniversityServicesView* presentCampus() {
        // Setting the editor on the model is just a request; the presenter builds the sheet in
        // answer, which is why the sheet is waited for below rather than read at once.
        model_->setPresentedEditor(WorkspaceEditor(
            WorkspaceEditor::UniversityServices{kClassID, UniversitySource::campus}));
        Presenter& presenter = qobject_cast<WorkspaceView*>(window_->centralWidget())->presenter();
        if (!testing::pumpUntil([&] { return presenter.editorSheet() != nullptr; })) return nullptr;
        auto* sheet = qobject_cast<UniversityServicesView*>(presenter.editorSheet());
        // Null stands for three failures: no sheet in time, a sheet of another type, or one that
        // was not exposed. Callers assert on the result before they use it.
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    static CampusResourcesView* panel(UniversityServicesView& sheet) {
        return qobject_cast<CampusResourcesView*>(sheet.content());
    }

    // Picks the resource in the menu, as a click on its row does.
    static void pick(CampusResourcesView& panel, int row) {
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand after the index is set. Settling afterwards means callers see the new
        // resource view and not the old one.
        panel.picker()->setCurrentIndex(row);
        emit panel.picker()->activated(row);
        settle();
    }

    static void settle() {
        // Handling one event can post others, hence several passes. processEvents alone may leave
        // deferred deletions pending, so they are sent explicitly; the check that the old Piazza
        // view is gone depends on this.
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Replaces both texts, title first, so the form briefly holds the new title with the old
    // address. Checks belong after the call.
    static void type(CampusLinkForm& form, const QString& title, const QString& address) {
        form.titleField()->setText(title);
        form.addressField()->setText(address);
    }

    // Read when the fixture is constructed, before a test can change the palette. The accent test
    // also uses it as its light look.
    QPalette palette_ = QApplication::palette();
};

TEST_F(CampusResourcesViewTest, ThePickerListsTheFourResourcesAndStartsAtGradescope) {
    UniversityServicesView* sheet = presentCampus();
    ASSERT_NE(sheet, nullptr);
    CampusResourcesView* resources = panel(*sheet);
    ASSERT_NE(resources, nullptr);
    QComboBox* picker = resources->picker();
    QStringList rows;
    for (int row = 0; row < picker->count(); ++row) rows << picker->itemText(row);
    // The order matters beyond this test: the others pick by row, with 0 for Gradescope, 1 for the
    // registrar, 2 for Piazza and 3 for Zoom.
    EXPECT_EQ(rows, (QStringList{"Gradescope", "Zantic Registrar", "Piazza", "Zantic Zoom"}));
    EXPECT_EQ(picker->currentText(), "Gradescope");
    EXPECT_NE(qobject_cast<GradescopeImportView*>(resources->resourceView()), nullptr);

    pick(*resources, 1);
    EXPECT_EQ(resources->resource(), CampusResource::registrar);
    EXPECT_NE(qobject_cast<RegistrarImportView*>(resources->resourceView()), nullptr);
    pick(*resources, 3);
    // Piazza and Zoom share this view type, so the cast alone cannot tell them apart and the kind
    // is checked too.
    auto* zoom = qobject_cast<CampusLinkImportView*>(resources->resourceView());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->kind(), ZanticCampusLink::Kind::zoom);
}

TEST_F(CampusResourcesViewTest, SwitchingToZoomAndBackLeavesPiazzaEmpty) {
    UniversityServicesView* sheet = presentCampus();
    ASSERT_NE(sheet, nullptr);
    CampusResourcesView* resources = panel(*sheet);
    pick(*resources, 2);
    // A QPointer turns null when its object is destroyed, so the view's end can be checked without
    // touching a dangling pointer.
    QPointer<CampusLinkImportView> piazza =
        qobject_cast<CampusLinkImportView*>(resources->resourceView());
    ASSERT_NE(piazza, nullptr);
    type(*piazza->form(), "Forum", "https://piazza.com/class/k2x9");

    pick(*resources, 3);
    EXPECT_TRUE(piazza.isNull());
    auto* zoom = qobject_cast<CampusLinkImportView*>(resources->resourceView());
    EXPECT_TRUE(zoom->form()->titleField()->text().isEmpty());
    EXPECT_TRUE(zoom->form()->addressField()->text().isEmpty());
    // Zoom's form is filled as well, so text carried over from either form would show up in the
    // Piazza view opened next.
    type(*zoom->form(), "Office hours", "https://zantic.zoom.us/j/98765");

    pick(*resources, 2);
    auto* again = qobject_cast<CampusLinkImportView*>(resources->resourceView());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind(), ZanticCampusLink::Kind::piazza);
    EXPECT_TRUE(again->form()->titleField()->text().isEmpty());
    EXPECT_TRUE(again->form()->addressField()->text().isEmpty());
}

TEST_F(CampusResourcesViewTest, ALinkFormShowsItsCaptionSavesAndClearsTheSentenceOnAnEdit) {
    // The label is spliced into the expected texts: "Piazza" gives "Piazza title", "Piazza URL"
    // and "Save Piazza Link". The address must be one the form accepts for that row.
    struct Case {
        int row;
        QString label;
        std::string helpPage;
        QString address;
    };
    const std::vector<Case> cases = {
        {2, "Piazza", "https://piazza.com/", "https://piazza.com/class/k2x9"},
        {3, "Zantic Zoom", "https://zantic.zoom.us/", "https://zantic.zoom.us/j/98765?pwd=x"},
    };
    UniversityServicesView* sheet = presentCampus();
    ASSERT_NE(sheet, nullptr);
    CampusResourcesView* resources = panel(*sheet);
    // Both cases run in one sheet and one library. The second saves the same title as the first
    // with another address, and still expects the "Saved" sentence rather than the duplicate one.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label.toStdString());
        pick(*resources, each.row);
        auto* view = qobject_cast<CampusLinkImportView*>(resources->resourceView());
        ASSERT_NE(view, nullptr);
        CampusLinkForm& form = *view->form();
        EXPECT_EQ(form.titleField()->accessibleName(), each.label + " title");
        EXPECT_EQ(form.addressField()->accessibleName(), each.label + " URL");
        EXPECT_EQ(form.addressField()->placeholderText(), each.label + " class or meeting URL");
        EXPECT_EQ(form.saveButton()->text(), "Save " + each.label + " Link");
        ASSERT_EQ(form.helpButtons().size(), 1u);
        form.helpButtons()[0]->click();
        EXPECT_EQ(host_.callsTo("openURL").back().arguments.at(0), each.helpPage);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        // Queues the answer for the next openURL call. The click before it ran with nothing queued
        // and left no error.
        host_.openURLAnswers.push_back(false);  // no browser took it
        form.helpButtons()[0]->click();
        EXPECT_TRUE(model_->errorMessage() &&
                    model_->errorMessage()->starts_with("The system could not open the page at "));
        // Cleared so that the next case can again expect no error after its first help click.
        model_->setErrorMessage(std::nullopt);

        // Empty: no caption. Blanks: the caption, and no save.
        EXPECT_FALSE(form.caption()->isVisibleTo(view));
        type(form, "Forum", "   ");
        EXPECT_TRUE(form.caption()->isVisibleTo(view));
        EXPECT_EQ(form.caption()->text(),
                  "Use a HTTPS " + each.label + " class or meeting address.");
        EXPECT_FALSE(form.saveButton()->isEnabled());

        // The ampersand and the tag would be altered if the feedback were read as rich text; the
        // plain text format keeps the title as typed.
        type(form, "Q&A <b>", each.address);
        EXPECT_FALSE(form.caption()->isVisibleTo(view));
        ASSERT_TRUE(form.saveButton()->isEnabled());
        form.saveButton()->click();
        QLabel* feedback = view->feedbackLabel();
        EXPECT_TRUE(feedback->isVisibleTo(view));
        EXPECT_EQ(feedback->textFormat(), Qt::PlainText);
        EXPECT_EQ(feedback->text(), "Saved Q&A <b> to class materials.");
        // The fields still hold the saved title and address, so a second click offers the same
        // link again and gets the duplicate sentence.
        form.saveButton()->click();
        EXPECT_EQ(feedback->text(),
                  "This " + each.label + " link is already in the class materials.");

        // Changing the title alone, with the address untouched, is enough to hide the sentence.
        form.titleField()->setText("Q&A");
        EXPECT_FALSE(feedback->isVisibleTo(view));
    }
}

TEST_F(CampusResourcesViewTest, GradescopeImportsTheChosenPDFOnlyForAnAssignment) {
    UniversityServicesView* sheet = presentCampus();
    ASSERT_NE(sheet, nullptr);
    auto* view = qobject_cast<GradescopeImportView*>(panel(*sheet)->resourceView());
    ASSERT_NE(view, nullptr);
    CampusLinkForm& form = *view->form();
    ASSERT_EQ(form.helpButtons().size(), 2u);
    EXPECT_EQ(form.helpButtons()[0]->text(), "Open Zantic Canvas");
    EXPECT_EQ(form.helpButtons()[1]->text(), "Open Gradescope");
    form.helpButtons()[1]->click();
    EXPECT_EQ(host_.callsTo("openURL").back().arguments.at(0), "https://www.gradescope.com/");
    EXPECT_EQ(view->importButton()->text(), QString::fromUtf8("Import Graded PDF…"));

    type(form, "Graded midterm", "https://www.gradescope.com/courses/12");
    EXPECT_TRUE(form.saveButton()->isEnabled());
    EXPECT_FALSE(view->importButton()->isEnabled());
    type(form, "Graded midterm", QString::fromStdString(kSubmission));
    ASSERT_TRUE(view->importButton()->isEnabled());

    // A failure sits on a plate of its own, not on the one of a saved import.
    auto* plate = static_cast<CampusFeedback*>(view->feedbackLabel()->parentWidget());
    const std::filesystem::path notPDF = library_.folder() / "graded.pdf.txt";
    testing::writeFile(notPDF, std::string("plain text, not a PDF"));
    // Each queued choice answers one file dialog, so it has to be pushed before the click that
    // opens the dialog.
    host_.fileChoices.push_back({notPDF});
    view->importButton()->click();
    EXPECT_TRUE(view->feedbackLabel()->isVisibleTo(view));
    EXPECT_TRUE(plate->showsFailure()) << view->feedbackLabel()->text().toStdString();
    QApplication::processEvents();  // the sheet grows to the plate before it is rendered
    testing::saveScreen(*sheet, "campus-gradescope-failure");

    const std::filesystem::path pdf = library_.folder() / "graded.pdf";
    testing::writeFile(pdf, fixtures::PdfBuilder::pages({"Midterm: 42/50"}));
    host_.fileChoices.push_back({pdf});
    view->importButton()->click();
    EXPECT_EQ(view->feedbackLabel()->text(),
              "Imported Graded midterm. Open the saved PDF in Materials.");
    EXPECT_TRUE(view->feedbackLabel()->isVisibleTo(view));
    EXPECT_FALSE(plate->showsFailure());

    // Cancelled: the sentence stays.
    view->importButton()->click();
    // No choice was queued for this click. The count of three, for the failure, the import and
    // this one, proves that the dialog was really asked for.
    EXPECT_EQ(host_.callsTo("chooseFiles").size(), 3u);
    EXPECT_TRUE(view->feedbackLabel()->isVisibleTo(view));
    // A single added slash counts as an edit and hides the sentence.
    form.addressField()->setText(QString::fromStdString(kSubmission + "/"));
    EXPECT_FALSE(view->feedbackLabel()->isVisibleTo(view));
}

// How many fully covered pixels of a button's text are in the colour.
int pixelsIn(QPushButton& button, const QColor& colour) {
    // The match is exact, alpha included, so blended pixels at the glyph edges do not count. The
    // total varies with font and screen scale; compare it with zero rather than a fixed number.
    const QImage image = button.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour.rgba();
    }
    return count;
}

TEST_F(CampusResourcesViewTest, LinksTakeTheAccentOfALookSwitchedToWhileTheSheetIsOpen) {
    UniversityServicesView* sheet = presentCampus();
    ASSERT_NE(sheet, nullptr);
    CampusResourcesView* resources = panel(*sheet);
    const QColor lightAccent =
        WorkspacePalette::color(WorkspacePalette::Role::accent, Appearance::light);
    const QColor darkAccent =
        WorkspacePalette::color(WorkspacePalette::Role::accent, Appearance::dark);
    for (int row : {0, 1}) {  // Gradescope's form, the registrar's lookup
        SCOPED_TRACE(resources->picker()->itemText(row).toStdString());
        pick(*resources, row);
        // Gathered once, before the palette changes, so the same buttons must take on the new
        // colour. The minimum of two below keeps the colour checks from passing on an empty list.
        std::vector<QPushButton*> links;
        for (QPushButton* button : resources->resourceView()->findChildren<QPushButton*>())
            if (button->isFlat() && button->isVisibleTo(sheet)) links.push_back(button);
        ASSERT_GE(links.size(), 2u);
        // Dark comes first because the sheet opens in the light look, so both passes are real
        // switches. Ending on light gives the next row the same start.
        for (bool dark : {true, false}) {
            QApplication::setPalette(dark ? testing::darkDesktopPalette() : palette_);
            settle();
            if (dark) testing::saveScreen(*sheet, "campus-switched-to-dark-" + std::to_string(row));
            const QColor now = dark ? darkAccent : lightAccent;
            const QColor before = dark ? lightAccent : darkAccent;
            for (QPushButton* link : links) {
                SCOPED_TRACE(link->text().toStdString());
                EXPECT_GT(pixelsIn(*link, now), 0);
                // After the switch to dark, a link needs some pixels of the dark accent and none
                // of the light one, which would reveal a stale colour. This works only while the
                // two accents differ.
                EXPECT_EQ(pixelsIn(*link, before), 0);
            }
        }
    }
}

}  // namespace campus_resources_view_test
}  // namespace velto
