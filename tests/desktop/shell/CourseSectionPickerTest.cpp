// The class page's tab row offscreen: its two renderings, the arrow keys that move selection
// and focus round the row, the row as one Tab stop, and what screen readers are told.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace course_section_picker_test {

// The row on a window of its own, with free space after it as on the class page.
class CourseSectionPickerTest : public ::testing::Test {
  protected:
    // The tests check focus, and a widget has focus only in an active window, so activation is
    // waited for here.
    void SetUp() override {
        auto* row = new QHBoxLayout(&window_);
        // The picker is given selection_ itself and writes the chosen section into it, which lets
        // the tests read the choice without asking the picker. Adding it to the layout makes
        // window_ its owner.
        picker_ = new CourseSectionPicker(selection_);
        row->addWidget(picker_);
        // The stretch takes the spare width, so the picker's own width shows which rendering it
        // uses.
        row->addStretch(1);
        window_.resize(900, 80);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // Declared before window_, so it is destroyed after the window and the picker inside it, which
    // refers to it.
    CourseSection selection_ = CourseSection::materials;
    QWidget window_;
    CourseSectionPicker* picker_ = nullptr;
};

TEST_F(CourseSectionPickerTest, ANarrowWindowDropsTheSymbolsAndKeepsOneLine) {
    EXPECT_TRUE(picker_->showsSymbols());
    const int wide = picker_->width();

    // The width is derived from the row's own minimum plus a small allowance, so it stays just
    // wide enough whatever font the machine uses.
    window_.resize(picker_->minimumSizeHint().width() + 30, 80);
    QApplication::processEvents();
    EXPECT_FALSE(picker_->showsSymbols());
    EXPECT_LT(picker_->width(), wide);
    testing::saveScreen(window_, "course-section-picker-narrow");

    const int top = picker_->tab(CourseSection::materials)->y();
    int right = 0;
    for (CourseSection section : kCourseSections) {
        QAbstractButton* tab = picker_->tab(section);
        EXPECT_EQ(tab->y(), top) << tab->text().toStdString() << " is on the one line";
        // QRect's right edge is the last pixel inside: a tab at 0 that is 80 wide ends at 79, and
        // its neighbour at 80 passes.
        EXPECT_GE(tab->x(), right) << tab->text().toStdString() << " follows the tab before it";
        right = tab->geometry().right();
    }
    // After the loop, right belongs to the last tab, so this checks that the row is not cut off at
    // its end.
    EXPECT_LE(right, picker_->width());

    window_.resize(900, 80);
    QApplication::processEvents();
    EXPECT_TRUE(picker_->showsSymbols()) << "wide again, the symbols return";
}

TEST_F(CourseSectionPickerTest, ArrowsSelectAndFocusTheNeighbourGoingRoundAtTheEnds) {
    // The first two steps cross the ends of the row, from the first tab to the last and back. The
    // other two move between neighbours in the middle.
    const struct {
        CourseSection from;
        Qt::Key key;
        CourseSection to;
    } steps[] = {
        {CourseSection::materials, Qt::Key_Left, CourseSection::capture},
        {CourseSection::capture, Qt::Key_Right, CourseSection::materials},
        {CourseSection::coursework, Qt::Key_Right, CourseSection::search},
        {CourseSection::search, Qt::Key_Left, CourseSection::coursework},
    };
    QSignalSpy changes(picker_, &CourseSectionPicker::selectionChanged);
    for (const auto& step : steps) {
        // The second argument moves the focus along with the selection, so each step starts from
        // its own tab whatever the step before left behind.
        picker_->select(step.from, true);
        ASSERT_EQ(picker_->focused(), step.from);
        // Preparing the step may itself signal a change; clearing the spy leaves only what the key
        // causes.
        changes.clear();

        QTest::keyClick(picker_->tab(step.from), step.key);
        EXPECT_EQ(selection_, step.to) << "the page's selection is written";
        EXPECT_EQ(picker_->selection(), step.to);
        EXPECT_EQ(picker_->focused(), step.to);
        EXPECT_TRUE(picker_->tab(step.to)->hasFocus());
        ASSERT_EQ(changes.count(), 1);
        // The outer front is the first signal recorded, the inner one its first argument, the new
        // section.
        EXPECT_EQ(changes.front().front().value<CourseSection>(), step.to);
    }

    // A click selects without asking for anything else; clicking the selected tab again
    // changes nothing.
    QTest::mouseClick(picker_->tab(CourseSection::lectures), Qt::LeftButton);
    // The last arrow step ended on coursework, so this click was a real change.
    EXPECT_EQ(selection_, CourseSection::lectures);
    changes.clear();
    QTest::mouseClick(picker_->tab(CourseSection::lectures), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0);
}

TEST(CourseSectionPickerTabTest, TheRowIsOneTabStopAndItsKeysChooseTheTab) {
    // The row between two controls, as on the class page.
    CourseSection selection = CourseSection::materials;
    // Declared after selection, so the window and the picker inside it go first when the test
    // ends.
    QWidget window;
    auto* line = new QHBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    line->addWidget(before);
    auto* picker = new CourseSectionPicker(selection);
    line->addWidget(picker);
    auto* after = new QPushButton(QStringLiteral("After"));
    line->addWidget(after);
    window.resize(1000, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The key goes to whatever holds the focus, and the widget focused afterwards is returned.
    // Calls therefore chain: each one starts where the last one landed.
    const auto press = [](int key) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        return QApplication::focusWidget();
    };

    before->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(press(Qt::Key_Tab), picker->tab(CourseSection::materials)) << "the selected tab";
    EXPECT_EQ(press(Qt::Key_Tab), after) << "Tab leaves the row from the tab it reached";
    // Another tab chosen meanwhile (by a click, by assistive technology): it is the row's stop.
    picker->select(CourseSection::lectures);
    // Focus was still on the button after the row, because select without its second argument does
    // not move it. Going back must land on lectures, not on the materials tab focused earlier.
    EXPECT_EQ(press(Qt::Key_Backtab), picker->tab(CourseSection::lectures));
    EXPECT_EQ(press(Qt::Key_Backtab), before);

    // These steps build on one another: End goes from lectures to the last tab, Home to the first,
    // and Right from there to the second.
    const struct {
        Qt::Key key;
        CourseSection chosen;
    } steps[] = {
        {Qt::Key_End, CourseSection::capture},
        {Qt::Key_Home, CourseSection::materials},
        {Qt::Key_Right, CourseSection::history},
    };
    // The last Backtab left the focus on the button before the row, so it is put back on a tab for
    // the keys to act on.
    picker->tab(CourseSection::lectures)->setFocus(Qt::TabFocusReason);
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        EXPECT_EQ(press(step.key), picker->tab(step.chosen));
        EXPECT_EQ(selection, step.chosen) << "the page's selection is written";
        EXPECT_EQ(press(Qt::Key_Tab), after);
        // Besides checking the stop, coming back leaves the focus on the chosen tab, where the
        // next step begins.
        EXPECT_EQ(press(Qt::Key_Backtab), picker->tab(step.chosen)) << "the chosen tab is the stop";
    }
}

TEST_F(CourseSectionPickerTest, ScreenReadersFindOneContainerWithTheSelectedTabMarked) {
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(picker_);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::PageTabList);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Class sections"));
    // One child for each section, in row order; the checks below rely on that for History at 1 and
    // Search Sources at 3.
    ASSERT_EQ(row->childCount(), 6);

    // Collects the name of each tab marked selected instead of stopping at the first, so two
    // marked tabs, or none, fail the comparison with a single title.
    auto selectedTitles = [&] {
        std::vector<QString> selected;
        for (int index = 0; index < row->childCount(); ++index) {
            QAccessibleInterface* tab = row->child(index);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_TRUE(tab->state().selectable);
            if (tab->state().selected) selected.push_back(tab->text(QAccessible::Name));
        }
        return selected;
    };
    EXPECT_EQ(selectedTitles(), std::vector<QString>{QStringLiteral("Materials")});
    EXPECT_EQ(row->child(3)->text(QAccessible::Name), QStringLiteral("Search Sources"));

    // Pressing a tab through the screen reader selects it.
    QAccessibleInterface* history = row->child(1);
    ASSERT_TRUE(history->actionInterface());
    // The press reaches the tab through its accessible action, with no mouse or key event, and
    // selection_ must already be written when the call returns.
    history->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selection_, CourseSection::history);
    EXPECT_EQ(selectedTitles(), std::vector<QString>{QStringLiteral("History")});
}

}  // namespace course_section_picker_test
}  // namespace velto
