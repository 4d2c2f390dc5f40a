// The registrar panel as the student uses it: fields filled in when it comes on screen, the
// buttons and links each state offers, a lookup against a loopback registrar shown and
// imported, and what leaving the screen abandons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/RegistrarImportView.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RegistrarServer.h"

namespace velto {
namespace registrar_import_view_test {

// Drives a registrar panel over a real workspace model, with a loopback registrar answering its
// lookups and a fake desktop host recording the pages it opens. The fixture stores one term and
// one class, launches the model on that library and builds the panel unshown, since it is coming
// on screen that fills the fields. Tests then type and click as a student would and read back
// which widgets the panel offers. Where timing matters, the registrar is held, the state in
// between is checked, and it is released while the event loop is pumped.
const Uuid kClassID = fixtures::uuid(1);
const Uuid kTermID = fixtures::uuid(2);

class RegistrarImportViewTest : public ::testing::Test {
  protected:
    // The library is filled before the model launches on it, and the model is pointed at the
    // loopback registrar before `init()`. The panel is given the class's id, from which it finds
    // the name and term.
    RegistrarImportViewTest() {
        library.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall Semester (Law) 2025"));
            state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "T&Q ARTS 46"));
        });
        model = std::make_unique<WorkspaceModel>(host, library.launch());
        model->setUniversityEnvironment(registrar.environment());
        model->init();
        view = std::make_unique<RegistrarImportView>(*model, kClassID);
        view->resize(620, 480);
    }

    void show() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Asks whether the panel itself has hidden the widget: `isVisibleTo` ignores whether the panel
    // is on screen, so the answer holds before `show()` too.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(view.get()); }

    // Members are destroyed in reverse order: the view goes before the model it refers to, and the
    // model before the host and library.
    testing::RegistrarServer registrar;
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<RegistrarImportView> view;
};

TEST_F(RegistrarImportViewTest, ComingOnScreenFillsTheLookupFromTheClass) {
    ASSERT_EQ(view->termPicker()->count(), 9);
    EXPECT_EQ(view->termPicker()->itemText(0), "Winter");
    EXPECT_EQ(view->termPicker()->itemText(8), "Fall Semester (Law)");
    EXPECT_LE(view->termPicker()->maximumWidth(), 300);
    EXPECT_EQ(view->yearStepper()->minimum(), 1900);
    EXPECT_EQ(view->yearStepper()->maximum(), 2100);
    EXPECT_EQ(view->departmentField()->text(), "");

    show();
    // The class name "T&Q ARTS 46" is split at its last blank: the department keeps its inner
    // blank and the course is "46". The term "Fall Semester (Law) 2025" likewise gives the picker
    // its name and the stepper 2025.
    EXPECT_EQ(view->departmentField()->text(), "T&Q ARTS");
    EXPECT_EQ(view->courseField()->text(), "46");
    EXPECT_EQ(view->yearStepper()->text(), "Year 2025");
    EXPECT_EQ(view->termPicker()->currentText(), "Fall Semester (Law)");
    EXPECT_EQ(view->departmentField()->accessibleName(), "Zantic department");
    EXPECT_EQ(view->courseField()->accessibleName(), "Zantic course number");
    EXPECT_TRUE(view->findButton()->isEnabled());
    EXPECT_TRUE(shown(view->quorvaneLink()));
    EXPECT_FALSE(shown(view->progressRow()));
    EXPECT_FALSE(shown(view->resultPanel()));
    EXPECT_FALSE(shown(view->feedbackLabel()));
}

TEST_F(RegistrarImportViewTest, WithoutAValidLookupNothingCanBeLookedUpOrOpened) {
    show();
    // Selecting first makes the typing replace the "46" filled in, so the field holds just "46 and
    // 47", which is no single course number.
    view->courseField()->selectAll();
    QTest::keyClicks(view->courseField(), "46 and 47");
    EXPECT_FALSE(view->findButton()->isEnabled());
    EXPECT_FALSE(shown(view->quorvaneLink()));
    // The catalogue is always there.
    EXPECT_TRUE(shown(view->catalogueLink()));
    QTest::mouseClick(view->catalogueLink(), Qt::LeftButton);
    ASSERT_EQ(host.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host.callsTo("openURL")[0].arguments[0], "https://catalogue.zantic.edu/allcourses/");
    host.openURLAnswers.push_back(false);  // no browser took it
    QTest::mouseClick(view->catalogueLink(), Qt::LeftButton);
    EXPECT_EQ(model->errorMessage(), "The system could not open the page at catalogue.zantic.edu.");
}

TEST_F(RegistrarImportViewTest, ALookupRunsShowsItsScheduleAndImportsIt) {
    show();
    QTest::mouseClick(view->quorvaneLink(), Qt::LeftButton);
    ASSERT_EQ(host.callsTo("openURL").size(), 1u);
    // The department's "&" must arrive as %26; left bare it would end the Dept value and start
    // another parameter.
    EXPECT_EQ(host.callsTo("openURL")[0].arguments[0],
              "https://quorvane.reg.zantic.edu/perl/Quorvane?YearTerm=2025-8F&Dept=T%26Q%20ARTS"
              "&CourseNum=46");

    // Held before the click, so that the answer cannot arrive before the progress row and the
    // disabled button are checked.
    registrar.hold();
    QTest::mouseClick(view->findButton(), Qt::LeftButton);
    EXPECT_FALSE(view->findButton()->isEnabled());
    EXPECT_TRUE(shown(view->progressRow()));
    registrar.release();
    ASSERT_TRUE(
        testing::pumpUntil([&] { return shown(view->resultPanel()); }, std::chrono::seconds(30)));
    EXPECT_FALSE(shown(view->progressRow()));
    EXPECT_TRUE(view->findButton()->isEnabled());

    const std::string title = "T&Q ARTS 46 \u00B7 Fall Semester (Law) 2025 schedule";
    EXPECT_EQ(view->resultTitle()->text().toStdString(), title);
    // Plain text keeps a label from reading its content as markup.
    EXPECT_EQ(view->resultTitle()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->scheduleText()->height(), 160);
    EXPECT_TRUE(view->scheduleText()->isReadOnly());
    EXPECT_TRUE(view->scheduleText()->toPlainText().contains(QStringLiteral("M\u00FCller, D.")));

    // Blanks typed around the department form the same lookup: the schedule stays.
    view->departmentField()->end(false);
    // `end(false)` and `home(false)` move the cursor without selecting, so the blanks are added
    // around the text instead of replacing it.
    QTest::keyClicks(view->departmentField(), "  ");
    view->departmentField()->home(false);
    QTest::keyClicks(view->departmentField(), " ");
    EXPECT_EQ(view->departmentField()->text(), " T&Q ARTS  ");
    EXPECT_TRUE(shown(view->resultPanel()));

    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    ASSERT_TRUE(shown(view->feedbackLabel()));
    EXPECT_EQ(view->feedbackLabel()->text().toStdString(),
              "Imported " + title + " to class materials.");
    EXPECT_TRUE(shown(view->resultPanel()));

    // Another term is another lookup: the schedule and the sentence go.
    view->termPicker()->setCurrentIndex(0);
    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the user,
    // so the test emits it.
    emit view->termPicker()->activated(0);
    EXPECT_FALSE(shown(view->resultPanel()));
    EXPECT_FALSE(shown(view->feedbackLabel()));
}

TEST_F(RegistrarImportViewTest, LeavingTheScreenAbandonsTheLookupAndKeepsTheFields) {
    show();
    registrar.hold();
    QTest::mouseClick(view->findButton(), Qt::LeftButton);
    ASSERT_TRUE(shown(view->progressRow()));
    // Waits until the request has reached the registrar; otherwise hiding the panel might only
    // cancel a lookup that was never sent.
    ASSERT_TRUE(testing::pumpUntil([&] { return registrar.received() == 1; }));

    view->hide();
    EXPECT_FALSE(view->state().lookingUp());
    registrar.release();
    // The late answer is sent while the panel is hidden, so the checks below cover an answer
    // nobody waits for any more.
    ASSERT_TRUE(testing::pumpUntil([&] { return registrar.answered() == 1; }));

    // Edited fields are not filled in again when the panel comes back.
    view->state().setCourse("161");
    show();
    // The condition is never true, so this just runs the event loop for 200 ms, time for a stale
    // answer or a second filling to show itself.
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(view->courseField()->text(), "161");
    EXPECT_EQ(view->departmentField()->text(), "T&Q ARTS");
    EXPECT_FALSE(shown(view->progressRow()));
    EXPECT_FALSE(shown(view->resultPanel()));
}

TEST_F(RegistrarImportViewTest, AFailureIsShownAsPlainSelectableText) {
    // The status is 200, so the failure has to be told from the body. The sentence expected below
    // is the panel's own and carries none of the reply's markup.
    registrar.replyWith(200, "text/plain",
                        testing::kRegistrarHeading + "No courses matched <b>T&Q</b>.\n");
    show();
    QTest::mouseClick(view->findButton(), Qt::LeftButton);
    ASSERT_TRUE(
        testing::pumpUntil([&] { return shown(view->feedbackLabel()); }, std::chrono::seconds(30)));
    EXPECT_EQ(view->feedbackLabel()->text(),
              "No sections match this department, course number and term.");
    EXPECT_EQ(view->feedbackLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->feedbackLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown(view->resultPanel()));
}

}  // namespace registrar_import_view_test
}  // namespace velto
