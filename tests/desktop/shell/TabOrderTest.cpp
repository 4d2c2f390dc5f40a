// Tab through the real window on a class page, by Tab key events, as the student goes round it:
// the stops come in the order they show (the sidebar, the page's cover, its tab row, the tab's
// page top to bottom and left to right, the notice at the window's bottom), the tab row is one
// stop, every stop has a name and a role, and each time round is the same. On the Materials tab
// with the Drive folder row above the list, and on the Lectures tab with a lecture's detail.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace tab_order_test {

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const std::string kLecture = "CS101_2025-09-30_0905.m4a";

// What assistive technology hears of a stop: its role and name.
std::string heard(QWidget* stop) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
    if (!face) return "(no accessible) " + stop->objectName().toStdString();
    return std::to_string(int(face->role())) + " \"" + face->text(QAccessible::Name).toStdString() +
           "\"";
}

// A role that tells what a stop does; these tell nothing (a bare box, a scroll area's view).
bool saysWhatItDoes(QAccessible::Role role) {
    switch (role) {
        case QAccessible::NoRole:
        case QAccessible::Client:
        case QAccessible::Pane:
        case QAccessible::Grouping:
        case QAccessible::Window:
        case QAccessible::Splitter:
        case QAccessible::Separator:
        case QAccessible::Whitespace:
        case QAccessible::Border:
            return false;
        default:
            return true;
    }
}

// Whether `first` shows before `second`: it holds it, or where the two part, the part holding
// `first` is above the one holding `second`, or beside it on the same line and to its left.
bool showsBefore(QWidget* first, QWidget* second) {
    if (first->isAncestorOf(second)) return true;
    if (second->isAncestorOf(first)) return false;
    QWidget* a = first;
    while (a->parentWidget() && !a->parentWidget()->isAncestorOf(second)) a = a->parentWidget();
    QWidget* b = second;
    while (b->parentWidget() != a->parentWidget()) b = b->parentWidget();
    const QRect above = a->geometry();
    const QRect below = b->geometry();
    if (above.bottom() < below.top()) return true;
    if (below.bottom() < above.top()) return false;
    return above.left() < below.left();
}

class TabOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment course = fixtures::enrollment(kClassID, kTermID, "CS 101");
            // Waiting for its Drive folder: the row above the list offers a retry.
            course.driveFolder =
                ClassDriveFolder{fixtures::uuid(70), Text("CS 101"), std::nullopt, std::nullopt};
            state.classes.push_back(course);
        });
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(20),
                                 fixtures::uuid(21), "Thermodynamics handout",
                                 "Entropy never decreases in an isolated system.");
        testing::FeedFixture feed;
        feed.addTranscribedRecording(kLecture);
        feed.write(library_.folder() / "Feed");
        FeedImporter(library_.repository()).importGeneration(library_.folder() / "Feed");
        library_.update([](ContextState& state) { state.recordings.at(0).classID = kClassID; });

        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        // No keyring holds a Drive grant: the folder's set-up fails at once, and stays pending.
        auto offline = std::make_shared<UniversityEnvironment>();
        offline->secrets = std::make_shared<testing::FakeSecretStore>();
        model_->setUniversityEnvironment(offline);
        model_->init();
        ASSERT_TRUE(model_->isReady());
        window_ = std::make_unique<WorkspaceWindow>(*model_);
        window_->resize(WorkspaceWindow::kDefaultSize);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        model_->setNotice("Imported 1 material.");
        settle();
    }

    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }
    ClassContextView& page() const { return *qobject_cast<ClassContextView*>(view().page()); }
    static void settle() {
        for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    }

    // The stops Tab visits from `start` until it comes back to it.
    std::vector<QWidget*> goRound(QWidget* start) const {
        start->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> stops{start};
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QWidget* now = QApplication::focusWidget();
            if (!now || now == start) return stops;
            stops.push_back(now);
        }
        ADD_FAILURE() << "Tab never came back to " << heard(start);
        return stops;
    }

    // Tab from the sidebar's first row until `stop` has the keyboard, then the window's picture
    // (its focus mark on the stop) as build/screens/<name>.png.
    void saveWithTheKeyboardOn(QWidget* stop, const std::string& name) const {
        view().sidebar().rowButton(WorkspaceRoute::welcome())->setFocus(Qt::TabFocusReason);
        for (int press = 0; press < 100 && QApplication::focusWidget() != stop; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
        }
        ASSERT_EQ(QApplication::focusWidget(), stop);
        EXPECT_FALSE(testing::saveScreen(*window_, name).empty());
    }

    // Three times round from the sidebar's first row: the same stops in the order they show,
    // each named for what it does, with one stop for the tab row.
    void expectTabGoesRoundAsShown(const char* tab) {
        SCOPED_TRACE(tab);
        QWidget* start = view().sidebar().rowButton(WorkspaceRoute::welcome());
        const std::vector<QWidget*> stops = goRound(start);
        ASSERT_GT(stops.size(), 10u);
        for (int time = 2; time <= 3; ++time)
            EXPECT_EQ(goRound(start), stops) << "time " << time << " round";

        std::string listing;
        for (QWidget* stop : stops) listing += "  " + heard(stop) + "\n";
        SCOPED_TRACE("the stops:\n" + listing);
        int tabRowStops = 0;
        for (std::size_t index = 0; index < stops.size(); ++index) {
            QWidget* stop = stops[index];
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
            ASSERT_NE(face, nullptr) << heard(stop);
            EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << "a stop with no name";
            EXPECT_TRUE(saysWhatItDoes(face->role())) << heard(stop) << " says nothing it does";
            if (page().picker().isAncestorOf(stop)) ++tabRowStops;
            if (index > 0) {
                EXPECT_TRUE(showsBefore(stops[index - 1], stop))
                    << heard(stops[index - 1]) << " comes before " << heard(stop)
                    << ", which shows before it";
            }
        }
        EXPECT_EQ(tabRowStops, 1) << "the tab row is one stop";
        EXPECT_TRUE(std::find(stops.begin(), stops.end(),
                              page().picker().tab(page().selectedTab())) != stops.end())
            << "the tab row's stop is its selected tab";
        // The notice at the window's bottom is the last stop of the round.
        EXPECT_EQ(stops.back()->accessibleName(), "Dismiss notice") << heard(stops.back());
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<WorkspaceWindow> window_;
};

TEST_F(TabOrderTest, TheMaterialsTabIsGoneRoundAsItShows) {
    expectTabGoesRoundAsShown("Materials");
    saveWithTheKeyboardOn(page().picker().tab(CourseSection::materials), "tab-order-tab-row");
}

TEST_F(TabOrderTest, TheLecturesTabWithALecturesDetailIsGoneRoundAsItShows) {
    page().picker().select(CourseSection::lectures);
    settle();
    auto* lectures = qobject_cast<LectureLibraryView*>(page().tabPage());
    ASSERT_NE(lectures, nullptr);
    lectures->select(model_->state().recordings.at(0).id);
    settle();
    ASSERT_NE(lectures->detail(), nullptr);
    expectTabGoesRoundAsShown("Lectures");
    saveWithTheKeyboardOn(lectures->list(), "tab-order-lecture-list");
}

}  // namespace tab_order_test
}  // namespace velto
