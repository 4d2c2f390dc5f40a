// The Lectures tab offscreen on real libraries: the empty tab, the split view with an
// unassigned lecture, the detail with a transcript and how it survives refreshes, plain file
// names, the feed's invisible characters as marks in every view of them, the virtualised cue
// list, the audio row playing through a fake output, the class
// change sheet with its confirmation and refusal caption, and the class history. Each screen is
// rendered light and dark to build/screens/.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/FittedLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/TranscriptCitationCorrectionView.h"
#include "Velto_Desktop/lectures/LectureAudioRow.h"
#include "Velto_Desktop/lectures/LectureDetailView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/lectures/RecordingAssociationHistoryView.h"
#include "Velto_Desktop/lectures/RecordingClassAssociationEditor.h"
#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/SettingsLecturesTab.h"
#include "platform/InvisibleCharacters.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/HeardAnnouncements.h"
#include "tests/support/LectureTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace lecture_views_test {

using namespace std::chrono_literals;
using testing::EveryList;
using testing::FakeAudioOutput;
using testing::LectureFixture;

bool shown(const QWidget* widget) {
    return widget && widget->isVisible();
}

// A tab page on a lecture library, as the class page hosts it, in a window of its own.
class LectureViewsTest : public ::testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempDirectory("velto-lecture-views");
        testing::writeSineM4a(audioPath(), 2.0);
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::filesystem::path audioPath() { return folder_->path() / "lecture.m4a"; }

    void TearDown() override {
        view_.reset();
        app_.reset();
    }

    void open(LectureFixture::Options options = {.audio = audioPath()}) {
        app_ = std::make_unique<LectureFixture>(std::move(options));
        view_ = std::make_unique<LectureLibraryView>(app_->model, app_->classID, selected_,
                                                     showUnassigned_);
        view_->setAudioOutputFactory(FakeAudioOutput::factory(controls_));
        view_->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        view_->resize(1100, 760);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    // Chooses the lecture's row as a click does.
    void selectLecture() {
        QListView* list = view_->list();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (view_->recordingAt(row) != app_->recording().id) continue;
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect);
        }
        ASSERT_EQ(selected_, app_->recording().id);
        ASSERT_NE(view_->detail(), nullptr);
    }
    // A lecture of the class without a transcript, numbered `n` among those a test adds.
    LectureRecording lectureNamed(std::uint64_t n, const std::string& filename) const {
        LectureRecording recording = fixtures::recording(app_->classID, fixtures::uuid(40'000 + n),
                                                         fixtures::uuid(50'000 + n))
                                         .recording;
        recording.currentTranscriptRevisionID = std::nullopt;
        recording.filename = Text(filename);
        return recording;
    }
    // 300 more lectures, "Week 0.m4a" to "Week 299.m4a", which the model has taken up.
    void addLongListOfLectures() {
        app_->library.update([&](ContextState& state) {
            for (std::uint64_t n = 0; n < 300; ++n)
                state.recordings.push_back(lectureNamed(n, "Week " + std::to_string(n) + ".m4a"));
        });
        testing::refreshAndWait(app_->model);
    }
    std::string screen(const std::string& name) const {
        return name + (GetParam() ? "-dark" : "-light");
    }
    void save(QWidget& widget, const std::string& name) {
        QApplication::processEvents();
        EXPECT_FALSE(testing::saveScreen(widget, screen(name)).empty());
    }

    static testing::TempDirectory* folder_;
    testing::ScopedLook desktop_{GetParam()};
    std::unique_ptr<LectureFixture> app_;
    std::optional<Uuid> selected_;
    bool showUnassigned_ = false;
    std::shared_ptr<FakeAudioOutput::Controls> controls_ =
        std::make_shared<FakeAudioOutput::Controls>();
    std::unique_ptr<LectureLibraryView> view_;
};

testing::TempDirectory* LectureViewsTest::folder_ = nullptr;

TEST_P(LectureViewsTest, AnEmptyTabKeepsTheImportAndShowsUnassignedLecturesOnRequest) {
    open({.assigned = false});
    EXPECT_TRUE(shown(view_->emptyState()));
    EXPECT_FALSE(shown(view_->panes()));
    EXPECT_TRUE(shown(view_->importButton()));
    EXPECT_EQ(view_->feedDetailLabel()->text(),
              "Cached feed is stale. Current server activity is unknown.");
    save(*view_, "lecture-library-empty");

    view_->unassignedSwitch()->setChecked(true);
    EXPECT_TRUE(showUnassigned_);
    EXPECT_TRUE(shown(view_->panes()));
    ASSERT_EQ(view_->list()->model()->rowCount(), 1);
    EXPECT_TRUE(shown(view_->chooseLecturePanel()));
    selectLecture();
    EXPECT_TRUE(shown(view_->detail()->associateButton()));
    EXPECT_FALSE(shown(view_->detail()->changeClassButton()));
    // A cue citation needs a class: every cue's menu waits for the association.
    QWidget* firstCue = view_->detail()->transcript()->row(std::size_t(0));
    ASSERT_NE(firstCue, nullptr);
    int menus = 0;
    for (QToolButton* button : firstCue->findChildren<QToolButton*>()) {
        if (!button->accessibleName().startsWith("Citation actions for ")) continue;
        ++menus;
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_EQ(menus, 1);
    save(*view_, "lecture-library-unassigned");

    // Switched off again: the unassigned lecture leaves, and so does its detail.
    view_->unassignedSwitch()->setChecked(false);
    EXPECT_EQ(selected_, std::nullopt);
    EXPECT_EQ(view_->detail(), nullptr);
    EXPECT_TRUE(shown(view_->emptyState()));
}

// While a generation imports, the header says how far it has come and the import button waits
// for it; afterwards both are as before.
TEST_P(LectureViewsTest, WhileAGenerationImportsTheHeaderShowsHowFarAndTheImportWaits) {
    open();
    EXPECT_FALSE(shown(view_->feedImportLabel()));
    EXPECT_FALSE(shown(view_->feedImportBar()));
    EXPECT_TRUE(view_->importButton()->isEnabled());

    app_->model.feed().setProgress(
        FeedImportProgress{FeedImportProgress::Step::storing, 54'000'000, 119'100'000});
    EXPECT_TRUE(shown(view_->feedImportLabel()));
    EXPECT_EQ(view_->feedImportLabel()->text(),
              "Importing the lecture feed generation: storing transcripts, 54 of 120 MB");
    EXPECT_TRUE(shown(view_->feedImportBar()));
    EXPECT_EQ(view_->feedImportBar()->value(), 65);
    EXPECT_EQ(view_->feedImportBar()->accessibleName(), "Lecture feed import progress");
    EXPECT_FALSE(view_->importButton()->isEnabled());
    EXPECT_TRUE(shown(view_->feedDetailLabel())) << "the last generation's status stays";
    save(*view_, "lecture-library-importing");

    app_->model.feed().setProgress(std::nullopt);
    EXPECT_FALSE(shown(view_->feedImportLabel()));
    EXPECT_FALSE(shown(view_->feedImportBar()));
    EXPECT_TRUE(view_->importButton()->isEnabled());
}

TEST_P(LectureViewsTest, ARefreshKeepsTheDetailItsRevisionAndItsOpenSections) {
    open();
    app_->importNewerTranscript();
    selectLecture();
    LectureDetailView* detail = view_->detail();
    ASSERT_EQ(detail->revisionPicker()->count(), 2);
    EXPECT_FALSE(shown(detail->historicalCaption()));
    detail->revisionPicker()->setCurrentIndex(1);
    emit detail->revisionPicker()->activated(1);
    EXPECT_TRUE(shown(detail->historicalCaption()));
    detail->facts()->setExpanded(true);
    save(*view_, "lecture-detail-transcript");

    // Another writer changes another record.
    app_->library.update([](ContextState& state) { state.classes[1].title = "Linear Algebra"; });
    testing::refreshAndWait(app_->model);
    EXPECT_EQ(view_->detail(), detail);
    EXPECT_TRUE(detail->detail().revisionID().has_value());
    EXPECT_TRUE(shown(detail->historicalCaption()));
    EXPECT_TRUE(detail->facts()->isExpanded());

    // The selected lecture moves to another class: back to "Choose a Lecture".
    app_->library.update(
        [&](ContextState& state) { state.recordings[0].classID = app_->otherClassID; });
    testing::refreshAndWait(app_->model);
    EXPECT_EQ(view_->detail(), nullptr);
    EXPECT_EQ(selected_, std::nullopt);
    EXPECT_TRUE(shown(view_->emptyState()));
}

// A long list whose recordings only change their facts keeps its scroll position, selection
// and detail: the rows in view repaint, nothing is listed anew.
TEST_P(LectureViewsTest, AFactChangedInALongListKeepsItsScrollAndSelection) {
    open();
    app_->library.update([&](ContextState& state) {
        for (std::uint64_t n = 0; n < 300; ++n) {
            fixtures::RecordingWithTranscript added = fixtures::recording(
                app_->classID, fixtures::uuid(40'000 + n), fixtures::uuid(50'000 + n));
            added.recording.currentTranscriptRevisionID = std::nullopt;
            state.recordings.push_back(added.recording);
        }
    });
    testing::refreshAndWait(app_->model);
    QListView* list = view_->list();
    ASSERT_EQ(list->model()->rowCount(), 301);
    const QModelIndex chosen = list->model()->index(200, 0);
    const std::optional<Uuid> chosenID = view_->recordingAt(200);
    list->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(selected_, chosenID);
    // The list lays out a batch of rows at a time: scrolled once the row is laid out.
    ASSERT_TRUE(testing::pumpUntil([&] {
        list->scrollTo(chosen, QAbstractItemView::PositionAtTop);
        return list->verticalScrollBar()->value() > 0;
    }));
    const int scrolled = list->verticalScrollBar()->value();
    LectureDetailView* detail = view_->detail();

    app_->library.update([&](ContextState& state) {
        for (LectureRecording& recording : state.recordings)
            if (recording.id == *chosenID) recording.status.processing = "failed";
    });
    testing::refreshAndWait(app_->model);
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(200, 0)));
    EXPECT_EQ(selected_, chosenID);
    EXPECT_EQ(view_->detail(), detail);
}

TEST_P(LectureViewsTest, ARecordingAddedToALongListTakesItsSortedPlaceAndKeepsScrollAndSelection) {
    open();
    addLongListOfLectures();
    QListView* list = view_->list();
    ASSERT_EQ(list->model()->rowCount(), 301);
    const QModelIndex chosen = list->model()->index(200, 0);
    const std::optional<Uuid> chosenID = view_->recordingAt(200);
    list->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(selected_, chosenID);
    ASSERT_TRUE(testing::pumpUntil([&] {
        list->scrollTo(chosen, QAbstractItemView::PositionAtTop);
        return list->verticalScrollBar()->value() > 0;
    }));
    const int scrolled = list->verticalScrollBar()->value();
    const int chosenTop = list->visualRect(chosen).top();
    const int rowHeight = list->visualRect(chosen).height();
    LectureDetailView* detail = view_->detail();

    // One sorts above the chosen row, one below it.
    app_->library.update([&](ContextState& state) {
        state.recordings.push_back(lectureNamed(1'000, "Week 250 repeat.m4a"));
        state.recordings.insert(state.recordings.begin() + 1,
                                lectureNamed(1'001, "Week 20 repeat.m4a"));
    });
    testing::refreshAndWait(app_->model);
    QApplication::processEvents();

    const std::vector<const LectureRecording*> expected =
        listedRecordings(app_->model.state(), app_->classID, false);
    ASSERT_EQ(list->model()->rowCount(), 303);
    for (int row = 0; row < 303; ++row)
        ASSERT_EQ(view_->recordingAt(row), expected[std::size_t(row)]->id) << "row " << row;
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Week 299.m4a"));
    // The chosen row stays where it was on screen: the list scrolled by the row added above.
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled + rowHeight);
    EXPECT_EQ(list->visualRect(list->model()->index(201, 0)).top(), chosenTop);
    EXPECT_EQ(selected_, chosenID);
    EXPECT_EQ(view_->recordingAt(201), chosenID);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(201, 0)));
    EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(view_->detail(), detail);
    save(*view_, "lecture-library-long-list");

    // Then three leave the class (two above the chosen row, one below) and one comes above.
    app_->library.update([&](ContextState& state) {
        for (LectureRecording& recording : state.recordings) {
            const std::string& name = recording.filename.str();
            if (name == "Week 290.m4a" || name == "Week 150.m4a" || name == "Week 10.m4a")
                recording.classID = std::nullopt;
        }
        state.recordings.push_back(lectureNamed(1'002, "Week 280 b.m4a"));
    });
    testing::refreshAndWait(app_->model);
    QApplication::processEvents();
    const std::vector<const LectureRecording*> later =
        listedRecordings(app_->model.state(), app_->classID, false);
    ASSERT_EQ(list->model()->rowCount(), 301);
    for (int row = 0; row < 301; ++row)
        ASSERT_EQ(view_->recordingAt(row), later[std::size_t(row)]->id) << "row " << row;
    EXPECT_EQ(view_->recordingAt(200), chosenID);
    EXPECT_EQ(list->visualRect(list->model()->index(200, 0)).top(), chosenTop);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(200, 0)));
    EXPECT_EQ(view_->detail(), detail);
}

// The list is an item view: the keyboard on it stays on it, and on the same lecture, through
// what other writers change, and nothing else is announced on the way: a fact of another
// lecture, one added above, a change too scattered to apply row by row (the rows are listed
// anew), and its own lecture leaving the class (the row below takes its place). When the last
// lecture leaves, the keyboard goes straight to the feed import the empty tab offers.
TEST_P(LectureViewsTest, TheKeyboardOnTheListStaysOnItsLectureThroughOutsideChanges) {
    open();
    addLongListOfLectures();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    QListView* list = view_->list();
    EXPECT_EQ(list->accessibleName(), "Lectures");
    // It says how many lectures it holds, as every list does, and follows their number.
    const auto described = [&] {
        return QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description);
    };
    EXPECT_EQ(described(), QString("%1 lectures").arg(list->model()->rowCount()));
    EXPECT_GE(list->model()->rowCount(), 300);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(150, 0));
    const std::optional<Uuid> chosen = view_->recordingAt(150);
    ASSERT_EQ(selected_, chosen);
    const auto current = [&] { return view_->recordingAt(list->currentIndex().row()); };

    std::vector<QWidget*> moves;
    int currentChanges = 0;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged,
                     [&] { ++currentChanges; });
    const auto change = [&](const std::function<void(ContextState&)>& write) {
        app_->library.update(write);
        testing::refreshAndWait(app_->model);
        QApplication::processEvents();
    };
    const auto leave = [&](LectureRecording& recording) { recording.classID = std::nullopt; };

    struct Case {
        const char* change;
        std::function<void(ContextState&)> write;
    };
    const std::vector<Case> cases = {
        {"a fact of another lecture",
         [&](ContextState& state) { state.recordings.at(7).status.processing = "failed"; }},
        {"a lecture added above",
         [&](ContextState& state) {
             state.recordings.push_back(lectureNamed(1'000, "Week 999.m4a"));
         }},
        {"a scattered change",
         [&](ContextState& state) {
             for (std::size_t index = 1; index < state.recordings.size(); index += 5)
                 if (state.recordings[index].id != *chosen) leave(state.recordings[index]);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.change);
        change(each.write);
        EXPECT_EQ(current(), chosen);
        EXPECT_EQ(selected_, chosen);
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(moves, std::vector<QWidget*>{});
        EXPECT_EQ(currentChanges, 0);
        EXPECT_EQ(described(), QString("%1 lectures").arg(list->model()->rowCount()));
    }

    // Its own lecture leaves: the one below it takes its place and the keyboard.
    const std::optional<Uuid> below = view_->recordingAt(list->currentIndex().row() + 1);
    change([&](ContextState& state) {
        for (LectureRecording& recording : state.recordings)
            if (recording.id == *chosen) leave(recording);
    });
    EXPECT_EQ(current(), below);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(moves, std::vector<QWidget*>{});

    // The last ones leave.
    change([&](ContextState& state) {
        for (LectureRecording& recording : state.recordings) leave(recording);
    });
    EXPECT_TRUE(shown(view_->emptyState()));
    EXPECT_EQ(moves, std::vector<QWidget*>{view_->importButton()});
    QObject::disconnect(watch);
}

// Qt's item view tells assistive technology that its current row is focused, keyboard or not:
// the list has one only while it has the keyboard, the selected lecture's.
TEST_P(LectureViewsTest, OnlyWhileTheListHasTheKeyboardIsALectureHeardFocused) {
    open();
    addLongListOfLectures();
    selectLecture();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    QListView* list = view_->list();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(face, nullptr);
    const auto focusedRows = [&] {
        std::vector<std::optional<Uuid>> rows;
        for (int row = 0; row < face->childCount(); ++row)
            if (face->child(row)->state().focused) rows.push_back(view_->recordingAt(row));
        return rows;
    };
    const std::vector<std::optional<Uuid>> theLecture{app_->recording().id};

    EXPECT_EQ(focusedRows(), decltype(theLecture){}) << "before the keyboard comes";
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusedRows(), theLecture);
    view_->unassignedSwitch()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusedRows(), decltype(theLecture){}) << "once the keyboard has gone on";
    list->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(focusedRows(), theLecture) << "back on the selected lecture";
    EXPECT_EQ(selected_, app_->recording().id);
}

// Return and Enter open the lecture the keyboard is on, as Space does: also the only one, which
// the arrows cannot choose since they have nowhere to go.
TEST_P(LectureViewsTest, ReturnAndEnterOpenTheLectureTheKeyboardIsOn) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        view_.reset();
        selected_.reset();
        open();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        QListView* list = view_->list();
        ASSERT_EQ(list->model()->rowCount(), 1);
        ASSERT_EQ(view_->detail(), nullptr);
        view_->importButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view_->importButton(), Qt::Key_Tab);
        ASSERT_TRUE(list->hasFocus());

        QTest::keyClick(list, each.key, each.modifiers);
        EXPECT_EQ(selected_, app_->recording().id);
        ASSERT_NE(view_->detail(), nullptr);
        EXPECT_TRUE(shown(view_->detail()));
        EXPECT_TRUE(list->hasFocus()) << "the keyboard stays on the lecture it opened";
    }
}

// The lecture the keyboard is on shows it, by a ring in its text colour inside its row: the
// style's own frame does not show on the selection's fill.
TEST_P(LectureViewsTest, TheLectureTheKeyboardIsOnShowsARing) {
    open();
    selectLecture();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    QListView* list = view_->list();
    // Reached by Tab, as the keyboard travels: from the import button beside it.
    view_->importButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view_->importButton(), Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    const QColor ink = list->palette().color(QPalette::HighlightedText);
    const auto ringShown = [&] {
        const QRect row = list->visualRect(
            list->currentIndex().isValid() ? list->currentIndex() : list->model()->index(0, 0));
        const QImage picture = list->viewport()->grab().toImage();
        const qreal scale = picture.devicePixelRatio();
        for (int x = row.left() + 1; x <= row.left() + 4; ++x) {
            const QColor seen =
                picture.pixelColor(QPoint(int(x * scale), int(row.center().y() * scale)));
            if (std::abs(seen.red() - ink.red()) + std::abs(seen.green() - ink.green()) +
                    std::abs(seen.blue() - ink.blue()) <
                90)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(ringShown());
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_FALSE(list->hasFocus());
    EXPECT_FALSE(ringShown()) << "only while the keyboard is on it";
}

TEST_P(LectureViewsTest, FileNamesAndCueTextsAreShownAsTheyAre) {
    // A file name cannot hold a slash; "<b>" and "&" must still read as typed.
    open({.filename = "<b>x<b> & y.m4a",
          .cues = {FeedCue{.start = 0, .end = 4, .text = "<i>Q&A</i>", .speaker = "<b>S</b>"}}});
    ASSERT_EQ(view_->list()->model()->rowCount(), 1);
    EXPECT_EQ(view_->list()->model()->index(0, 0).data().toString(), "<b>x<b> & y.m4a");
    selectLecture();
    LectureDetailView* detail = view_->detail();
    EXPECT_EQ(detail->filenameLabel()->text(), "<b>x<b> & y.m4a");
    EXPECT_EQ(detail->filenameLabel()->textFormat(), Qt::PlainText);
    QWidget* cue = detail->transcript()->row(std::size_t(0));
    ASSERT_NE(cue, nullptr);
    QStringList texts;
    for (const QLabel* label : cue->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("<i>Q&A</i>"));
    EXPECT_TRUE(texts.contains("<b>S</b>"));
}

// The texts a widget and those inside it show or give assistive technology that hold an
// invisible character, one a line, each after the class of its widget; empty when none does.
std::string textsHidingCharacters(QWidget& top) {
    QStringList found;
    auto check = [&found](const QWidget& widget, const QString& text) {
        for (const char32_t codePoint : text.toUcs4()) {
            if (!isInvisibleCharacter(codePoint)) continue;
            found << QString::fromLatin1(widget.metaObject()->className()) + QStringLiteral(": ") +
                         text;
            return;
        }
    };
    QList<QWidget*> widgets = top.findChildren<QWidget*>();
    widgets.prepend(&top);
    for (const QWidget* widget : widgets) {
        for (const QString& text : {widget->accessibleName(), widget->accessibleDescription(),
                                    widget->toolTip(), widget->windowTitle()})
            check(*widget, text);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) check(*widget, label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            check(*widget, button->text());
        if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
            check(*widget, edit->toPlainText());
        if (const auto* tree = qobject_cast<const QTreeWidget*>(widget)) {
            for (int row = 0; row < tree->topLevelItemCount(); ++row)
                for (int column = 0; column < tree->columnCount(); ++column)
                    check(*widget, tree->topLevelItem(row)->text(column));
        }
    }
    return found.join(QChar(u'\n')).toStdString();
}

// `expected` when one of the labels inside `holder` shows it (a fitted label the whole of it,
// wrapped or cut to its width); else every text they show.
QString labelShowing(const QWidget& holder, const QString& expected) {
    QStringList texts;
    for (const QLabel* label : holder.findChildren<QLabel*>()) {
        const auto* fitted = dynamic_cast<const FittedLabel*>(label);
        const QString text = fitted ? fitted->fullText() : label->text();
        if (text == expected) return expected;
        texts << text;
    }
    return texts.join(QStringLiteral(" | "));
}

// What the lecture feed wrote (a cue's text and speaker, an audio event, the file name, the
// processing facts, the producer and the transcription job) shows its direction overrides,
// zero-width characters, escapes, deletes and blank fillers as marks in every view of it: the
// lecture list, the detail and the names its transcript rows give assistive technology, the
// class change sheet, class search, the exact-source reader, a history entry's correction with
// its cue chooser, and the feed's settings. The feed takes no control or format character in a
// file name, a fact or a job, so those carry the filler alone.
TEST_P(LectureViewsTest, FeedTextShowsItsInvisibleCharactersAsMarks) {
    const std::string hidden = "\u202Egnp.exe\u200B\x1B[0m\x7F\u3164";
    const QString marked = QStringLiteral("⟨U+202E⟩gnp.exe⟨U+200B⟩⟨U+001B⟩[0m⟨U+007F⟩⟨U+3164⟩");
    const QString name = QStringLiteral("Week 1⟨U+3164⟩.m4a");
    const QString said = QStringLiteral("Pay ") + marked;
    const QString speaker = QStringLiteral("Dr Lee ") + marked;
    const QString heard = QStringLiteral("[00:05] applause ") + marked;
    const QString job = QStringLiteral("job-") + name;
    open({.filename = "Week 1\u3164.m4a",
          .cues = {FeedCue{
              .start = 0, .end = 4, .text = "Pay " + hidden, .speaker = "Dr Lee " + hidden}},
          .events = {FeedAudioEvent{.start = 5, .end = 6, .text = "applause " + hidden}},
          .audio = audioPath(),
          .editFeed = [](testing::FeedFixture& feed) {
              feed.index.producer.id = Text("lecture\u3164transcriber");
              feed.index.producer.environment = Text("production\u3164");
              feed.index.recordings.back().status.processing = Text("complete\u3164");
          }});
    struct Place {
        const char* where;
        QString shown;
        QString expected;
    };
    std::vector<Place> places;

    // The list and the lecture's page.
    const QModelIndex row = view_->list()->model()->index(0, 0);
    places.push_back({"list row", row.data(Qt::DisplayRole).toString(), name});
    places.push_back({"list row's name", row.data(Qt::AccessibleTextRole).toString(), name});
    places.push_back({"list row's caption", lectureRowText(app_->recording()).caption,
                      QStringLiteral("complete⟨U+3164⟩")});
    selectLecture();
    LectureDetailView* detail = view_->detail();
    places.push_back({"file name", detail->filenameLabel()->text(), name});
    places.push_back({"transcript's name", detail->transcript()->accessibleName(),
                      QStringLiteral("Transcript of ") + name});
    places.push_back({"Change Class", detail->changeClassButton()->accessibleName(),
                      QStringLiteral("Review class association for ") + name});
    places.push_back({"Associate", detail->associateButton()->accessibleName(),
                      QStringLiteral("Associate ") + name + QStringLiteral(" with CS 101")});
    detail->facts()->setExpanded(true);
    places.push_back({"processing fact", labelShowing(*detail->facts(), "complete⟨U+3164⟩"),
                      QStringLiteral("complete⟨U+3164⟩")});
    places.push_back({"Load Linked Audio",
                      detail->audioRow()->loadLinkedButton()->accessibleDescription(),
                      QStringLiteral("Verifies the saved audio file for ") + name +
                          QStringLiteral(" and enables playback.")});
    QWidget* cue = detail->transcript()->row(std::size_t(0));
    QWidget* event = detail->transcript()->row(std::size_t(1));
    ASSERT_NE(cue, nullptr);
    ASSERT_NE(event, nullptr);
    places.push_back({"cue text", labelShowing(*cue, said), said});
    places.push_back({"speaker", labelShowing(*cue, speaker), speaker});
    places.push_back({"cue time", cue->findChild<QToolButton*>("cueTime")->accessibleName(),
                      QStringLiteral("Play ") + name + QStringLiteral(" at 00:00")});
    QStringList menus;
    for (const QToolButton* button : cue->findChildren<QToolButton*>())
        if (button->objectName() != "cueTime") menus << button->accessibleName();
    places.push_back(
        {"cue menu", menus.join(" | "),
         QStringLiteral("Citation actions for ") + name + QStringLiteral(" at 00:00")});
    places.push_back({"audio event", qobject_cast<QLabel*>(event)->text(), heard});
    // What was said is copied as shown, marks and all, as the reader's passage is.
    QGuiApplication::clipboard()->clear();
    for (QLabel* label : cue->findChildren<QLabel*>()) {
        if (label->text() != said) continue;
        label->setSelection(0, int(said.size()));
        QTest::keySequence(label, QKeySequence::Copy);
    }
    places.push_back({"copied cue", QGuiApplication::clipboard()->text(), said});
    QAccessibleInterface* lines = QAccessible::queryAccessibleInterface(detail->transcript());
    ASSERT_EQ(lines->childCount(), 2);
    places.push_back({"cue row's name", lines->child(0)->text(QAccessible::Name),
                      QStringLiteral("00:00, ") + speaker + QStringLiteral(": ") + said});
    places.push_back({"audio event row's name", lines->child(1)->text(QAccessible::Name), heard});
    EXPECT_EQ(textsHidingCharacters(*view_), "");
    save(*view_, "lecture-detail-feed-marks");

    // The class change sheet.
    detail->openAssociationEditor();
    ASSERT_NE(detail->associationEditor(), nullptr);
    places.push_back(
        {"class change sheet", labelShowing(*detail->associationEditor(), name), name});
    EXPECT_EQ(textsHidingCharacters(*detail->associationEditor()), "");
    detail->associationEditor()->reject();

    // A search of the class finds the cue.
    app_->model.setSelection(WorkspaceRoute::classDetail(app_->classID));
    ClassSearchView search(app_->model, app_->classID);
    search.resize(900, 700);
    search.show();
    search.searchField()->setText(QStringLiteral("Pay"));
    QTest::mouseClick(search.searchButton(), Qt::LeftButton);
    ASSERT_EQ(search.resultRows().size(), 1u);
    QWidget* result = search.resultRows()[0];
    places.push_back({"search result's name", result->accessibleName(), name});
    places.push_back({"search result", labelShowing(*result, name), name});
    places.push_back({"search excerpt", labelShowing(*result, said), said});
    const QString provenance = QStringLiteral("Accepted lecture transcript · job ") + job;
    places.push_back({"search provenance", labelShowing(*result, provenance), provenance});
    EXPECT_EQ(textsHidingCharacters(search), "");

    // The exact-source reader of the cue.
    const SourceCitation cited = detail->detail().citation(app_->transcript(), 0);
    CitationReaderView reader(app_->model, cited, view_.get());
    reader.show();
    ASSERT_TRUE(
        testing::pumpUntil([&] { return reader.body() == CitationReaderView::Body::passage; }));
    places.push_back({"reader's title", reader.titleLabel()->text(), name});
    places.push_back({"reader's passage", reader.passageText()->toPlainText(),
                      QStringLiteral("[00:00–00:04] ") + speaker + QStringLiteral(": ") + said});
    EXPECT_EQ(textsHidingCharacters(reader), "");
    reader.reject();

    // A bookmark of the cue, corrected after a newer transcript: the offer, the cue chooser
    // and the replacement it keeps pending.
    detail->detail().bookmark(0);
    app_->importNewerTranscript(
        2, std::vector<FeedCue>{{.start = 0, .end = 4, .text = "Owe " + hidden, .speaker = {}}});
    const ActivityEntry bookmark = app_->model.state().activities.back();
    auto* editor = new ActivityEditor(app_->model, bookmark, view_.get());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const QString offer =
        QStringLiteral("A newer transcript is available for ") + name + QStringLiteral(" [00:00].");
    places.push_back({"replacement offer", labelShowing(*editor->transcriptRows(), offer), offer});
    QPushButton* review = editor->transcriptRows()->findChild<QPushButton*>();
    ASSERT_NE(review, nullptr);
    QTest::mouseClick(review, Qt::LeftButton);
    TranscriptCitationCorrectionView* chooser = editor->correctionSheet();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    places.push_back({"chooser's lecture", labelShowing(*chooser, name), name});
    ASSERT_EQ(chooser->cueList()->topLevelItemCount(), 1);
    const QString owed = QStringLiteral("Owe ") + marked;
    places.push_back({"chooser's cue", chooser->cueList()->topLevelItem(0)->text(1), owed});
    chooser->cueList()->setCurrentItem(chooser->cueList()->topLevelItem(0));
    for (const QPlainTextEdit* passage : chooser->findChildren<QPlainTextEdit*>()) {
        if (passage->accessibleName() == "Saved passage")
            places.push_back(
                {"saved passage", passage->toPlainText(),
                 QStringLiteral("[00:00–00:04] ") + speaker + QStringLiteral(": ") + said});
        if (passage->accessibleName() == "Selected replacement")
            places.push_back({"selected replacement", passage->toPlainText(), owed});
    }
    EXPECT_EQ(textsHidingCharacters(*chooser), "");
    QTest::mouseClick(chooser->useButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return editor->correctionSheet() == nullptr; }));
    const QString pending = QStringLiteral("On save, ") + name +
                            QStringLiteral(" [00:00] will cite ") + name +
                            QStringLiteral(" [00:00–00:04].");
    places.push_back(
        {"pending replacement", labelShowing(*editor->transcriptRows(), pending), pending});
    EXPECT_EQ(textsHidingCharacters(*editor->transcriptRows()), "");
    editor->reject();

    // The feed's own facts in the settings.
    SettingsLecturesTab settings(app_->model);
    places.push_back({"producer", settings.findChild<QLabel*>("feedProducer")->text(),
                      QStringLiteral("lecture⟨U+3164⟩transcriber")});
    places.push_back({"environment", settings.findChild<QLabel*>("feedEnvironment")->text(),
                      QStringLiteral("production⟨U+3164⟩")});
    EXPECT_EQ(textsHidingCharacters(settings), "");

    for (const Place& place : places)
        EXPECT_EQ(place.shown.toStdString(), place.expected.toStdString()) << place.where;
}

TEST_P(LectureViewsTest, OnlyCuesNearTheVisibleAreaAreBuilt) {
    open({.cues = testing::feedCues(3'000), .audio = audioPath()});
    selectLecture();
    RowList* transcript = view_->detail()->transcript();
    EXPECT_EQ(transcript->count(), 3'000u);
    EXPECT_EQ(transcript->accessibleDescription(), "3000 lines");
    // Heard as a list of lines, each named by its time and words.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(transcript);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GT(list->childCount(), 0);
    EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "00:00, Cue 0 about entropy.");
    EXPECT_LT(transcript->builtCount(), 60u);
    EXPECT_NE(transcript->row(std::size_t(0)), nullptr);

    transcript->reveal(2'999);
    QWidget* last = transcript->row(2'999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(transcript->row(std::size_t(1)), nullptr);
    EXPECT_LT(transcript->builtCount(), 60u);
    // The last row is in view.
    QWidget* viewport = view_->detail()->scrollArea()->viewport();
    EXPECT_TRUE(viewport->rect().intersects(QRect(last->mapTo(viewport, QPoint()), last->size())));
    QStringList texts;
    for (const QLabel* label : last->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Cue 2999 about entropy."));
}

// A newer accepted transcript that drops one cue and rewords another keeps the rows of the cues
// it keeps, with the keyboard where it was, and their citations then name the cues' new places.
TEST_P(LectureViewsTest, ANewerTranscriptKeepsTheRowsOfTheCuesItKeeps) {
    open({.cues = testing::feedCues(12)});
    selectLecture();
    LectureDetailView* detail = view_->detail();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    RowList* transcript = detail->transcript();
    QWidget* kept = transcript->row(5);
    ASSERT_NE(kept, nullptr);
    const QPointer<QToolButton> menu = kept->findChildren<QToolButton*>().last();
    ASSERT_TRUE(menu->accessibleName().startsWith("Citation actions for "));
    menu->setFocus(Qt::TabFocusReason);

    std::vector<FeedCue> newer = testing::feedCues(12);
    newer[7].text = Text("Cue 7, reworded.");
    newer.erase(newer.begin() + 3);
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    app_->importNewerTranscript(2, newer);
    QApplication::processEvents();
    QObject::disconnect(watch);
    ASSERT_EQ(view_->detail(), detail);
    ASSERT_EQ(transcript->count(), 11u);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->hasFocus());
    EXPECT_EQ(transcript->row(4), kept) << "cue 5 is the fifth now";
    QStringList texts;
    for (const QLabel* label : transcript->row(6)->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Cue 7, reworded."));

    detail->detail().openCitation(4);
    const std::optional<SourceCitation> expected = app_->model.presentedCitation();
    ASSERT_TRUE(expected);
    app_->model.setPresentedCitation(std::nullopt);
    menu->menu()->actions().at(0)->trigger();  // Open Exact Citation
    ASSERT_TRUE(app_->model.presentedCitation());
    EXPECT_EQ(app_->model.presentedCitation()->locator, expected->locator);
    EXPECT_EQ(app_->model.presentedCitation()->revisionID, expected->revisionID);
}

// A cue reworded by a newer transcript is built again: the keyboard on its words stays on its
// words, though its time before them cannot take the keyboard (no audio is loaded to play).
TEST_P(LectureViewsTest, ARewordedCueKeepsTheKeyboardOnItsWords) {
    open({.cues = testing::feedCues(12)});
    selectLecture();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    RowList* transcript = view_->detail()->transcript();
    auto wordsOf = [&](std::size_t index, const QString& text) -> QLabel* {
        QWidget* cue = transcript->row(index);
        if (!cue) return nullptr;
        for (QLabel* label : cue->findChildren<QLabel*>())
            if (label->text() == text) return label;
        return nullptr;
    };
    QLabel* words = wordsOf(7, QStringLiteral("Cue 7 about entropy."));
    ASSERT_TRUE(words);
    auto* time = transcript->row(7)->findChild<QToolButton*>(QStringLiteral("cueTime"));
    ASSERT_TRUE(time);
    ASSERT_FALSE(time->isEnabled());
    words->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(words->hasFocus());

    std::vector<FeedCue> newer = testing::feedCues(12);
    newer[7].text = Text("Cue 7, reworded.");
    app_->importNewerTranscript(2, newer);
    QApplication::processEvents();
    QLabel* reworded = wordsOf(7, QStringLiteral("Cue 7, reworded."));
    ASSERT_TRUE(reworded);
    EXPECT_TRUE(reworded->hasFocus())
        << "the keyboard went to " << QApplication::focusWidget()->accessibleName().toStdString();
}

// Every line has a key of its own, also where two cues start at once and where a library lists
// audio events out of order (its check allows it; a feed does not).
TEST_P(LectureViewsTest, EveryTranscriptLineHasAKeyOfItsOwn) {
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    const Uuid classID = fixtures::uuid(1);
    fixtures::RecordingWithTranscript lecture =
        fixtures::recording(classID, fixtures::uuid(40), fixtures::uuid(41));
    lecture.transcript.cues.push_back(
        TranscriptCue{.start = 4.5, .end = 9, .text = "Also then.", .speaker = std::nullopt});
    auto event = [](double start, const char* text) {
        return TranscriptAudioEvent{
            .start = start, .end = start + 1, .text = Text(text), .type = Text("audio_event")};
    };
    lecture.transcript.audioEvents = {event(5, "[laughter]"), event(1, "[music]"),
                                      event(5, "[applause]")};
    lecture.transcript.content =
        library.repository().storePayload(R"({"cues":[]})", std::string(kTranscriptMediaType));
    library.update([&](ContextState& state) {
        state.classes = {fixtures::enrollment(classID)};
        state.recordings = {lecture.recording};
        state.transcriptRevisions = {lecture.transcript};
    });
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);
    LectureDetailView detail(*model, model->state().recordings.at(0), classID,
                             FakeAudioOutput::factory(controls_));
    detail.resize(820, 640);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    const std::vector<QString>& keys = detail.transcript()->keys();
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(detail.transcript()->builtCount(), 6u);
}

// Another writer takes the lecture out of its class: the cue menus go out of use in place, and
// the keyboard on one goes to what its cue says.
TEST_P(LectureViewsTest, ALectureLeavingItsClassDisablesTheCueMenusInPlace) {
    open({.cues = testing::feedCues(12), .audio = audioPath()});
    view_->unassignedSwitch()->setChecked(true);
    selectLecture();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    RowList* transcript = view_->detail()->transcript();
    QWidget* row = transcript->row(2);
    ASSERT_NE(row, nullptr);
    QToolButton* menu = row->findChildren<QToolButton*>().last();
    menu->setFocus(Qt::TabFocusReason);

    ContextRepository other(app_->library.root());
    other.update([](ContextState& state) { state.recordings[0].classID = std::nullopt; });
    testing::refreshAndWait(app_->model);
    QApplication::processEvents();
    ASSERT_NE(view_->detail(), nullptr);
    EXPECT_EQ(transcript->row(2), row) << "kept";
    EXPECT_FALSE(menu->isEnabled());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->parentWidget(), row);
    ASSERT_TRUE(qobject_cast<QLabel*>(focused));
    EXPECT_EQ(qobject_cast<QLabel*>(focused)->text(), "Cue 2 about entropy.");
}

TEST_P(LectureViewsTest, TheAudioRowPlaysVerifiedAudioAndEnablesTheCueTimes) {
    open();
    selectLecture();
    LectureDetailView* detail = view_->detail();
    LectureAudioRow* row = detail->audioRow();
    EXPECT_FALSE(shown(row->playButton()));
    EXPECT_FALSE(shown(row->loadLinkedButton()));
    EXPECT_EQ(row->chooseButton()->text(), "Choose Local Audio\u2026");
    EXPECT_EQ(row->statusLabel()->text(), "Audio not selected");
    auto cueTime = [&] {
        return detail->transcript()->row(std::size_t(0))->findChild<QToolButton*>("cueTime");
    };
    EXPECT_FALSE(cueTime()->isEnabled());
    EXPECT_NE(cueTime()->palette().color(QPalette::Disabled, QPalette::ButtonText),
              WorkspacePalette::accent())
        << "a time that cannot play does not look like a link";

    app_->host.fileChoices.push_back({audioPath()});
    row->chooseButton()->click();
    EXPECT_TRUE(app_->host.callsTo("chooseFiles").empty())
        << "the panel opens once the press has returned";
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->controls()->isEnabled());
    EXPECT_TRUE(shown(row->progress()));
    ASSERT_TRUE(testing::pumpUntil([&] { return row->controls()->isEnabled(); }, 10s));
    EXPECT_EQ(app_->model.errorMessage(), std::nullopt);
    // The result of the check is heard: a notification whose text is the status.
    EXPECT_EQ(row->statusLabel()->text(), "Local audio verified");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row->statusLabel())->role(),
              QAccessible::Notification);
    EXPECT_EQ(row->chooseButton()->text(), "Relink Audio\u2026");
    EXPECT_TRUE(shown(row->playButton()));
    EXPECT_TRUE(cueTime()->isEnabled());
    EXPECT_EQ(row->timeLabel()->accessibleName(), "00:00 of 00:02");

    cueTime()->click();
    EXPECT_EQ(row->playButton()->text(), "Pause");
    EXPECT_EQ(row->playButton()->accessibleName(),
              QString::fromStdString("Pause " + LectureFixture::kLecture));
    controls_->current->advance(1.2);
    ASSERT_TRUE(
        testing::pumpUntil([&] { return row->timeLabel()->text() != "00:00 / 00:02"; }, 5s));
    EXPECT_EQ(row->statusLabel()->text(), "Playing verified local audio");
    save(*row, "lecture-audio-playing");
    save(*view_, "lecture-detail-playing");

    // A stored link that is no absolute path cannot be loaded, but can be replaced.
    LectureRecording relative = app_->recording();
    relative.localAudioPath = Text("Music/lecture.m4a");
    LectureDetailView other(app_->model, relative, app_->classID,
                            FakeAudioOutput::factory(controls_));
    EXPECT_TRUE(other.audioRow()->loadLinkedButton()->isHidden());
    EXPECT_EQ(other.audioRow()->chooseButton()->text(), "Relink Audio\u2026");

    // Leaving the detail stops the player.
    view_->select(std::nullopt);
    EXPECT_EQ(view_->detail(), nullptr);
    EXPECT_FALSE(controls_->current && controls_->current->isPlaying());
}

// The audio row's status is news when it changes, not each time a lecture's detail opens:
// "Audio not selected" as it was last heard is not heard again; the check's result is.
TEST_P(LectureViewsTest, TheAudioStatusIsHeardWhenItChangesNotOnEachOpening) {
    open();
    selectLecture();
    ASSERT_EQ(view_->detail()->audioRow()->statusLabel()->text(), "Audio not selected");
    testing::HeardAnnouncements heard;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        view_->select(std::nullopt);
        selectLecture();
        QApplication::processEvents();
        ASSERT_TRUE(shown(view_->detail()->audioRow()->statusLabel()));
        EXPECT_EQ(heard.messages(), std::vector<std::string>{}) << "heard as the lecture opened";
    }

    LectureAudioRow* row = view_->detail()->audioRow();
    app_->host.fileChoices.push_back({audioPath()});
    row->chooseButton()->click();
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return row->statusLabel()->text() == "Local audio verified"; }, 10s));
    EXPECT_EQ(heard.count("Local audio verified"), 1) << ::testing::PrintToString(heard.messages());
}

// A picker on screen while another writer changes what it does not show is left alone: its
// items stay (none taken away or added again), its entry stays current without being heard, and
// the keyboard stays on it.
TEST_P(LectureViewsTest, AnotherWritersChangeLeavesThePickersAlone) {
    struct PickerCase {
        const char* name;
        std::function<QComboBox*()> open;
    };
    const std::vector<PickerCase> cases{
        {"the lecture's transcript revisions",
         [this] {
             app_->importNewerTranscript();
             selectLecture();
             return view_->detail()->revisionPicker();
         }},
        {"the lecture's class in the class change sheet",
         [this] {
             selectLecture();
             view_->detail()->openAssociationEditor();
             return view_->detail()->associationEditor()->classPicker();
         }},
        {"the term of a new class",
         [this] {
             app_->library.update([](ContextState& state) {
                 state.terms.push_back(fixtures::term(fixtures::uuid(91), "Fall 2026"));
             });
             testing::refreshAndWait(app_->model);
             auto* sheet = new ClassEditor(app_->model, std::nullopt, view_.get());
             sheet->open();
             QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);
             return sheet->termPicker();
         }},
    };
    for (const PickerCase& each : cases) {
        SCOPED_TRACE(each.name);
        view_.reset();
        open();
        QComboBox* picker = each.open();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->window()));
        picker->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker->window()));
        picker->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(picker->hasFocus());
        const int current = picker->currentIndex();
        const QString currentText = picker->currentText();
        int remade = 0;
        int heard = 0;
        QAbstractItemModel* items = picker->model();
        QObject::connect(items, &QAbstractItemModel::modelReset, picker, [&] { ++remade; });
        QObject::connect(items, &QAbstractItemModel::rowsRemoved, picker, [&] { ++remade; });
        QObject::connect(items, &QAbstractItemModel::rowsInserted, picker, [&] { ++remade; });
        QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [&] { ++heard; });

        EXPECT_EQ(testing::keyboardMovesWhile(app_->library, app_->model,
                                              [&](ContextState& state) {
                                                  state.proposals.push_back(fixtures::proposal(
                                                      fixtures::uuid(90), app_->classID));
                                              }),
                  std::vector<std::string>{});
        EXPECT_EQ(app_->model.state().proposals.size(), 1u) << "the model took up the change";
        EXPECT_EQ(remade, 0);
        EXPECT_EQ(heard, 0);
        EXPECT_EQ(picker->currentIndex(), current);
        EXPECT_EQ(picker->currentText(), currentText);
        EXPECT_TRUE(picker->hasFocus());
    }
}

TEST_P(LectureViewsTest, TheClassChangeSheetConfirmsAndSaves) {
    open();
    selectLecture();
    view_->detail()->changeClassButton()->click();
    RecordingClassAssociationEditor* sheet = view_->detail()->associationEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(shown(sheet->changedCaption()));
    const int other = sheet->classPicker()->findText(
        "MATH 20 \u00B7 Introduction to Computer Science \u00B7 Section 001");
    ASSERT_GE(other, 0);
    sheet->classPicker()->setCurrentIndex(other);
    emit sheet->classPicker()->activated(other);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    save(*sheet, "lecture-association-editor");

    sheet->saveButton()->click();
    QMessageBox* confirmation = sheet->confirmation();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(testing::pumpUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(confirmation->text(), "Save this lecture's class association change?");
    EXPECT_TRUE(confirmation->informativeText().startsWith(
        "From: CS 101 \u00B7 Introduction to Computer Science \u00B7 Section 001\nTo: MATH 20"));
    save(*confirmation, "lecture-association-confirmation");

    QPointer<RecordingClassAssociationEditor> closing = sheet;
    for (QAbstractButton* button : confirmation->buttons())
        if (button->text() == "Save Class Change") button->click();
    ASSERT_TRUE(testing::pumpUntil([&] { return !closing || !closing->isVisible(); }));
    EXPECT_EQ(app_->recording().classID, app_->otherClassID);
    EXPECT_TRUE(app_->model.notice().has_value());
}

TEST_P(LectureViewsTest, AnotherWriterMovingTheLectureDisablesTheReview) {
    open();
    selectLecture();
    view_->detail()->openAssociationEditor();
    RecordingClassAssociationEditor* sheet = view_->detail()->associationEditor();
    ASSERT_NE(sheet, nullptr);
    ContextRepository other(app_->library.root());
    other.update([](ContextState& state) { state.recordings[0].classID = std::nullopt; });
    testing::refreshAndWait(app_->model);
    EXPECT_TRUE(shown(sheet->changedCaption()));
    sheet->classPicker()->setCurrentIndex(2);
    emit sheet->classPicker()->activated(2);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    save(*sheet, "lecture-association-editor-changed");
    sheet->reject();
}

TEST_P(LectureViewsTest, TheClassHistoryListsEachMoveWithItsRetainedCitations) {
    open();
    selectLecture();
    view_->detail()->detail().bookmark(1);
    for (const Uuid& target : {app_->otherClassID, app_->classID}) {
        RecordingAssociationEditing editing(app_->model, app_->recording());
        editing.selectedClassID = target;
        ASSERT_TRUE(editing.reviewChange());
        ASSERT_TRUE(editing.applyReviewedChange());
    }
    // Moving away left the list; back again, it is listed once more.
    EXPECT_EQ(view_->detail(), nullptr);
    selectLecture();
    LectureDetailView* detail = view_->detail();
    ASSERT_NE(detail, nullptr);
    RecordingAssociationHistoryView* history = detail->history();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(shown(history));
    EXPECT_FALSE(history->group()->isExpanded());
    // The lecture's first assignment counts too.
    EXPECT_EQ(history->group()->title(), "Class Association History \u00B7 3 change(s)");
    EXPECT_EQ(history->scrollArea()->height(), 180);
    history->group()->setExpanded(true);
    ASSERT_EQ(history->rows().size(), 3u);
    // The move back kept nothing: its row has only its time and the two classes.
    EXPECT_TRUE(history->rows()[0]->findChildren<QAbstractButton*>().isEmpty());
    // The move away, second newest, kept the bookmark with the class it left.
    QList<QAbstractButton*> links = history->rows()[1]->findChildren<QAbstractButton*>();
    ASSERT_EQ(links.size(), 1);
    links[0]->click();
    ASSERT_TRUE(app_->model.presentedCitation().has_value());
    EXPECT_EQ(app_->model.presentedCitation()->classID, app_->classID);
    save(*view_, "lecture-association-history");
}

// ---- The class association history on its own

// A lecture's saved class changes, newest first, each keeping one citation of the class it left;
// `count` of them, alternating between the fixture's two classes.
std::vector<RecordingAssociationRevision> classChanges(const LectureFixture& app, int count) {
    std::vector<RecordingAssociationRevision> history;
    for (int n = 0; n < count; ++n) {
        const Uuid left = n % 2 == 0 ? app.classID : app.otherClassID;
        const Uuid joined = n % 2 == 0 ? app.otherClassID : app.classID;
        const SourceCitation kept =
            makeCitation(left, kTranscriptSourceKind, app.recording().id, app.transcript().id,
                         app.transcript().content.sha256.str(), SourceLocator::cues(n, n),
                         "Cue " + std::to_string(n));
        history.push_back(RecordingAssociationRevision{
            .id = fixtures::uuid(700 + std::uint64_t(n)),
            .fromClassID = left,
            .toClassID = joined,
            .changedAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 3600.0 * n},
            .retainedCitations = {kept}});
    }
    return history;
}

// The history shown on its own, open, in a window of its own.
class AssociationHistoryPage {
  public:
    AssociationHistoryPage(LectureFixture& app, int count)
        : history_(classChanges(app, count)), view_(app.model, history_) {
        view_.group()->setExpanded(true);
        view_.resize(700, 320);
        view_.show();
        view_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view_));
        QApplication::processEvents();
    }

    RecordingAssociationHistoryView& view() { return view_; }
    std::vector<RecordingAssociationRevision>& history() { return history_; }

  private:
    std::vector<RecordingAssociationRevision> history_;
    RecordingAssociationHistoryView view_;
};

// A class renamed elsewhere: each change's row shows the new name in place, and the keyboard on
// one of its citations stays there.
TEST(RecordingAssociationHistoryTest, ARenamedClassIsShownInPlaceAndKeepsTheKeyboard) {
    LectureFixture app;
    AssociationHistoryPage page(app, 3);
    RecordingAssociationHistoryView& view = page.view();
    EXPECT_EQ(view.list()->accessibleDescription(), "3 changes");
    QWidget* row = view.rows().at(1);
    const QPointer<QAbstractButton> link = row->findChild<QAbstractButton*>();
    ASSERT_TRUE(link);
    link->setFocus(Qt::TabFocusReason);

    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    app.library.update([&](ContextState& state) {
        for (ClassEnrollment& each : state.classes)
            if (each.id == app.otherClassID) each.courseCode = Text("PHYS 20");
    });
    testing::refreshAndWait(app.model);
    QApplication::processEvents();
    QObject::disconnect(watch);
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->hasFocus());
    EXPECT_EQ(view.rows().at(1), row);
    QStringList texts;
    for (const QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.filter("PHYS 20").size() == 1) << texts.join(" | ").toStdString();
}

// Eight changes, more than the section's fixed height shows; the changes come from another
// writer, and the lecture detail hands the view the history without the change removed.
class AssociationHistoryUnderTest : public testing::ListUnderTest {
  public:
    AssociationHistoryUnderTest() : page_(app_, 8) {}

    RowList& list() override { return *page_.view().list(); }
    void changeElsewhere() override {
        // A proposal into another class.
        app_.library.update([&](ContextState& state) {
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), app_.otherClassID));
        });
        testing::refreshAndWait(app_.model);
        QApplication::processEvents();
    }
    void removeRecord(std::size_t index) override {
        const Uuid gone = recordAt(index);
        std::erase_if(page_.history(), [&](const RecordingAssociationRevision& revision) {
            return revision.id == gone;
        });
        page_.view().setHistory(page_.history());
        QApplication::processEvents();
    }

  private:
    LectureFixture app_;
    AssociationHistoryPage page_;
};

INSTANTIATE_TEST_SUITE_P(AssociationHistory, EveryList,
                         ::testing::Values(testing::ListCase{
                             "AssociationHistory",
                             [] { return std::make_unique<AssociationHistoryUnderTest>(); }}),
                         testing::listCaseName);

INSTANTIATE_TEST_SUITE_P(Looks, LectureViewsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "dark" : "light");
                         });

// ---- The transcript as every list

// A lecture of seventy cues, more than the detail shows below its header; the changes come from
// another writer.
class TranscriptUnderTest : public testing::ListUnderTest {
  public:
    TranscriptUnderTest() : app_(LectureFixture::Options{.cues = testing::feedCues(70)}) {
        detail_ = std::make_unique<LectureDetailView>(
            app_.model, app_.recording(), app_.classID,
            FakeAudioOutput::factory(std::make_shared<FakeAudioOutput::Controls>()));
        detail_->resize(820, 640);
        detail_->show();
        detail_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(detail_.get()));
        QApplication::processEvents();
    }

    RowList& list() override { return *detail_->transcript(); }
    void changeElsewhere() override {
        // Another class renamed.
        app_.library.update([&](ContextState& state) {
            for (ClassEnrollment& each : state.classes)
                if (each.id == app_.otherClassID) each.title = Text("Thermodynamics II");
        });
        followed();
    }
    void removeRecord(std::size_t index) override {
        // A newer accepted transcript without that cue.
        std::vector<FeedCue> cues = testing::feedCues(70);
        cues.erase(cues.begin() + std::ptrdiff_t(index));
        app_.importNewerTranscript(2, cues);
        followed();
    }

  private:
    // As the lecture library hands its detail the newer record.
    void followed() {
        testing::refreshAndWait(app_.model);
        detail_->setRecording(app_.recording());
        QApplication::processEvents();
    }

    LectureFixture app_;
    std::unique_ptr<LectureDetailView> detail_;
};

INSTANTIATE_TEST_SUITE_P(Transcript, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Transcript", [] { return std::make_unique<TranscriptUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace lecture_views_test
}  // namespace velto
