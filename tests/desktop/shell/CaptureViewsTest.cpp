// The capture screens as widgets offscreen: the capture page's class picker and bodies, the
// class capture view creating the coordinator, the controls recording through the real
// coordinator, a refresh that leaves the choices on screen alone, and the screens in light and
// dark.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/CaptureMenuItems.h"
#include "Velto_Desktop/capture/CaptureWorkspaceView.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureError.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeCapture.h"
#include "tests/support/HeardAnnouncements.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace capture_views_test {

using testing::pumpUntil;

// SetUp stores these as one term and two classes, algorithms at index 0 of state.classes and
// biology at index 1. That order is why tests reach for classes.at(1) when they want to change a
// class other than CS 161.
const Uuid kTerm = fixtures::uuid(10);
const Uuid kAlgorithms = fixtures::uuid(1);
const Uuid kBiology = fixtures::uuid(2);
// The second entry carries no drive_folder_id, and the destination picker is still expected to
// list it: both names appear under "Synced folders" in the first test.
const std::string kSyncedClasses =
    R"([{"name":"Design and Analysis of Algorithms","course_code":"CS 161",)"
    R"("drive_folder_id":"1AbC-_x"},{"name":"Cell Biology","course_code":"BIO 110"}])";

// Reads the rows in order, headings and the placeholder included, so indexes count those too. With
// the classes SetUp stores, row 0 is "Choose a class", row 1 is "Fall 2026" and row 2 is the BIO
// 110 entry.
std::vector<std::string> entries(const QComboBox& picker) {
    std::vector<std::string> texts;
    for (int i = 0; i < picker.count(); ++i) texts.push_back(picker.itemText(i).toStdString());
    return texts;
}

// Picks the entry as the student does: the write hangs on the activation.
void choose(QComboBox& picker, const QString& text) {
    // findText gives -1 when no entry has this text. The assertion then records the text and
    // leaves this helper only; the calling test runs on.
    const int index = picker.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker.setCurrentIndex(index);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the signal is
    // sent by hand. The index is set first so that a handler reading the picker's current entry
    // finds the new one.
    emit picker.activated(index);
}

// Runs each test on a real workspace window twice, once per look. The window fixture supplies the
// library, host, model and window; this class adds a fake recorder behind the model's capture
// hand-off. Tests set up the library or selection, show the capture page, act on its widgets, and
// then let the fake answer or finish the take. Library changes made behind the model's back reach
// the screen only once the test polls or refreshes. The page and its controls are looked up again
// on each call, because a change of route or class may replace them.
class CaptureViewsTest : public testing::WorkspaceWindowFixture<>,
                         public ::testing::TestWithParam<bool> {
  protected:
    // The capture folder lies inside the temporary library's folder. Base class members are built
    // before these, so library_ is ready here, and GoogleTest sets the parameter before it
    // constructs the fixture, so GetParam() can be used in an initializer.
    testing::FakeCapture fake_{library_.folder() / "capture"};
    testing::ScopedLook desktop_{GetParam()};

    // The order matters. Terms and classes are in the library before the model starts on it, and
    // the class list and the factory are in place before a capture view comes on screen, since
    // that is when the coordinator gets created.
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTerm, "Fall 2026"));
            ClassEnrollment algorithms = fixtures::enrollment(kAlgorithms, kTerm, "CS 161");
            algorithms.title = "Design and Analysis of Algorithms";
            ClassEnrollment biology = fixtures::enrollment(kBiology, kTerm, "BIO 110");
            biology.title = "Cell Biology";
            // With an empty section the picker label ends after the title: "BIO 110 · Cell
            // Biology". CS 161 keeps the section of the fixture and reads "CS 161 · Design and
            // Analysis of Algorithms · 001", so both label forms are covered.
            biology.section = "";
            state.classes = {algorithms, biology};
        });
        fake_.writeClassList(kSyncedClasses);
        model_ = library_.startModel(host_);
        model_->captureHandOff().setFactory(fake_.factory());
    }
    // The window goes first because its views work on the model. Both are released here and not
    // left to the destructors: fake_ belongs to this derived class and would be destroyed before
    // the members of the base, while the model may still hold a coordinator made by it.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    // Selects the route before the window is made, so that the window opens on the capture page. A
    // failed assertion leaves only this helper.
    void showCapturePage() {
        model_->setSelection(WorkspaceRoute::capture());
        ASSERT_TRUE(showWindow(QSize(1260, 820)));
    }
    // Needs a shown window with the capture route selected. On another page the cast gives null,
    // so this must not be called after a switch to a different route.
    CaptureWorkspaceView& page() {
        return *qobject_cast<CaptureWorkspaceView*>(window_->findChild<WorkspaceView*>()->page());
    }
    // Uses EXPECT because the ASSERT macros return without a value and so fit only void functions.
    // Call it once the class capture view has its controls; tests wait for the coordinator or the
    // controls first.
    CaptureControls& controls() {
        ClassCaptureView* view = page().classCaptureView();
        EXPECT_TRUE(view && view->controls());
        return *view->controls();
    }
    std::string look() const { return GetParam() ? "dark" : "light"; }
    // Pending events are handled first so that the picture shows the latest layout and text. The
    // look is added to the name, so the two runs don't overwrite each other: "capture-page-idle"
    // becomes "capture-page-idle-light" or "capture-page-idle-dark".
    void save(const std::string& name) {
        QApplication::processEvents();
        testing::saveScreen(*window_, name + "-" + look());
    }
};

// Follows one class from the picker to a filed take. On the way it makes a destination choice that
// is never saved, to check that a refresh neither drops nor stores it, and then goes back to the
// local destination, which needs no mapping.
TEST_P(CaptureViewsTest, ThePagePicksTheClassAndItsControlsRecord) {
    showCapturePage();
    QComboBox& picker = *page().classPicker();
    EXPECT_EQ(entries(picker), (std::vector<std::string>{
                                   "Choose a class", "Fall 2026", "BIO 110 \u00b7 Cell Biology",
                                   "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001"}));
    EXPECT_EQ(page().body()->objectName(), "chooseClass");
    EXPECT_EQ(model_->captureHandOff().coordinator(), nullptr) << "no capture view shown yet";
    save("capture-page-choose");

    choose(picker, "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001");
    EXPECT_EQ(model_->captureHandOff().classID(), kAlgorithms);
    ASSERT_TRUE(page().classCaptureView());
    ASSERT_TRUE(pumpUntil([&] { return model_->captureHandOff().coordinator() != nullptr; }))
        << "the class capture view created the coordinator when it came on screen";
    ASSERT_TRUE(page().classCaptureView()->controls());
    EXPECT_EQ(controls().statusLabel()->text(), "Idle");
    EXPECT_EQ(entries(*controls().destinationPicker()),
              (std::vector<std::string>{"CS 161 \u00b7 On this computer", "Synced folders",
                                        "Design and Analysis of Algorithms", "Cell Biology"}));
    EXPECT_EQ(controls().startButton()->accessibleName(), "Start recording for CS 161");
    save("capture-page-idle");

    // A refresh that changes another record keeps the choices on screen and writes nothing.
    choose(*controls().destinationPicker(), "Design and Analysis of Algorithms");
    ASSERT_TRUE(controls().mappingButton()->isVisible());
    EXPECT_EQ(controls().mappingButton()->text(), "Save Mapping");
    EXPECT_FALSE(controls().startButton()->isEnabled());
    EXPECT_EQ(controls().issueLabel()->text(),
              "Save this mapping to record to the selected synced folder.");
    // The address is kept to compare after the refresh. Equal text would not be enough, since
    // controls built anew could show the same words and still have lost an unsaved choice.
    CaptureControls* shown = &controls();
    library_.update([](ContextState& state) { state.classes.at(1).title = "Cell Biology II"; });
    // Taken after the test's own update, so that a higher revision later can only come from a
    // write made during or after the poll. The repository is refreshed before the comparison to
    // pick up such a write.
    const std::uint64_t revision = library_.repository().state().revision;
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->state().classes.at(1).title, "Cell Biology II");
    EXPECT_EQ(&controls(), shown) << "the same controls";
    EXPECT_EQ(model_->captureHandOff().classID(), kAlgorithms);
    // The choice is held by course code while the picker shows the name: the entry "Design and
    // Analysis of Algorithms" in the class list has the course code "CS 161".
    EXPECT_EQ(controls().controls().destinationID(), "CS 161");
    EXPECT_EQ(controls().destinationPicker()->currentText(), "Design and Analysis of Algorithms");
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().revision, revision) << "no library write";

    // Back on this computer, then record.
    choose(*controls().destinationPicker(), "CS 161 \u00b7 On this computer");
    ASSERT_TRUE(controls().startButton()->isEnabled());
    QTest::mouseClick(controls().startButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
        return model_->captureHandOff().coordinator()->state() == CaptureState::recording;
    }));
    EXPECT_TRUE(controls().stopButton()->isVisible());
    EXPECT_FALSE(controls().startButton()->isVisible());
    EXPECT_EQ(controls().statusLabel()->text(), "Recording");
    EXPECT_FALSE(page().classPicker()->isVisible()) << "pinned while recording";
    save("capture-page-recording");

    QTest::mouseClick(controls().stopButton(), Qt::LeftButton);
    // Checked without pumping: the click itself moves the coordinator to finalizing. The recording
    // is filed only after the fake finishes the take on the next line.
    EXPECT_EQ(model_->captureHandOff().coordinator()->state(), CaptureState::finalizing);
    ASSERT_TRUE(fake_.finishRecording());
    ASSERT_EQ(model_->state().recordings.size(), 1u);
    EXPECT_EQ(model_->state().recordings[0].classID, kAlgorithms);
    // The take is said saved, and heard so: a notification that comes on the screen.
    QLabel* result = controls().resultLabel();
    ASSERT_TRUE(pumpUntil([&] { return result->isVisible(); }));
    EXPECT_EQ(result->text().toStdString(), CaptureControlsModel::kTakeSaved);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->role(), QAccessible::Notification);
    save("capture-page-take-saved");
    EXPECT_TRUE(page().classPicker()->isVisible());
    EXPECT_EQ(page().classPicker()->currentText(),
              "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001");
}

// The recorder's status is news when it changes, not on each visit to the page that shows it:
// back on Capture with the recorder idle as it was, "Idle" is not heard again; a change is.
TEST_P(CaptureViewsTest, TheStatusIsHeardWhenItChangesNotOnEachVisit) {
    // Setting the class on the hand-off beforehand lets the page open straight on that class's
    // controls, with no picking.
    model_->captureHandOff().setClassID(kAlgorithms);
    showCapturePage();
    // The conditions stand in this order because controls() reports a test failure when the view
    // or its controls are null; the short circuit keeps it from being called while the page is
    // still being built.
    const auto controlsShown = [&] {
        return pumpUntil([&] {
            return page().classCaptureView() && page().classCaptureView()->controls() &&
                   controls().statusLabel()->isVisible();
        });
    };
    ASSERT_TRUE(controlsShown());
    ASSERT_EQ(controls().statusLabel()->text(), "Idle");

    // Starts listening only after the first "Idle" is on screen, so that first showing does not
    // count. The messages add up over both visits, so the list must still be empty after the
    // second.
    testing::HeardAnnouncements heard;
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        model_->setSelection(WorkspaceRoute::welcome());
        QApplication::processEvents();
        model_->setSelection(WorkspaceRoute::capture());
        ASSERT_TRUE(controlsShown());
        QApplication::processEvents();
        EXPECT_EQ(controls().statusLabel()->text(), "Idle");
        EXPECT_EQ(heard.messages(), std::vector<std::string>{}) << "heard on a visit";
    }

    QTest::mouseClick(controls().startButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
        return model_->captureHandOff().coordinator()->state() == CaptureState::recording;
    }));
    QApplication::processEvents();
    EXPECT_EQ(heard.count("Recording"), 1) << ::testing::PrintToString(heard.messages());
    QTest::mouseClick(controls().stopButton(), Qt::LeftButton);
    ASSERT_TRUE(fake_.finishRecording());
}

// A refresh changes the pickers only where what they show changes: one that changes nothing
// they show leaves both alone (a picker filled again is heard again and its open list loses its
// place), a class renamed changes its entry in place, and the keyboard stays on the picker.
TEST_P(CaptureViewsTest, ARefreshChangesThePickersOnlyWhereTheyChange) {
    // Uses an active window, unlike showCapturePage(), because a widget gets keyboard focus only
    // in the active window and this test follows the focus.
    model_->setSelection(WorkspaceRoute::capture());
    ASSERT_TRUE(showActiveWindow(QSize(1260, 820)));
    QComboBox& classes = *page().classPicker();
    choose(classes, "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001");
    ASSERT_TRUE(pumpUntil(
        [&] { return page().classCaptureView() && page().classCaptureView()->controls(); }));
    QComboBox& destinations = *controls().destinationPicker();
    classes.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(classes.hasFocus());
    // Counts resets, removals and insertions in either picker's item model. A text changed in
    // place arrives as dataChanged, which is not counted, so a rename may alter an entry while
    // this stays at 0.
    int remade = 0;
    for (QComboBox* picker : {&classes, &destinations}) {
        QAbstractItemModel* items = picker->model();
        QObject::connect(items, &QAbstractItemModel::modelReset, [&] { ++remade; });
        QObject::connect(items, &QAbstractItemModel::rowsRemoved, [&] { ++remade; });
        QObject::connect(items, &QAbstractItemModel::rowsInserted, [&] { ++remade; });
    }
    // Records each move of the focus, including moves to no widget. A picker that lost the focus
    // and got it back would pass the hasFocus() check at the end but leave entries here.
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });

    library_.update([](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(90), kBiology));
    });
    testing::pollAndWait(*model_);
    EXPECT_EQ(remade, 0) << "a proposal into another class";

    library_.update([](ContextState& state) { state.classes.at(1).title = "Cell Biology II"; });
    testing::pollAndWait(*model_);
    EXPECT_EQ(remade, 0) << "another class renamed";
    EXPECT_EQ(entries(classes).at(2), "BIO 110 \u00b7 Cell Biology II");
    EXPECT_EQ(classes.currentText(), "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001");
    EXPECT_EQ(destinations.currentText(), "CS 161 \u00b7 On this computer");

    // A class added: one entry more, the others where they were or changed in place.
    int reset = 0;
    // One insertion is expected now, so remade no longer serves and only a full reset counts as a
    // failure. The new class is stored last but listed between BIO 110 and CS 161, which means the
    // picker orders by course code and not by storage.
    QObject::connect(classes.model(), &QAbstractItemModel::modelReset, [&] { ++reset; });
    library_.update([](ContextState& state) {
        ClassEnrollment chemistry = fixtures::enrollment(fixtures::uuid(3), kTerm, "CHEM 101");
        chemistry.title = "Chemistry";
        state.classes.push_back(chemistry);
    });
    testing::pollAndWait(*model_);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(entries(classes), (std::vector<std::string>{
                                    "Choose a class", "Fall 2026", "BIO 110 \u00b7 Cell Biology II",
                                    "CHEM 101 \u00b7 Chemistry \u00b7 001",
                                    "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001"}));
    EXPECT_EQ(classes.currentText(), "CS 161 \u00b7 Design and Analysis of Algorithms \u00b7 001");
    // qApp outlives the test while moves is a local, so the connection has to go before the window
    // is closed in TearDown and the focus moves again.
    QObject::disconnect(watch);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    EXPECT_TRUE(classes.hasFocus());
}

// Shows that the controls judge the block by the chosen destination. The coordinator is blocked
// from the start for want of a class list, yet the status reads "Idle" while the destination is
// local, and turns to "Blocked" once a synced folder is the saved one.
TEST_P(CaptureViewsTest, TheIssueLineNamesWhatBlocksRecording) {
    // No synced class list: blocked, which a recording kept on this computer does not need.
    std::filesystem::remove(fake_.configuration.catalogURL);
    model_->captureHandOff().setClassID(kBiology);
    showCapturePage();
    ASSERT_TRUE(pumpUntil([&] { return model_->captureHandOff().coordinator() != nullptr; }));
    ASSERT_EQ(model_->captureHandOff().coordinator()->state(), CaptureState::blocked);
    const std::string catalogIssue = *model_->captureHandOff().coordinator()->catalogIssue();
    EXPECT_EQ(controls().statusLabel()->text(), "Idle");
    EXPECT_FALSE(controls().issueLabel()->isVisible());
    EXPECT_TRUE(controls().startButton()->isEnabled());
    save("capture-controls-local-catalog-block");

    // A synced folder chosen: the class list's problem blocks it.
    library_.update([](ContextState& state) {
        state.classes.at(1).recordingDestination = RecordingDestination{"1Bio", "BIO 110"};
    });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(controls().controls().destinationID(), "BIO 110") << "follows the saved mapping";
    EXPECT_EQ(controls().statusLabel()->text(), "Blocked");
    EXPECT_EQ(controls().issueLabel()->text().toStdString(), catalogIssue);
    // Both lines are heard as they change: screen readers speak a notification that comes.
    for (QLabel* line : {controls().statusLabel(), controls().issueLabel()})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::Notification)
            << line->text().toStdString();
    EXPECT_FALSE(controls().startButton()->isEnabled());
    // With no class list there is no "Synced folders" heading and no folder to offer. The saved
    // mapping keeps an entry of its own, marked unavailable, so the picker can still show what is
    // selected.
    EXPECT_EQ(entries(*controls().destinationPicker()),
              (std::vector<std::string>{"BIO 110 \u00b7 On this computer",
                                        "BIO 110 \u00b7 Unavailable"}));
    save("capture-controls-blocked");
}

// Every state the controls can show reads as words in the status row, each on screen.
TEST_P(CaptureViewsTest, TheStatusRowNamesEachStateInWords) {
    model_->captureHandOff().setClassID(kAlgorithms);
    showCapturePage();
    ASSERT_TRUE(pumpUntil([&] { return model_->captureHandOff().coordinator() != nullptr; }));
    CaptureCoordinator& capture = *model_->captureHandOff().coordinator();
    // Waits for the coordinator's state and then reads the label, so a label that lagged behind
    // the state would fail. The calls below depend on their order: each state is reached from the
    // one before it.
    auto shows = [&](CaptureState state, const char* words, const std::string& screen) {
        SCOPED_TRACE(words);
        ASSERT_TRUE(pumpUntil([&] { return capture.state() == state; }));
        EXPECT_EQ(controls().statusLabel()->text().toStdString(), words);
        save("capture-controls-" + screen);
    };
    shows(CaptureState::idle, "Idle", "idle");

    fake_.status = testing::FakeCapture::Status::notDetermined;  // the start waits for it
    QTest::mouseClick(controls().startButton(), Qt::LeftButton);
    shows(CaptureState::requestingPermission, "Requesting permission", "requesting-permission");
    fake_.answerPermission(true);
    shows(CaptureState::recording, "Recording", "recording");
    QTest::mouseClick(controls().stopButton(), Qt::LeftButton);
    shows(CaptureState::finalizing, "Finalizing", "finalizing");
    // Ends the newest recorder's take with false, which leaves the coordinator blocked, whereas
    // finishRecording() in the first test ends with a recording in the library.
    fake_.made.back()->finish(false);
    shows(CaptureState::blocked, "Blocked", "blocked-after-take");
}

TEST_P(CaptureViewsTest, WithoutClassesThePageOffersANewClass) {
    // Both classes stay in the library but are archived, and the page then behaves as if there
    // were none: the picker is hidden and the body offers a new class.
    library_.update([](ContextState& state) {
        for (ClassEnrollment& each : state.classes) each.archived = true;
    });
    testing::refreshAndWait(*model_);
    showCapturePage();
    EXPECT_FALSE(page().classPicker()->isVisible());
    EXPECT_EQ(page().body()->objectName(), "noClasses");
    auto* newClass = page().body()->findChild<QPushButton*>(QStringLiteral("newClass"));
    ASSERT_TRUE(newClass);
    EXPECT_EQ(newClass->text(), "New Class\u2026");
    save("capture-page-no-classes");
    newClass->click();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
}

// Bool() gives false and then true, so each TEST_P above runs as "light" and as "dark". These
// suffixes match what look() adds to the saved screens.
INSTANTIATE_TEST_SUITE_P(Looks, CaptureViewsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "dark" : "light");
                         });

TEST(ClassCaptureViewTest, AFailedCreationOffersToTryAgain) {
    testing::TemporaryLibrary library;
    testing::FakeCapture fake(library.folder() / "capture");
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kAlgorithms, std::nullopt, "CS 161"));
    });
    testing::FakeHost host;
    auto model = library.startModel(host);
    // The factory captures this by reference, so one factory fails on the first attempt and works
    // on the retry without being set again.
    bool fails = true;
    model->captureHandOff().setFactory([&]() -> std::shared_ptr<CaptureCoordinator> {
        if (fails) throw CaptureError::leaseUnavailable();
        return fake.make();
    });
    ClassCaptureView view(*model, model->state().classes.at(0));
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(model->errorMessage(),
              "The shared recording lease could not be opened. Check local capture storage "
              "permissions.");
    auto* retry = view.findChild<QPushButton*>(QStringLiteral("initializeCapture"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), "Initialize Local Capture");
    EXPECT_EQ(view.controls(), nullptr);

    fails = false;
    retry->click();
    // The coordinator exists as soon as the click returns, but the view swaps the retry button for
    // its controls later, hence the wait on the next line.
    ASSERT_TRUE(model->captureHandOff().coordinator());
    ASSERT_TRUE(pumpUntil([&] { return view.controls() != nullptr; }));
    // The failed attempt throws before it reaches fake.make(), so only the retry is counted.
    EXPECT_EQ(fake.coordinatorsMade, 1);
}

TEST(CaptureMenuItemsWidgetTest, ItShowsTheBlockAndStopsTheRecording) {
    testing::TemporaryLibrary library;
    testing::FakeCapture fake(library.folder() / "capture");
    testing::FakeHost host;
    auto model = library.startModel(host);
    model->captureHandOff().setFactory(fake.factory());
    // No class capture view is on screen here to create the coordinator, so the test asks for it
    // itself before starting a take.
    model->captureHandOff().initializeCapture();
    bool started = false;
    // A class the library does not hold.
    model->captureHandOff().coordinator()->startLocal(
        fixtures::uuid(77), "ECON 1", library.root() / "Recordings",
        [&](std::exception_ptr failure) { started = !failure; });
    ASSERT_TRUE(pumpUntil([&] { return started; }));
    model->setSelection(WorkspaceRoute::capture());
    CaptureWorkspaceView page(*model);
    EXPECT_EQ(page.body()->objectName(), "captureBlock");
    auto* block = page.body()->findChild<CaptureMenuItems*>();
    ASSERT_TRUE(block);
    std::vector<std::string> labels;
    for (QLabel* label : block->findChildren<QLabel*>())
        labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"Capture: recording", "00:00"}));
    auto* stop = block->findChild<QPushButton*>();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text(), "Stop and Finalize Recording");
    stop->click();
    EXPECT_EQ(model->captureHandOff().coordinator()->state(), CaptureState::finalizing);
    ASSERT_TRUE(fake.finishRecording());
}

// The time ticks once a second while recording: the block keeps its widgets, so a keyboard on
// "Stop and Finalize Recording" stays there.
TEST(CaptureMenuItemsWidgetTest, TheTimeTickingKeepsTheKeyboardOnStop) {
    testing::TemporaryLibrary library;
    testing::FakeCapture fake(library.folder() / "capture");
    testing::FakeHost host;
    auto model = library.startModel(host);
    model->captureHandOff().setFactory(fake.factory());
    model->captureHandOff().initializeCapture();
    CaptureCoordinator& capture = *model->captureHandOff().coordinator();
    bool started = false;
    capture.startLocal(fixtures::uuid(77), "ECON 1", library.root() / "Recordings",
                       [&](std::exception_ptr failure) { started = !failure; });
    ASSERT_TRUE(pumpUntil([&] { return started; }));
    model->setSelection(WorkspaceRoute::capture());
    CaptureWorkspaceView page(*model);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* block = page.body()->findChild<CaptureMenuItems*>();
    ASSERT_TRUE(block);
    // A QPointer turns null when its button is destroyed, so the check after the ticks shows
    // whether the block was rebuilt, where a plain pointer would dangle.
    QPointer<QPushButton> stop = block->findChild<QPushButton*>();
    ASSERT_TRUE(stop);
    stop->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(stop->hasFocus());
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });

    // Sends the signal directly instead of waiting three seconds for real ticks. Events are then
    // processed so that updates queued by it are done before the focus is checked.
    for (int tick = 0; tick < 3; ++tick) emit capture.durationChanged();
    QApplication::processEvents();
    // Stops recording focus moves before the stop click below, which removes the focused button
    // and so may move the focus for good reason.
    QObject::disconnect(watch);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    ASSERT_TRUE(stop) << "the same button";
    EXPECT_EQ(block->findChild<QPushButton*>(), stop.data());
    EXPECT_TRUE(stop->hasFocus());
    EXPECT_EQ(stop->text(), "Stop and Finalize Recording");

    // Stopping changes the items: the block shows the new ones.
    stop->click();
    QApplication::processEvents();
    std::vector<std::string> labels;
    for (QLabel* label : block->findChildren<QLabel*>())
        labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Capture: finalizing", "Finalizing recording\u2026"}));
    EXPECT_EQ(block->findChild<QPushButton*>(), nullptr);
    ASSERT_TRUE(fake.finishRecording());
}

}  // namespace capture_views_test
}  // namespace velto
