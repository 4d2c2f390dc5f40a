// What every list of records in the app owes a keyboard and screen-reader user, run over each
// view's list (the cases are instantiated beside each view's own tests): a refresh or a scroll
// never moves the keyboard; a row that goes hands it to its neighbour and to nothing else on
// the way; Tab reaches every row in the order shown, each brought into view; Page Up and Down,
// Home and End travel the rows to both ends, each row reached in view; assistive technology
// hears the rows in the order they show, each item with its place, and the list's description
// counts them.

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <algorithm>
#include <vector>

#include "tests/desktop/shell/EveryListTesting.h"

namespace velto::testing {
namespace {

// The controls that got the keyboard while `change` ran.
std::vector<QWidget*> keyboardMovesWhile(const std::function<void()>& change) {
    std::vector<QWidget*> moves;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
    change();
    QApplication::processEvents();
    QObject::disconnect(watch);
    return moves;
}

// The list's items as assistive technology lists them: their names, and whether each lies below
// (or, among tiles, right of) the one before it on the screen.
struct Heard {
    std::vector<QString> names;
    bool inScreenOrder = true;
};

Heard heard(RowList& list) {
    Heard result;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&list);
    QRect previous;
    for (int index = 0; index < face->childCount(); ++index) {
        QAccessibleInterface* item = face->child(index);
        result.names.push_back(item->text(QAccessible::Name));
        const QRect place = item->rect();
        if (index > 0 && (place.top() < previous.top() ||
                          (place.top() == previous.top() && place.left() <= previous.left())))
            result.inScreenOrder = false;
        previous = place;
    }
    return result;
}

// The first control of the first row whose top shows in the view, below its first: a row the
// student could have put the keyboard on.
QWidget* controlOfARowInView(RowList& list, std::size_t& index) {
    QScrollArea* area = scrollAreaAround(list);
    const QRect view = area->viewport()->rect();
    bool skippedOne = false;
    for (std::size_t each = 0; each < list.count(); ++each) {
        QWidget* row = list.row(each);
        if (!row) continue;
        const QPoint top = row->mapTo(area->viewport(), QPoint());
        if (!view.contains(top)) continue;
        if (!skippedOne) {
            skippedOne = true;
            continue;
        }
        QWidget* control = row->focusPolicy() & Qt::TabFocus ? row : nullptr;
        for (QWidget* child : row->findChildren<QWidget*>()) {
            if (control) break;
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled())
                control = child;
        }
        if (!control) continue;
        index = each;
        return control;
    }
    return nullptr;
}

// The first control of a row that Tab stops at, the row itself when it is one; null for a row
// that takes no keyboard (a heading among the rows).
QWidget* firstTabStopOf(QWidget& row) {
    if (row.focusPolicy() & Qt::TabFocus) return &row;
    for (QWidget* child : row.findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled())
            return child;
    return nullptr;
}

// Whether the style draws `control` with the mark of the keyboard on it: Qt's styles draw it in
// a window the keyboard has travelled in.
bool drawnWithItsFocusMark(const QWidget& control) {
    QStyleOption drawn;
    drawn.initFrom(&control);
    return (drawn.state & QStyle::State_HasFocus) &&
           (drawn.state & QStyle::State_KeyboardFocusChange);
}

void scrollTo(QScrollArea& area, int value) {
    area.verticalScrollBar()->setValue(value);
    QApplication::processEvents();
}

TEST_P(EveryList, TheKeyboardStaysThroughOutsideChangesAndScrolling) {
    std::unique_ptr<ListUnderTest> shown = GetParam().open();
    RowList& list = shown->list();
    QScrollArea* area = scrollAreaAround(list);
    ASSERT_TRUE(area);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the list should not fit the view";
    std::size_t index = 0;
    const QPointer<QWidget> focused = controlOfARowInView(list, index);
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());

    EXPECT_EQ(keyboardMovesWhile([&] { shown->changeElsewhere(); }), std::vector<QWidget*>{})
        << "an outside change moved the keyboard";
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());

    const int scrolled = area->verticalScrollBar()->value();
    EXPECT_EQ(keyboardMovesWhile([&] {
                  scrollTo(*area, area->verticalScrollBar()->maximum());
                  EXPECT_TRUE(heard(list).inScreenOrder) << "at the end of the list";
                  scrollTo(*area, 0);
              }),
              std::vector<QWidget*>{})
        << "a scroll moved the keyboard";
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_TRUE(heard(list).inScreenOrder) << "after a scroll to the end and back";
    scrollTo(*area, scrolled);

    // The row's record goes: the keyboard goes straight to the row that took its place.
    const QString next = list.keys().at(index + 1);
    const std::vector<QWidget*> moves = keyboardMovesWhile([&] { shown->removeRecord(index); });
    ASSERT_EQ(moves.size(), 1u) << "the keyboard passed other controls on its way";
    ASSERT_TRUE(moves.front());
    EXPECT_EQ(list.indexOfRowHolding(moves.front()), list.indexOf(next));
    EXPECT_TRUE(heard(list).inScreenOrder);
}

TEST_P(EveryList, TabReachesEveryRowInTheOrderShownAndBringsItIntoView) {
    std::unique_ptr<ListUnderTest> shown = GetParam().open();
    RowList& list = shown->list();
    QScrollArea* area = scrollAreaAround(list);
    ASSERT_TRUE(area);
    list.reveal(0);
    QWidget* first = list.row(std::size_t(0));
    ASSERT_TRUE(first);
    QWidget* control = firstTabStopOf(*first);
    ASSERT_TRUE(control);
    control->setFocus(Qt::TabFocusReason);

    std::vector<std::size_t> visited;
    for (int press = 0; press < 40 * int(list.count()); ++press) {
        QWidget* now = QApplication::focusWidget();
        const std::optional<std::size_t> row = list.indexOfRowHolding(now);
        if (!row) break;
        if (visited.empty() || visited.back() != *row) visited.push_back(*row);
        const QRect place(now->mapTo(area->viewport(), QPoint()), now->size());
        EXPECT_TRUE(area->viewport()->rect().intersects(place))
            << "row " << *row << " took the keyboard out of view";
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // Every row that can take the keyboard: a heading among the rows is passed over.
    std::vector<std::size_t> everyRow;
    for (std::size_t each = 0; each < list.count(); ++each)
        if (firstTabStopOf(*list.reveal(each))) everyRow.push_back(each);
    EXPECT_EQ(visited, everyRow);
}

TEST_P(EveryList, EachItemIsHeardWithItsPlaceAndTheListWithItsCount) {
    std::unique_ptr<ListUnderTest> shown = GetParam().open();
    expectPlacesAndCount(shown->list());
}

// The list no list is around, of those `list` is in: the one the keys travel with `list` as one.
RowList& outermostAround(RowList& list) {
    RowList* outermost = &list;
    for (QWidget* up = list.parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* around = qobject_cast<RowList*>(up)) outermost = around;
    return *outermost;
}

// The first or last row of `list` that the keyboard can take.
std::size_t endTaker(RowList& list, bool last) {
    for (std::size_t step = 0; step < list.count(); ++step) {
        const std::size_t each = last ? list.count() - 1 - step : step;
        if (firstTabStopOf(*list.reveal(each))) return each;
    }
    return list.count();
}

// Page Down from the first row reaches the last, each press further down, and Page Up comes back
// to the first; End and Home (with Control too) go to either end at once, of the outermost list
// for a list in a row of another (and on into the list in the row at that end); the keyboard is
// on a row in view after every key.
TEST_P(EveryList, PageUpDownHomeAndEndTravelTheRowsToBothEnds) {
    std::unique_ptr<ListUnderTest> shown = GetParam().open();
    RowList& list = shown->list();
    RowList& outer = outermostAround(list);
    QScrollArea* area = scrollAreaAround(list);
    ASSERT_TRUE(area);
    const std::size_t outerFirst = endTaker(outer, false);
    const std::size_t outerLast = endTaker(outer, true);
    std::vector<std::size_t> takers;
    for (std::size_t each = 0; each < list.count(); ++each)
        if (firstTabStopOf(*list.reveal(each))) takers.push_back(each);
    ASSERT_GT(takers.size(), 1u);
    // As for a student who came to the list by the mouse.
    const auto putKeyboardOn = [&](std::size_t index) {
        list.reveal(index);
        QWidget* control = firstTabStopOf(*list.row(index));
        ASSERT_TRUE(control);
        control->setFocus(Qt::MouseFocusReason);
        list.window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    };
    putKeyboardOn(takers.front());

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QWidget* now = QApplication::focusWidget();
        if (const std::optional<std::size_t> row = outer.indexOfRowHolding(now)) {
            const QRect place(now->mapTo(area->viewport(), QPoint()), now->size());
            EXPECT_TRUE(area->viewport()->rect().intersects(place))
                << "row " << *row << " took the keyboard out of view";
            EXPECT_TRUE(drawnWithItsFocusMark(*now)) << "row " << *row << " shows no focus mark";
        }
        return list.indexOfRowHolding(now);
    };
    // The rows of the list reached, until the keyboard stays or goes on into the list around it.
    auto travel = [&](Qt::Key key) {
        std::vector<std::size_t> reached{*list.indexOfRowHolding(QApplication::focusWidget())};
        for (std::size_t each = 0; each < takers.size(); ++each) {
            const std::optional<std::size_t> row = press(key);
            if (!row || *row == reached.back()) break;
            reached.push_back(*row);
        }
        return reached;
    };

    // Among tiles, Page Up and Down keep to the column: they reach the first and the last line.
    auto lineTop = [&](std::size_t index) { return list.row(index)->mapTo(&list, QPoint()).y(); };
    const std::vector<std::size_t> down = travel(Qt::Key_PageDown);
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end())) << "Page Down went up";
    list.reveal(takers.back());
    EXPECT_EQ(lineTop(down.back()), lineTop(takers.back()))
        << "Page Down stopped short of the last row";
    if (!list.indexOfRowHolding(QApplication::focusWidget())) putKeyboardOn(down.back());
    const std::vector<std::size_t> up = travel(Qt::Key_PageUp);
    EXPECT_TRUE(std::is_sorted(up.rbegin(), up.rend())) << "Page Up went down";
    list.reveal(takers.front());
    EXPECT_EQ(lineTop(up.back()), lineTop(takers.front()))
        << "Page Up stopped short of the first row";

    // Control with Home and End, from any control; Home and End alone from a control that does
    // not move its own caret on them.
    auto expectAtEnd = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        const bool last = key == Qt::Key_End;
        const std::optional<std::size_t> row = press(key, modifiers);
        EXPECT_EQ(outer.indexOfRowHolding(QApplication::focusWidget()),
                  last ? outerLast : outerFirst);
        if (outer.indexOfRowHolding(&list) == (last ? outerLast : outerFirst)) {
            EXPECT_EQ(row, last ? takers.back() : takers.front());
        }
    };
    expectAtEnd(Qt::Key_End, Qt::ControlModifier);
    expectAtEnd(Qt::Key_Home, Qt::ControlModifier);
    const auto* label = qobject_cast<const QLabel*>(QApplication::focusWidget());
    const bool readsWithACaret =
        qobject_cast<const QLineEdit*>(QApplication::focusWidget()) ||
        (label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard));
    if (!readsWithACaret) {
        expectAtEnd(Qt::Key_End, Qt::NoModifier);
        expectAtEnd(Qt::Key_Home, Qt::NoModifier);
    }
}

// A letter typed on a row goes to the next row whose name, as assistive technology hears it,
// starts with that letter, and the same letter again to the one after, round to the first, as in
// any list; each in view. Typed from a control that does not read text with a caret.
TEST_P(EveryList, ALetterGoesToTheNextRowWhoseNameStartsWithIt) {
    std::unique_ptr<ListUnderTest> shown = GetParam().open();
    RowList& list = shown->list();
    QScrollArea* area = scrollAreaAround(list);
    ASSERT_TRUE(area);
    const auto readsWithACaret = [](const QWidget* widget) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        return qobject_cast<const QLineEdit*>(widget) ||
               qobject_cast<const QAbstractScrollArea*>(widget) ||
               (label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard));
    };
    const auto keyTakerOf = [&](QWidget& row) -> QWidget* {
        if (row.focusPolicy() & Qt::TabFocus) return &row;
        for (QWidget* child : row.findChildren<QWidget*>())
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled() &&
                !readsWithACaret(child))
                return child;
        return nullptr;
    };
    std::vector<QString> names(list.count());
    std::vector<std::size_t> takers;
    for (std::size_t each = 0; each < list.count(); ++each) {
        QWidget* item = list.reveal(each);
        if (keyTakerOf(*item)) takers.push_back(each);
        while (item->parentWidget() != &list) item = item->parentWidget();
        names[each] = QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name);
    }
    ASSERT_GT(takers.size(), 1u);
    const QChar letter = names[takers.back()].front().toLower();
    ASSERT_TRUE(letter.isLetterOrNumber() && letter.unicode() < 128)
        << names[takers.back()].toStdString();
    std::vector<std::size_t> named;
    for (const std::size_t each : takers)
        if (names[each].startsWith(letter, Qt::CaseInsensitive)) named.push_back(each);

    list.reveal(takers.front());
    keyTakerOf(*list.row(takers.front()))->setFocus(Qt::MouseFocusReason);
    list.window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    std::size_t at = takers.front();
    for (std::size_t press = 0; press < std::min<std::size_t>(named.size() + 1, 6); ++press) {
        const auto next = std::upper_bound(named.begin(), named.end(), at);
        at = next == named.end() ? named.front() : *next;
        QTest::keyClick(QApplication::focusWidget(), char(letter.unicode()));
        QWidget* now = QApplication::focusWidget();
        EXPECT_EQ(list.indexOfRowHolding(now), at) << "press " << press;
        const QRect place(now->mapTo(area->viewport(), QPoint()), now->size());
        EXPECT_TRUE(area->viewport()->rect().intersects(place)) << "press " << press;
        EXPECT_TRUE(drawnWithItsFocusMark(*now)) << "press " << press;
    }
}

}  // namespace
}  // namespace velto::testing
