// The one list every view builds its rows through, on rows of plain buttons: what it keeps
// across a refresh, where the keyboard goes, how it builds rows as they come near the view and
// how assistive technology hears it. (EveryListTest holds the same of each view's own list.)

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Velto_Desktop/common/RowList.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace row_list_test {

// A page with a heading button, the list and a button after it, in a scroll area.
class RowListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        area_ = std::make_unique<QScrollArea>();
        area_->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        before_ = new QPushButton(QStringLiteral("Before"));
        column->addWidget(before_);
        list_ = new RowList;
        list_->setSpacing(4);
        list_->setItemNouns(QStringLiteral("record"), QStringLiteral("records"));
        column->addWidget(list_);
        after_ = new QPushButton(QStringLiteral("After"));
        column->addWidget(after_);
        column->addStretch(1);
        area_->setWidget(page);
        area_->resize(400, 300);
    }

    void show() {
        area_->show();
        area_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(area_.get()));
        QApplication::processEvents();
    }

    // Rows of two buttons, "<key>" and "<key> more", each 40 pixels high.
    void showRecords(const std::vector<QString>& keys, bool thenRunEvents = true) {
        RowList::Rows rows;
        rows.keys = keys;
        rows.make = [this](std::size_t index) {
            ++made_;
            auto* row = new QWidget;
            row->setFixedHeight(40);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            const QString key = list_->keys()[index];
            line->addWidget(new QPushButton(key));
            line->addWidget(new QPushButton(key + QStringLiteral(" more")));
            row->setObjectName(key);
            return row;
        };
        rows.update = [this](QWidget& row, std::size_t index) {
            return !rebuilt_.contains(list_->keys()[index]) && row.objectName().size() > 0;
        };
        rows.name = [this](std::size_t index) { return list_->keys()[index]; };
        rows.estimate = [](std::size_t, int) { return 40; };
        list_->setRows(std::move(rows));
        if (thenRunEvents) QApplication::processEvents();
    }

    // `count` buttons 40 pixels high, each estimated at 10 until it is built.
    void showRowsTallerThanTheirEstimate(int count) {
        showRowsTallerThanTheirEstimate(numbered(count));
    }
    void showRowsTallerThanTheirEstimate(const std::vector<QString>& keys) {
        showRowsEstimatedAt(keys, 40, 10);
    }
    // Buttons `height` pixels high, each estimated at `estimate` until it is built.
    void showRowsEstimatedAt(const std::vector<QString>& keys, int height, int estimate) {
        showRowsEstimatedAt(
            keys, [height](const QString&) { return height; }, estimate);
    }
    // Rows 40 pixels high: a heading (a label) for each key that begins with "h", a button for
    // every other.
    RowList::Rows rowsWithHeadings(std::vector<QString> keys) {
        RowList::Rows rows;
        rows.keys = std::move(keys);
        rows.make = [this](std::size_t index) -> QWidget* {
            const QString key = list_->keys()[index];
            QWidget* row = key.startsWith(u'h') ? static_cast<QWidget*>(new QLabel(key))
                                                : new QPushButton(key);
            row->setFixedHeight(40);
            return row;
        };
        rows.heading = [this](std::size_t index) { return list_->keys()[index].startsWith(u'h'); };
        return rows;
    }
    // Buttons as high as `height` says for their key.
    void showRowsEstimatedAt(const std::vector<QString>& keys,
                             const std::function<int(const QString&)>& height, int estimate) {
        RowList::Rows rows;
        rows.keys = keys;
        rows.make = [this, height](std::size_t index) {
            auto* row = new QPushButton(list_->keys()[index]);
            row->setFixedHeight(height(list_->keys()[index]));
            return row;
        };
        rows.estimate = [estimate](std::size_t, int) { return estimate; };
        list_->setRows(std::move(rows));
    }
    // The first row built that shows in the view, and where.
    std::pair<QString, int> firstRowInView() const {
        for (QWidget* row : list_->builtRows()) {
            const int y = row->mapTo(area_->viewport(), QPoint()).y();
            if (y + row->height() > 0) return {list_->keys()[*list_->indexOfRowHolding(row)], y};
        }
        return {};
    }

    static std::vector<QString> numbered(int count, const QString& prefix = QStringLiteral("r")) {
        std::vector<QString> keys;
        for (int n = 0; n < count; ++n) keys.push_back(prefix + QString::number(n));
        return keys;
    }

    QPushButton* button(const QString& key, int which = 0) const {
        QWidget* row = list_->row(key);
        if (!row) return nullptr;
        return row->findChildren<QPushButton*>().at(which);
    }

    // The controls that got the keyboard while `change` ran.
    std::vector<QString> keyboardMovesWhile(const std::function<void()>& change) {
        std::vector<QString> moves;
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) {
                auto* button = qobject_cast<QAbstractButton*>(to);
                moves.push_back(button ? button->text() : QStringLiteral("something else"));
            });
        change();
        QApplication::processEvents();
        QObject::disconnect(watch);
        return moves;
    }

    // The list's items as assistive technology lists them, and the keys of the rows on screen
    // from the top.
    std::vector<QString> heardItems() const {
        std::vector<QString> heard;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list_);
        for (int index = 0; index < face->childCount(); ++index)
            heard.push_back(face->child(index)->text(QAccessible::Name));
        return heard;
    }
    std::vector<QString> shownTopDown() const {
        std::vector<QWidget*> rows = list_->builtRows();
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        std::vector<QString> keys;
        for (QWidget* row : rows) keys.push_back(row->objectName());
        return keys;
    }

    std::unique_ptr<QScrollArea> area_;
    QPushButton* before_;
    RowList* list_;
    QPushButton* after_;
    int made_ = 0;
    std::set<QString> rebuilt_;
};

TEST_F(RowListTest, ARefreshKeepsTheRowsOfRecordsThatStayAndTheKeyboardWhereItIs) {
    show();
    showRecords({"a", "b", "c", "d"});
    const QPointer<QPushButton> focused = button("c", 1);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    made_ = 0;

    struct Case {
        const char* change;
        std::vector<QString> keys;
        std::vector<QString> moves;  // where the keyboard went
        QString after;               // the row and button that have it then
    };
    const Case cases[] = {
        {"a record added above", {"z", "a", "b", "c", "d"}, {}, "c more"},
        {"records reordered", {"d", "c", "b", "a", "z"}, {}, "c more"},
        // To its first control: the same control of another record is not what the student
        // was on.
        {"its record goes: the row below takes it", {"d", "b", "a", "z"}, {"b"}, "b"},
        {"the last rows go: the one above", {"d"}, {"d"}, "d"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.change);
        EXPECT_EQ(keyboardMovesWhile([&] { showRecords(each.keys); }), each.moves);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), each.after);
        EXPECT_EQ(heardItems(), each.keys);
    }
    // Only the record added was built; every other row stayed the widget it was.
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(list_->accessibleDescription(), QStringLiteral("1 record"));

    // A row built again with the keyboard on it hands it to the same button of its successor.
    button("d", 1)->setFocus(Qt::TabFocusReason);
    rebuilt_.insert("d");
    EXPECT_EQ(keyboardMovesWhile([&] { showRecords({"d", "e"}); }), std::vector<QString>{"d more"});
    EXPECT_EQ(QApplication::focusWidget(), button("d", 1));

    // Every record replaced: the row now in its place takes it, on its first control.
    button("e", 1)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(keyboardMovesWhile([&] { showRecords({"x", "y", "z"}); }), std::vector<QString>{"y"});

    // The list emptied: its owner's fallback takes the keyboard.
    list_->setFallbackFocus(after_);
    EXPECT_EQ(keyboardMovesWhile([&] { showRecords({}); }), std::vector<QString>{"After"});
}

// A record that moves among the records between those that stayed in place at either end keeps
// its row, found among them whether they are a short run (looked through) or a long one (looked
// up by key), and the keyboard stays on it.
TEST_F(RowListTest, ARecordMovedAmongManyChangesKeepsItsRowAndTheKeyboard) {
    show();
    const std::vector<QString> before = numbered(10);
    showRecords(before);
    testing::settleLists();
    // The rows built near the view, the one with the keyboard among them.
    std::map<QString, QPointer<QWidget>> rows;
    for (const QString& key : before)
        if (QWidget* row = list_->row(key)) rows[key] = row;
    ASSERT_TRUE(rows.contains("r3"));
    button("r3", 1)->setFocus(Qt::TabFocusReason);

    struct Case {
        const char* change;
        int added;  // new records at the end, after the ten reversed
    };
    for (const Case& each : {Case{"a short run", 0}, Case{"a long run", 70}}) {
        SCOPED_TRACE(each.change);
        std::vector<QString> keys(before.rbegin(), before.rend());
        for (const QString& key : numbered(each.added, QStringLiteral("n"))) keys.push_back(key);
        showRecords(keys);
        for (const auto& [key, row] : rows) {
            ASSERT_TRUE(row) << key.toStdString() << " kept its row";
            EXPECT_EQ(list_->row(key), row) << key.toStdString();
            EXPECT_EQ(list_->indexOfRowHolding(row), list_->indexOf(key));
        }
        EXPECT_EQ(QApplication::focusWidget(), button("r3", 1));
        showRecords(before);
    }
}

// Rows that cannot take the keyboard (headings between the rows) are passed over: the row that
// goes with it hands it to the nearest row that can, below it first, else above it.
TEST_F(RowListTest, TheKeyboardPassesOverHeadingsToTheNearestRowThatTakesIt) {
    show();
    auto showLines = [this](const std::vector<QString>& keys) {
        RowList::Rows rows;
        rows.keys = keys;
        rows.make = [this](std::size_t index) -> QWidget* {
            const QString key = list_->keys()[index];
            if (key.startsWith(u'h')) return new QLabel(key);
            return new QPushButton(key);
        };
        list_->setRows(std::move(rows));
        QApplication::processEvents();
    };
    showLines({"a", "h1", "b", "c", "h2"});
    list_->row(QStringLiteral("a"))->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(keyboardMovesWhile([&] {
                  showLines({"h1", "b", "c", "h2"});
              }),
              std::vector<QString>{"b"});
    list_->row(QStringLiteral("c"))->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(keyboardMovesWhile([&] {
                  showLines({"h1", "b", "h2"});
              }),
              std::vector<QString>{"b"})
        << "no row below takes it: the one above";
}

// Tab goes from the control before the list through every row in the order shown, also the
// rows made after the list was and placed above others, and on to what follows the list.
TEST_F(RowListTest, TabAndTheArrowKeysWalkTheRowsInTheOrderShown) {
    show();
    showRecords({"b", "d"});
    showRecords({"a", "b", "c", "d"});
    before_->setFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    for (int press = 0; press < 9; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(qobject_cast<QPushButton*>(QApplication::focusWidget())->text());
    }
    EXPECT_EQ(visited, (std::vector<QString>{"a", "a more", "b", "b more", "c", "c more", "d",
                                             "d more", "After"}));
    EXPECT_EQ(heardItems(), (std::vector<QString>{"a", "b", "c", "d"}));
}

// A text the keyboard reaches by a click or a screen reader only (a cue's words, read with a
// caret) is no Tab stop, yet Tab and Shift+Tab from it go to the controls beside it, as from any
// control of the row: not to wherever the window's order had it when its row was built.
TEST_F(RowListTest, TabFromTextReadWithACaretGoesToTheControlsBesideIt) {
    show();
    auto showRows = [&](const std::vector<QString>& keys) {
        RowList::Rows rows;
        rows.keys = keys;
        rows.make = [this](std::size_t index) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            const QString key = list_->keys()[index];
            line->addWidget(new QPushButton(key));
            auto* words = new QLabel(key + QStringLiteral(" words"));
            words->setObjectName(key + QStringLiteral(" words"));
            words->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
            words->setFocusPolicy(Qt::ClickFocus);
            line->addWidget(words);
            line->addWidget(new QPushButton(key + QStringLiteral(" more")));
            return row;
        };
        list_->setRows(std::move(rows));
        QApplication::processEvents();
    };
    showRows({"b", "d"});
    showRows({"a", "b", "c", "d"});
    auto words = [&](const QString& key) {
        return list_->row(key)->findChild<QLabel*>(key + QStringLiteral(" words"));
    };
    auto focusedName = [] {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return button ? button->text().toStdString() : std::string("something else");
    };
    for (const QString& key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        words(key)->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedName(), key.toStdString() + " more") << "Tab from " << key.toStdString();
        words(key)->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(focusedName(), key.toStdString()) << "Shift+Tab from " << key.toStdString();
    }
}

// A list in the rows of another (a section's tiles) keeps its place in the window's Tab order,
// also when its rows are built after the rows around it and after what follows the outer list.
TEST_F(RowListTest, TabWalksTheRowsOfAListInARowWhereTheyShow) {
    show();
    std::map<QString, RowList*> inner;
    auto tiles = [](RowList& list, const std::vector<QString>& keys) {
        RowList::Rows rows;
        rows.keys = keys;
        rows.make = [&list](std::size_t index) { return new QPushButton(list.keys()[index]); };
        list.setRows(std::move(rows));
    };
    RowList::Rows sections;
    sections.keys = {"s", "t"};
    sections.make = [&](std::size_t index) {
        const QString key = list_->keys()[index];
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QLabel(key));
        inner[key] = new RowList;
        column->addWidget(inner[key]);
        tiles(*inner[key], {key + QStringLiteral("1")});
        return section;
    };
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    tiles(*inner.at("s"), {"s1", "s2"});
    tiles(*inner.at("t"), {"t0", "t1"});
    QApplication::processEvents();

    before_->setFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(qobject_cast<QPushButton*>(QApplication::focusWidget())->text());
    }
    EXPECT_EQ(visited, (std::vector<QString>{"s1", "s2", "t0", "t1", "After"}));
}

// A list in a row that goes builds nothing more: its rows may point into records the row's
// owner has let go, and the scroll area it followed still moves until the row is deleted.
TEST_F(RowListTest, AListInARowThatGoesBuildsNothingMore) {
    show();
    std::map<QString, QPointer<RowList>> inner;
    std::map<QString, int> made;
    RowList::Rows sections;
    sections.keys = {"s", "t"};
    sections.make = [&](std::size_t index) {
        const QString key = list_->keys()[index];
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        auto* lines = new RowList;
        inner[key] = lines;
        column->addWidget(lines);
        RowList::Rows rows;
        rows.keys = numbered(200, key);
        rows.make = [&made, key](std::size_t) {
            ++made[key];
            auto* line = new QLabel(QStringLiteral("line"));
            line->setFixedHeight(40);
            return line;
        };
        rows.estimate = [](std::size_t, int) { return 40; };
        lines->setRows(std::move(rows));
        return section;
    };
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    // The view in the middle of the second section's lines, far from its first screen.
    QScrollBar* bar = area_->verticalScrollBar();
    ASSERT_TRUE(inner.at("t"));
    bar->setValue(inner.at("t")->mapTo(area_->widget(), QPoint()).y() + 100 * 40);
    QApplication::processEvents();
    ASSERT_GT(made["t"], 0);

    RowList::Rows kept;
    kept.keys = {"s"};
    kept.make = [](std::size_t) { return new QWidget; };
    list_->setRows(std::move(kept));
    const int madeBefore = made["t"];
    bar->setValue(bar->value() / 2);
    QApplication::processEvents();
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(made["t"], madeBefore);
}

// A long list builds the rows near the view as it scrolls, keeps the row that has the keyboard
// (and its neighbours, for Tab to go on to) however far it scrolls, and brings into view the row
// the keyboard goes to.
TEST_F(RowListTest, ALongListBuildsNearTheViewAndNeverDropsTheKeyboard) {
    show();
    showRecords(numbered(2000));
    EXPECT_LT(list_->builtCount(), 60u);
    EXPECT_EQ(list_->accessibleDescription(), QStringLiteral("2000 records"));
    ASSERT_GT(area_->verticalScrollBar()->maximum(), 2000 * 40) << "the page makes room for them";

    const QPointer<QPushButton> focused = button("r2", 1);
    focused->setFocus(Qt::TabFocusReason);
    QScrollBar* bar = area_->verticalScrollBar();
    const std::vector<QString> moves = keyboardMovesWhile([&] {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
    });
    EXPECT_EQ(moves, std::vector<QString>{});
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_LT(list_->builtCount(), 80u);
    EXPECT_EQ(heardItems(), shownTopDown());

    // Tab from the kept row goes to its neighbour, which comes into view with it.
    QTest::keyClick(focused, Qt::Key_Tab);
    QPushButton* next = button("r3", 0);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->hasFocus());
    const QRect inView = area_->viewport()->rect();
    EXPECT_TRUE(inView.contains(QRect(next->mapTo(area_->viewport(), QPoint()), next->size())));

    // Down goes from a button to the same button of the next row (a button's own arrow keys
    // go to the next control in the Tab order, which is the row's second).
    QTest::keyClick(next, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), button("r3", 1));

    // The list scrolled to its end and back is heard in the order it shows.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(heardItems(), shownTopDown());
}

// A list scrolled through from its first row to its last holds no more rows than it did at its
// start, however long it is: the rows far from the view go, but for the one with the keyboard.
TEST_F(RowListTest, AListScrolledThroughKeepsOnlyTheRowsNearItsView) {
    show();
    showRecords(numbered(10000));
    const QPointer<QPushButton> focused = button("r2", 1);
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    QScrollBar* bar = area_->verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        QApplication::processEvents();
    }
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LT(list_->builtCount(), 60u);
    EXPECT_TRUE(button("r9999")) << "the last rows, in view";
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(heardItems(), shownTopDown()) << "the list's children are its rows, in order";
}

// A far jump of the scroll bar builds the rows in view at once and those near it in the turns
// of the event loop after, so the window waits for one screen of rows; the first and last rows
// stay built, for Tab into the list from the control before it and Shift+Tab from the one after.
TEST_F(RowListTest, AFarJumpBuildsTheViewAtOnceAndTheRowsNearItAfter) {
    show();
    showRecords(numbered(10000));
    QScrollBar* bar = area_->verticalScrollBar();
    const int rowsInView = area_->viewport()->height() / 44 + 2;
    made_ = 0;
    bar->setValue(bar->maximum() / 2);
    EXPECT_LE(made_, rowsInView) << "only the rows in view, at once";
    testing::settleLists();
    EXPECT_GE(made_, 3 * rowsInView - 4) << "a screen above and below after";
    EXPECT_TRUE(list_->row(QStringLiteral("r0")));
    EXPECT_TRUE(list_->row(QStringLiteral("r9999")));
    EXPECT_FALSE(list_->row(QStringLiteral("r1")));

    before_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before_, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("r0"));
    after_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(after_, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), button("r9999", 1));
}

// The rows built at once cover the view also where they turn out shorter than estimated: the
// view shows no gap until the rows near it come.
TEST_F(RowListTest, AFarJumpCoversTheViewWithRowsShorterThanTheirEstimate) {
    show();
    showRowsEstimatedAt(numbered(10000), 10, 40);
    QApplication::processEvents();
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QWidget* viewport = area_->viewport();
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (QWidget* row : list_->builtRows()) {
        const QRect place(row->mapTo(viewport, QPoint()), row->size());
        if (!place.intersects(viewport->rect())) continue;
        top = std::min(top, place.top());
        bottom = std::max(bottom, place.bottom());
    }
    EXPECT_LE(top, 0);
    EXPECT_GE(bottom, viewport->height() - 1);
}

// A row built again while a control of it has the keyboard hands it to the same control of the
// new row, counted among all the row's tab stops (a disabled one before it included), or, when
// that one cannot take it now, to the next that can.
TEST_F(RowListTest, ARowBuiltAgainGivesTheKeyboardToTheSameControl) {
    show();
    std::set<QString> disabled{QStringLiteral("off")};
    auto showRows = [&] {
        RowList::Rows rows;
        rows.keys = {"a", "b", "c"};
        rows.make = [&](std::size_t index) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            const QString key = list_->keys()[index];
            for (const QString& name : {QStringLiteral("off"), QString(), QStringLiteral("more")}) {
                auto* control = new QPushButton(name.isEmpty() ? key : key + u' ' + name);
                control->setEnabled(
                    !disabled.contains(name.isEmpty() ? QStringLiteral("on") : name));
                line->addWidget(control);
            }
            return row;
        };
        rows.update = [](QWidget&, std::size_t) { return false; };
        list_->setRows(std::move(rows));
        QApplication::processEvents();
    };
    showRows();
    qobject_cast<QPushButton*>(list_->row(QStringLiteral("b"))->findChildren<QPushButton*>().at(1))
        ->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "b");

    EXPECT_EQ(keyboardMovesWhile(showRows), std::vector<QString>{"b"});
    disabled.insert(QStringLiteral("on"));
    EXPECT_EQ(keyboardMovesWhile(showRows), std::vector<QString>{"b more"})
        << "the same control cannot take it: the next one";
}

// A list scrolled to its very end (its scroll bar dragged there) shows its last row whole, though
// the rows near the end turn out higher than estimated as they are built.
TEST_F(RowListTest, AListScrolledToItsEndShowsItsLastRow) {
    show();
    showRowsTallerThanTheirEstimate(2000);
    QApplication::processEvents();
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* last = list_->row(std::size_t(1999));
    ASSERT_TRUE(last);
    const QRect place(last->mapTo(area_->viewport(), QPoint()), last->size());
    EXPECT_TRUE(area_->viewport()->rect().contains(place));
}

// A refresh keeps the heights the rows that stayed in place at either end were measured at, so
// the scroll bar of a list scrolled through stays as it was when another writer changes a
// record; only the records between those are estimated again.
TEST_F(RowListTest, ARefreshKeepsTheMeasuredHeightsOfTheRowsThatStayedInPlace) {
    show();
    const int everyRowMeasured = 300 * 44 - 4;
    struct Refresh {
        const char* what;
        std::vector<QString> keys;
        int height;
    };
    std::vector<QString> oneReplaced = numbered(300);
    oneReplaced[150] = QStringLiteral("new");
    std::vector<QString> oneRemoved = numbered(300);
    oneRemoved.erase(oneRemoved.begin() + 150);
    std::vector<QString> oneAddedAfterTheFirst = numbered(300);
    oneAddedAfterTheFirst.insert(oneAddedAfterTheFirst.begin() + 1, QStringLiteral("added"));
    for (const Refresh& refresh : {
             Refresh{"the same records", numbered(300), everyRowMeasured},
             Refresh{"one record replaced", oneReplaced, everyRowMeasured - 30},
             Refresh{"one record removed", oneRemoved, everyRowMeasured - 44},
             Refresh{"one record added", oneAddedAfterTheFirst, everyRowMeasured + 10 + 4},
         }) {
        showRowsTallerThanTheirEstimate(300);
        QApplication::processEvents();
        QScrollBar* bar = area_->verticalScrollBar();
        for (int value = 0; value < bar->maximum(); value += bar->pageStep() / 2) {
            bar->setValue(value);
            QApplication::processEvents();
        }
        ASSERT_EQ(list_->sizeHint().height(), everyRowMeasured) << "scrolled through";
        showRowsTallerThanTheirEstimate(refresh.keys);
        QApplication::processEvents();
        EXPECT_EQ(list_->sizeHint().height(), refresh.height) << refresh.what;
    }
}

// The rows beside the one with the keyboard are built wherever the view is: a record added
// next to it while the student looks elsewhere is where Tab goes from it.
TEST_F(RowListTest, TabFromTheRowWithTheKeyboardReachesARowAddedBesideItOutOfView) {
    show();
    std::vector<QString> keys = numbered(2000);
    showRecords(keys);
    const QPointer<QPushButton> focused = button("r2", 1);
    focused->setFocus(Qt::TabFocusReason);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();

    keys.insert(keys.begin() + 3, QStringLiteral("new"));
    showRecords(keys);
    ASSERT_TRUE(focused && focused->hasFocus());
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("new")) << "Tab left the row's neighbourhood";
}

// Headings among rows far from the view (a term's among the sidebar's classes): Tab and Shift+Tab
// from the row with the keyboard pass over them to the rows beyond, kept built however the view
// moves.
TEST_F(RowListTest, TabPassesOverHeadingsBesideTheKeyboardOutOfView) {
    show();
    std::vector<QString> keys = numbered(600);
    keys.insert(keys.begin() + 301, {QStringLiteral("h1"), QStringLiteral("h2")});
    keys.insert(keys.begin() + 300, QStringLiteral("h0"));
    RowList::Rows rows = rowsWithHeadings(keys);
    rows.estimate = [](std::size_t, int) { return 40; };
    list_->setRows(std::move(rows));
    QApplication::processEvents();

    // r300 lies between "h0" above and "h1", "h2" below.
    QScrollBar* bar = area_->verticalScrollBar();
    qobject_cast<QPushButton*>(list_->reveal(*list_->indexOf(QStringLiteral("r300"))))
        ->setFocus(Qt::TabFocusReason);
    for (const int value : {0, bar->maximum()}) {
        bar->setValue(value);
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "r301");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "r299");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

// Letters typed one soon after another make a longer start of a name, as in any list; after a
// pause a letter starts afresh. A letter with Control, or a space to begin with, searches nothing.
TEST_F(RowListTest, LettersTypedOnARowFindTheRowByTheStartOfItsName) {
    show();
    showRecords({"apple", "apricot", "banana", "blueberry", "cherry"});
    button("apple")->setFocus(Qt::TabFocusReason);
    const auto type = [](const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (const QChar letter : text)
            QTest::keyClick(QApplication::focusWidget(), char(letter.unicode()), modifiers);
        return qobject_cast<QPushButton*>(QApplication::focusWidget())->text();
    };
    // A short interval between keys, for the pauses to be short.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(150);
    const auto restore =
        qScopeGuard([interval] { QApplication::setKeyboardInputInterval(interval); });
    const auto pause = [] { QTest::qWait(QApplication::keyboardInputInterval() + 100); };
    EXPECT_EQ(type("b"), "banana");
    EXPECT_EQ(type("l"), "blueberry") << "\"bl\"";
    pause();
    EXPECT_EQ(type("b"), "banana") << "the next \"b\", round from the end";
    EXPECT_EQ(type("b"), "blueberry") << "the same letter again: the next name so starting";
    pause();
    EXPECT_EQ(type("apr"), "apricot");
    pause();
    EXPECT_EQ(type("APP"), "apple") << "in either case";
    pause();
    EXPECT_EQ(type("c", Qt::ControlModifier), "apple");
    EXPECT_EQ(type("zz"), "apple") << "no name starts so";
}

// Page Up and Down, Home and End move the keyboard from row to row, to the same control, and
// bring the row reached into view; from a field, which takes Home and End itself, Control with
// them does.
TEST_F(RowListTest, PageUpDownHomeAndEndMoveTheKeyboardByRows) {
    show();
    showRecords(numbered(500));
    auto rowNow = [this] { return list_->indexOfRowHolding(QApplication::focusWidget()); };
    auto inView = [this] {
        QWidget* now = QApplication::focusWidget();
        return area_->viewport()->rect().contains(
            QRect(now->mapTo(area_->viewport(), QPoint()), now->size()));
    };
    button("r0", 1)->setFocus(Qt::TabFocusReason);
    // As in an item view, the row a screen's height below the row's top: the first the screen
    // did not show whole, so that each press brings rows not seen yet.
    const int firstUnseen = area_->viewport()->height() / 44;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(QApplication::focusWidget(), button(QStringLiteral("r%1").arg(firstUnseen), 1));
    EXPECT_TRUE(inView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(rowNow(), 0u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), button("r499", 1));
    EXPECT_TRUE(inView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(rowNow(), 499u) << "at the end it stays";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), button("r0", 1));

    // A field in a row: Home and End are its own, Control with them the list's.
    RowList::Rows fields;
    fields.keys = numbered(300, QStringLiteral("f"));
    fields.make = [](std::size_t) {
        auto* field = new QLineEdit(QStringLiteral("text"));
        field->setFixedHeight(40);
        return field;
    };
    list_->setRows(std::move(fields));
    QApplication::processEvents();
    auto* field = qobject_cast<QLineEdit*>(list_->row(std::size_t(0)));
    ASSERT_TRUE(field);
    field->setFocus(Qt::TabFocusReason);
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->cursorPosition(), 4);
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(rowNow(), 299u);
    EXPECT_TRUE(inView());
}

// Every key that moves the keyboard along the list has the control it reached drawn with its focus
// mark, as Tab has: a student who came by the mouse sees where the keyboard went.
TEST_F(RowListTest, EveryKeyThatMovesTheKeyboardShowsWhereItWent) {
    show();
    showRecords(numbered(200));
    button("r5", 1)->setFocus(Qt::MouseFocusReason);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Down", Qt::Key_Down, Qt::NoModifier},
                {"Up", Qt::Key_Up, Qt::NoModifier},
                {"Page Down", Qt::Key_PageDown, Qt::NoModifier},
                {"Page Up", Qt::Key_PageUp, Qt::NoModifier},
                {"End", Qt::Key_End, Qt::NoModifier},
                {"Control+Home", Qt::Key_Home, Qt::ControlModifier},
                {"a letter", Qt::Key_R, Qt::NoModifier}};
    for (const auto& press : keys) {
        QWidget* before = QApplication::focusWidget();
        list_->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        QTest::keyClick(before, press.key, press.modifiers);
        QWidget* now = QApplication::focusWidget();
        EXPECT_NE(now, before) << press.name << " moved nothing";
        QStyleOption drawn;
        drawn.initFrom(now);
        EXPECT_TRUE(drawn.state & QStyle::State_KeyboardFocusChange)
            << press.name << ": the control reached is drawn without its focus mark";
    }
}

// A list given its records before its page is first shown (a page made and then shown, a list
// inside a row of another list) builds only the rows near its view: the page's layout gives the
// list its whole height before the list shows.
TEST_F(RowListTest, AListFilledBeforeItIsShownBuildsOnlyNearItsView) {
    showRecords(numbered(2000));
    EXPECT_LT(list_->builtCount(), 60u) << "before it is shown";
    show();
    EXPECT_LT(list_->builtCount(), 60u) << "once shown";
    EXPECT_TRUE(button("r0")) << "the first rows";
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(button("r1999")) << "and the last as it comes into view";
    EXPECT_LT(list_->builtCount(), 120u);
}

// A row whose height follows its width is as high as it asks at the list's width, however
// high its parts' minimum hints add up (wrapped texts, say): no space is spread between its
// lines.
TEST_F(RowListTest, ARowThatFollowsItsWidthTakesTheHeightItAsksAtThatWidth) {
    // Asks 40 at any width; its minimum hint says 100, as one summed from its parts' would.
    class Wrapping : public QWidget {
      public:
        bool hasHeightForWidth() const override { return true; }
        int heightForWidth(int) const override { return 40; }
        QSize sizeHint() const override { return {200, 100}; }
        QSize minimumSizeHint() const override { return {20, 100}; }
    };
    show();
    RowList::Rows rows;
    rows.keys = numbered(3);
    rows.make = [](std::size_t) { return new Wrapping; };
    list_->setRows(std::move(rows));
    QApplication::processEvents();
    for (QWidget* row : list_->builtRows()) EXPECT_EQ(row->height(), 40);
    EXPECT_EQ(list_->sizeHint().height(), 3 * 40 + 2 * 4);
}

// Rows taller than their estimate: as Tab builds and brings each into view, the scroll area
// grows with the list at once, so every row is reached and shown.
TEST_F(RowListTest, TabReachesEveryRowOfAListTallerThanItsEstimate) {
    show();
    showRowsTallerThanTheirEstimate(50);
    QApplication::processEvents();
    list_->row(std::size_t(0))->setFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    for (int press = 0; press < 50; ++press) {
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_TRUE(focused);
        visited.push_back(focused->text());
        const QRect place(focused->mapTo(area_->viewport(), QPoint()), focused->size());
        EXPECT_TRUE(area_->viewport()->rect().contains(place)) << focused->text().toStdString();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, numbered(50));
    EXPECT_EQ(QApplication::focusWidget(), after_);
}

// The layouts around a list follow its height as rows come and go, and a row that holds a list
// of its own (a section's tiles) follows that list's height at once, as its columns change.
TEST_F(RowListTest, WhatHoldsTheListFollowsItsHeight) {
    show();
    showRecords(numbered(3));
    showRecords(numbered(6));
    EXPECT_GE(after_->y(), list_->y() + 6 * 44 - 4) << "the button below the list stays below it";

    RowList* inner = nullptr;
    RowList::Rows sections;
    sections.keys = {"s"};
    sections.make = [&](std::size_t) {
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        inner = new RowList;
        inner->setRowsAreItems(true);
        column->addWidget(inner);
        RowList::Rows tiles;
        tiles.keys = numbered(8, QStringLiteral("t"));
        tiles.make = [inner](std::size_t index) {
            auto* tile = new QPushButton(inner->keys()[index]);
            tile->setFixedHeight(60);
            return tile;
        };
        inner->setRows(std::move(tiles));
        return section;
    };
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    ASSERT_TRUE(inner);
    EXPECT_EQ(list_->row(std::size_t(0))->height(), 8 * 60);
    inner->setColumns(4);
    EXPECT_EQ(list_->row(std::size_t(0))->height(), 2 * 60) << "without a turn of the event loop";
    EXPECT_EQ(list_->height(), 2 * 60);
}

// A refresh that adds rows above the view keeps the first row in view where it was, also in a
// list in a row of another (a term's tiles below others), where both lists keep their own.
TEST_F(RowListTest, TheFirstRowInViewStaysWhereItWasInAListInARow) {
    show();
    RowList* inner = nullptr;
    std::vector<QString> tileKeys = numbered(200, QStringLiteral("t"));
    auto showTiles = [&] {
        RowList::Rows tiles;
        tiles.keys = tileKeys;
        tiles.make = [&](std::size_t index) {
            auto* tile = new QPushButton(inner->keys()[index]);
            tile->setFixedHeight(40);
            return tile;
        };
        inner->setRows(std::move(tiles));
    };
    RowList::Rows sections;
    sections.keys = {"s"};
    sections.make = [&](std::size_t) {
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QLabel(QStringLiteral("Section")));
        inner = new RowList;
        inner->setRowsAreItems(true);
        column->addWidget(inner);
        showTiles();
        return section;
    };
    sections.update = [&](QWidget&, std::size_t) {
        showTiles();
        return true;
    };
    const RowList::Rows sectionRows = sections;
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    auto firstInView = [&]() -> std::pair<QString, int> {
        for (std::size_t index = 0; index < inner->count(); ++index) {
            if (!inner->row(index)) continue;
            const int y = inner->row(index)->mapTo(area_->viewport(), QPoint()).y();
            if (y >= 0) return {inner->keys()[index], y};
        }
        return {};
    };
    const auto [key, y] = firstInView();
    ASSERT_FALSE(key.isEmpty());

    tileKeys.insert(tileKeys.begin(), {"n0", "n1", "n2"});
    list_->setRows(sectionRows);
    QApplication::processEvents();
    EXPECT_EQ(inner->row(key)->mapTo(area_->viewport(), QPoint()).y(), y);
}

// A row holding a long list of its own (a term's tiles, a connection's grant cards) that is built
// again while the keyboard is deep in that list gives it to the same record's row of the list
// in the row built again, on the same control, where it was on the screen: not to whichever row
// sits at the same place among the few rows the new list has built.
TEST_F(RowListTest, ARowBuiltAgainKeepsTheKeyboardOnTheSameRowOfTheListInIt) {
    show();
    RowList* inner = nullptr;
    bool buildAgain = false;
    RowList::Rows sections;
    sections.keys = {"s"};
    sections.make = [&](std::size_t) {
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QPushButton(QStringLiteral("Section")));
        RowList* cards = inner = new RowList;
        column->addWidget(cards);
        RowList::Rows rows;
        rows.keys = numbered(200, QStringLiteral("c"));
        rows.make = [cards](std::size_t index) {
            auto* row = new QWidget;
            row->setFixedHeight(40);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new QPushButton(cards->keys()[index]));
            line->addWidget(new QPushButton(cards->keys()[index] + QStringLiteral(" more")));
            return row;
        };
        rows.estimate = [](std::size_t, int) { return 40; };
        cards->setRows(std::move(rows));
        return section;
    };
    sections.update = [&](QWidget&, std::size_t) { return !buildAgain; };
    const RowList::Rows sectionRows = sections;
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    inner->reveal(150)->findChildren<QPushButton*>().at(1)->setFocus(Qt::TabFocusReason);
    // The rows near the view are built a few a turn of the event loop.
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    const auto focused = [] {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return button ? button->text().toStdString() : std::string("something else");
    };
    ASSERT_EQ(focused(), "c150 more");
    const int y = QApplication::focusWidget()->mapTo(area_->viewport(), QPoint()).y();

    buildAgain = true;
    const RowList* before = inner;
    list_->setRows(sectionRows);
    QApplication::processEvents();
    ASSERT_NE(inner, before) << "the section was not built again";
    EXPECT_EQ(focused(), "c150 more");
    EXPECT_EQ(QApplication::focusWidget()->mapTo(area_->viewport(), QPoint()).y(), y);
}

// Records added at the top of a list in a row that lies wholly below the view push down only what
// is below them: the view stays on what the student is reading.
TEST_F(RowListTest, RowsAddedToAListInARowBelowTheViewMoveItNot) {
    show();
    std::vector<QString> tileKeys = numbered(20, QStringLiteral("t"));
    const auto showTiles = [&](RowList& tiles) {
        RowList::Rows rows;
        rows.keys = tileKeys;
        rows.make = [&tiles](std::size_t index) {
            auto* tile = new QPushButton(tiles.keys()[index]);
            tile->setFixedHeight(40);
            return tile;
        };
        tiles.setRows(std::move(rows));
    };
    // Rows of 40 pixels, but for a section with a list of tiles of its own, a little below the
    // view once it shows the rows from r10 on.
    RowList::Rows rows;
    rows.keys = numbered(60);
    rows.keys[20] = QStringLiteral("section");
    rows.make = [&](std::size_t index) -> QWidget* {
        if (list_->keys()[index] != QStringLiteral("section")) {
            auto* row = new QPushButton(list_->keys()[index]);
            row->setFixedHeight(40);
            return row;
        }
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QLabel(QStringLiteral("Section")));
        auto* tiles = new RowList;
        column->addWidget(tiles);
        showTiles(*tiles);
        return section;
    };
    rows.update = [&](QWidget& row, std::size_t) {
        if (auto* tiles = row.findChild<RowList*>()) showTiles(*tiles);
        return true;
    };
    const RowList::Rows refresh = rows;
    list_->setRows(std::move(rows));
    QApplication::processEvents();
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(10 * 44 + 7);
    // The rows near the view are built a few a turn of the event loop.
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    const auto [key, y] = firstRowInView();
    ASSERT_FALSE(key.isEmpty());
    QWidget* section = list_->row(QStringLiteral("section"));
    ASSERT_TRUE(section);
    ASSERT_GT(section->mapTo(area_->viewport(), QPoint()).y(), area_->viewport()->height());
    const int scrolled = bar->value();

    tileKeys.insert(tileKeys.begin(), {"n0", "n1", "n2"});
    list_->setRows(refresh);
    QApplication::processEvents();
    const auto [keyNow, yNow] = firstRowInView();
    EXPECT_EQ(keyNow.toStdString(), key.toStdString());
    EXPECT_EQ(yNow, y);
    EXPECT_EQ(bar->value(), scrolled);
}

// A section that grows as it is brought up to date (a term's tiles on the home page) settles the
// layouts above it, this list's among them, while the list is still sorting out its rows: each
// update is asked of the row of that record, and the list is laid out once they are sorted out.
TEST_F(RowListTest, ARowThatGrowsAsItIsUpdatedLeavesEveryRowWithItsRecord) {
    show();
    std::map<QString, RowList*> inner;
    const auto showTiles = [](RowList& tiles, int count) {
        RowList::Rows rows;
        rows.keys = numbered(count, QStringLiteral("t"));
        rows.make = [](std::size_t) {
            auto* tile = new QLabel(QStringLiteral("tile"));
            tile->setFixedHeight(40);
            return tile;
        };
        rows.estimate = [](std::size_t, int) { return 40; };
        tiles.setRows(std::move(rows));
    };
    int misplaced = 0;
    RowList::Rows sections;
    sections.make = [&](std::size_t index) {
        auto* section = new QWidget;
        section->setObjectName(list_->keys()[index]);
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QLabel(section->objectName()));
        inner[section->objectName()] = new RowList;
        column->addWidget(inner[section->objectName()]);
        showTiles(*inner[section->objectName()], 2);
        return section;
    };
    sections.update = [&](QWidget& section, std::size_t index) {
        if (index >= list_->count() || section.objectName() != list_->keys()[index]) {
            ++misplaced;
            return false;
        }
        showTiles(*inner.at(section.objectName()), 30);
        return true;
    };
    sections.keys = {"s"};
    list_->setRows(sections);
    QApplication::processEvents();

    sections.keys = {"n", "s"};
    list_->setRows(sections);
    QApplication::processEvents();
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(shownTopDown(), (std::vector<QString>{"n", "s"}));
    EXPECT_EQ(inner.at("s")->count(), 30u);
}

// A list given its rows before its window first shows it is laid out while it is not visible
// yet: it builds the rows of a first screen then, not every row its height holds, and once
// shown those near the view.
TEST_F(RowListTest, AListShownForTheFirstTimeBuildsOnlyNearTheView) {
    showRecords(numbered(2000));
    show();
    EXPECT_LT(list_->builtCount(), 60u);

    area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    EXPECT_LT(list_->builtCount(), 100u);
    const int viewTop = list_->mapFrom(area_->viewport(), QPoint()).y();
    EXPECT_TRUE(list_->row(QStringLiteral("r") + QString::number(viewTop / 44)))
        << "the row at the top of the view";
}

// A long list whose keys it makes as it needs them (a class of 80,000 materials opened) makes
// those of the rows it builds rather than one per record, and keeps across its refreshes what a
// list given every key keeps: the rows of the records that stay, the keyboard on its control, or
// on the nearest neighbour when its record goes; every key when asked for all or looked up.
TEST_F(RowListTest, ALongListThatMakesItsKeysMakesThoseOfTheRowsItBuilds) {
    int keysMade = 0;
    std::vector<QString> shown;
    // Shows `records` as a change of those shown, the first `head` and last `tail` staying.
    auto showChange = [&](std::vector<QString> records, std::size_t head, std::size_t tail) {
        auto listed = std::make_shared<const std::vector<QString>>(std::move(records));
        RowList::Rows rows;
        rows.keyEdit = RowList::KeyEdit{.before = shown.size(),
                                        .head = head,
                                        .tail = tail,
                                        .between = {},
                                        .unmade = listed->size() - head - tail};
        rows.key = [listed, &keysMade](std::size_t index) {
            ++keysMade;
            return (*listed)[index];
        };
        rows.make = [listed](std::size_t index) {
            auto* row = new QWidget;
            row->setFixedHeight(40);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new QPushButton((*listed)[index]));
            line->addWidget(new QPushButton((*listed)[index] + QStringLiteral(" more")));
            return row;
        };
        rows.estimate = [](std::size_t, int) { return 40; };
        shown = *listed;
        list_->setRows(std::move(rows));
        QApplication::processEvents();
    };
    const auto focusedText = [] {
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return focused ? focused->text() : QString();
    };

    std::vector<QString> records = numbered(20000);
    showChange(records, 0, 0);
    show();
    EXPECT_LT(keysMade, 100) << "keys made for records far from the view";
    ASSERT_TRUE(button(QStringLiteral("r3"), 1));
    button(QStringLiteral("r3"), 1)->setFocus();
    const QPointer<QWidget> rowOfR3 = list_->row(QStringLiteral("r3"));
    keysMade = 0;

    // A record added at the top: the others' rows stay, the keyboard with them.
    records.insert(records.begin(), QStringLiteral("n0"));
    showChange(records, 0, records.size() - 1);
    EXPECT_LT(keysMade, 100);
    EXPECT_EQ(list_->row(QStringLiteral("r3")), rowOfR3.data());
    EXPECT_EQ(focusedText(), QStringLiteral("r3 more"));

    // Every record in another order, none in place: the rows are found by key, the keyboard's too.
    std::reverse(records.begin(), records.end());
    showChange(records, 0, 0);
    EXPECT_EQ(list_->row(QStringLiteral("r3")), rowOfR3.data());
    EXPECT_EQ(focusedText(), QStringLiteral("r3 more"));

    // The record with the keyboard goes: its neighbour below, as shown, takes it.
    const auto r3 = std::find(records.begin(), records.end(), QStringLiteral("r3"));
    const std::size_t at = std::size_t(r3 - records.begin());
    records.erase(r3);
    showChange(records, at, records.size() - at);
    EXPECT_EQ(focusedText(), QStringLiteral("r2"));

    EXPECT_EQ(list_->indexOf(records[12345]), std::optional<std::size_t>(12345));
    EXPECT_EQ(list_->keys(), records);
}

// A row far from the view, revealed, is built and brought into view, also in a list that lets
// go of the rows far from its view and at once after the rows were set: to its top when asked,
// else just into view.
TEST_F(RowListTest, ARowFarFromTheViewIsRevealed) {
    show();
    showRecords(numbered(2000), false);
    EXPECT_GT(area_->verticalScrollBar()->maximum(), 2000 * 40) << "the view's range follows";
    const QRect view = area_->viewport()->rect();
    for (const std::size_t index : {std::size_t(1500), std::size_t(3), std::size_t(1999)}) {
        for (const bool toTop : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "row " << index << (toTop ? ", to the top" : ""));
            QWidget* row = list_->reveal(index, toTop);
            ASSERT_TRUE(row);
            EXPECT_EQ(list_->row(index), row);
            const QRect place(row->mapTo(area_->viewport(), QPoint()), row->size());
            EXPECT_TRUE(view.contains(place));
            if (toTop && index + 10 < list_->count()) {
                EXPECT_EQ(place.top(), 0);
            }
            QApplication::processEvents();
            EXPECT_EQ(list_->row(index), row) << "kept once in view";
        }
    }
    EXPECT_LT(list_->builtCount(), 60u);
}

// A long list that is not shown builds no more than its view would show, however tall the list
// is laid out: before it is first shown, and when a refresh comes while it is hidden.
TEST_F(RowListTest, AHiddenLongListBuildsOnlyWhatItsViewWouldShow) {
    showRecords(numbered(2000));
    EXPECT_LT(list_->builtCount(), 80u) << "not shown yet";
    show();
    EXPECT_LT(list_->builtCount(), 80u);
    area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();

    area_->hide();
    showRecords(numbered(2001));
    EXPECT_LT(list_->builtCount(), 80u) << "hidden";
    area_->show();
    QApplication::processEvents();
    EXPECT_LT(list_->builtCount(), 80u);
    EXPECT_TRUE(list_->row(std::size_t(1000))) << "built where the view is";
}

// Tiles side by side: the arrow keys go to the tile beside, above or below.
TEST_F(RowListTest, TilesWalkByLineAndColumn) {
    list_->setColumns(3);
    list_->setRowsAreItems(true);
    show();
    RowList::Rows rows;
    rows.keys = numbered(7, QStringLiteral("t"));
    rows.make = [this](std::size_t index) {
        auto* tile = new QPushButton(list_->keys()[index]);
        tile->setFixedHeight(60);
        return tile;
    };
    list_->setRows(std::move(rows));
    QApplication::processEvents();
    auto tile = [this](const char* key) { return list_->row(QString::fromLatin1(key)); };
    tile("t1")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile("t1"), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), tile("t4"));
    QTest::keyClick(tile("t4"), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), tile("t5"));
    QTest::keyClick(tile("t5"), Qt::Key_Down);  // no tile below: stays
    EXPECT_EQ(QApplication::focusWidget(), tile("t5"));
    QTest::keyClick(tile("t5"), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), tile("t2"));
    EXPECT_EQ(tile("t4")->y(), tile("t5")->y());
    EXPECT_GT(tile("t5")->x(), tile("t4")->x());

    // The tiles of a line fill its width to the pixel, the spaces between them equal.
    list_->setSpacing(4, 10);
    for (const int width : {301, 302, 303}) {
        SCOPED_TRACE(width);
        list_->setFixedWidth(width);
        QApplication::processEvents();
        EXPECT_EQ(tile("t0")->x(), 0);
        EXPECT_EQ(tile("t1")->x(), tile("t0")->geometry().right() + 11);
        EXPECT_EQ(tile("t2")->x(), tile("t1")->geometry().right() + 11);
        EXPECT_EQ(tile("t2")->geometry().right(), width - 1);
    }
}

// A refresh that adds rows in view above the row with the keyboard keeps that row where it was on
// screen, not the first row in view: the control with the keyboard does not slide down, out of
// the view, as another writer's records come in above it.
TEST_F(RowListTest, ARefreshAboveTheKeyboardKeepsItsRowWhereItWasOnScreen) {
    show();
    std::vector<QString> keys = numbered(1000);
    showRecords(keys);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(500 * 44 + 10);
    QApplication::processEvents();
    // The keyboard on the last row whole in view.
    const int lastWhole = (bar->value() + area_->viewport()->height()) / 44 - 1;
    QPushButton* focused = button(QStringLiteral("r%1").arg(lastWhole), 1);
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    const int y = focused->mapTo(area_->viewport(), QPoint()).y();

    for (int each = 0; each < 2; ++each) {
        // Just below the first row in view.
        keys.insert(keys.begin() + 502, QStringLiteral("new%1").arg(each));
        showRecords(keys);
        EXPECT_TRUE(focused->hasFocus());
        EXPECT_EQ(focused->mapTo(area_->viewport(), QPoint()).y(), y) << "insertion " << each;
    }
}

// A refresh that removes the row with the keyboard, or builds it again, while the view is far from
// it leaves the keyboard in the list, on its neighbour or on the row built again, and the view
// where it was: the row the keyboard goes to is kept, though the view is far from it.
TEST_F(RowListTest, TheKeyboardStaysInTheListWhenItsRowGoesFarFromTheView) {
    show();
    QScrollBar* bar = area_->verticalScrollBar();
    struct Case {
        const char* change;
        bool removed;
        std::vector<QString> moves;
    };
    for (const Case& each :
         {Case{"built again", false, {"r10 more"}}, Case{"removed", true, {"r11"}}}) {
        SCOPED_TRACE(each.change);
        rebuilt_.clear();
        std::vector<QString> keys = numbered(300);
        showRecords(keys);
        list_->reveal(10);
        button("r10", 1)->setFocus(Qt::TabFocusReason);
        bar->setValue(146 * 44);
        QApplication::processEvents();
        const QPointer<QWidget> firstShown = list_->row(QStringLiteral("r146"));
        ASSERT_TRUE(firstShown);
        const int shownAt = firstShown->mapTo(area_->viewport(), QPoint()).y();
        if (each.removed) {
            keys.erase(keys.begin() + 10);
        } else {
            rebuilt_.insert(QStringLiteral("r10"));
        }
        EXPECT_EQ(keyboardMovesWhile([&] { showRecords(keys); }), each.moves);
        EXPECT_TRUE(list_->isAncestorOf(QApplication::focusWidget()));
        ASSERT_EQ(list_->row(QStringLiteral("r146")), firstShown) << "the view moved far";
        EXPECT_EQ(firstShown->mapTo(area_->viewport(), QPoint()).y(), shownAt) << "the view moved";
        // Tab goes on from it to its neighbour, built with it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(list_->isAncestorOf(QApplication::focusWidget()));
        // Back to a list of rows for the next case.
        before_->setFocus(Qt::TabFocusReason);
        showRecords({});
    }
}

// Lists in the rows of a list (a connection's grants) are one list with it to the keys, as the
// items of a tree are: a key the inner list has no use for goes on in the list around it, into the
// same list of the row it reaches and to the same control; Home and End go to the first and the
// last row of the outermost list.
TEST_F(RowListTest, KeysAListInARowHasNoUseForGoOnInTheListAroundIt) {
    show();
    // Section i, named "Section <i>", holds i % 3 + 1 rows of two buttons, "s<i>.<n>" and
    // "s<i>.<n> more", named "Setup <i>.<n>".
    RowList::Rows sections;
    sections.keys = numbered(100, QStringLiteral("s"));
    sections.make = [this](std::size_t index) {
        const QString key = list_->keys()[index];
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->addWidget(new QLabel(key));
        auto* grants = new RowList;
        column->addWidget(grants);
        RowList::Rows rows;
        rows.keys = numbered(int(index % 3) + 1, key + u'.');
        rows.make = [grants](std::size_t each) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            const QString name = grants->keys()[each];
            line->addWidget(new QPushButton(name));
            line->addWidget(new QPushButton(name + QStringLiteral(" more")));
            return row;
        };
        rows.name = [grants](std::size_t each) {
            return QStringLiteral("Setup ") + grants->keys()[each].mid(1);
        };
        grants->setRows(std::move(rows));
        return section;
    };
    sections.name = [this](std::size_t index) {
        return QStringLiteral("Section ") + list_->keys()[index].mid(1);
    };
    list_->setRows(std::move(sections));
    QApplication::processEvents();
    list_->row(std::size_t(0))->findChildren<QPushButton*>().at(1)->setFocus(Qt::TabFocusReason);

    const auto focusedText = [] {
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return focused ? focused->text() : QStringLiteral("something else");
    };
    const auto sectionOf = [](const QString& text) { return text.mid(1).section(u'.', 0, 0); };
    const struct {
        const char* press;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString reached;  // empty: checked below
    } presses[] = {
        {"End", Qt::Key_End, Qt::NoModifier, "s99.0 more"},
        {"Home", Qt::Key_Home, Qt::NoModifier, "s0.0 more"},
        {"a letter only its own grant's name starts with", Qt::Key_S, Qt::NoModifier, "s1.0 more"},
        {"Control+Home", Qt::Key_Home, Qt::ControlModifier, "s0.0 more"},
        {"Page Down from the only grant", Qt::Key_PageDown, Qt::NoModifier, {}},
        {"Page Up from the first grant", Qt::Key_PageUp, Qt::NoModifier, {}},
        {"Control+End", Qt::Key_End, Qt::ControlModifier, "s99.0 more"},
    };
    QString before = focusedText();
    for (const auto& each : presses) {
        SCOPED_TRACE(each.press);
        QTest::keyClick(QApplication::focusWidget(), each.key, each.modifiers);
        const QString now = focusedText();
        if (!each.reached.isEmpty()) {
            EXPECT_EQ(now, each.reached);
        } else {
            // A screenful on, in the section reached by it, on its first or last grant.
            const int from = sectionOf(before).toInt();
            const int to = sectionOf(now).toInt();
            EXPECT_TRUE(each.key == Qt::Key_PageDown ? to > from + 1 : to < from) << from << to;
            EXPECT_TRUE(now.endsWith(QStringLiteral(" more"))) << now.toStdString();
        }
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(area_->viewport()->rect().intersects(
            QRect(focused->mapTo(area_->viewport(), QPoint()), focused->size())));
        before = now;
    }
}

// ---- Cases random sequences of scrolls, refreshes and keys found (RowListSequenceTest)

// A refresh that moves a record from the top to the end estimates again the heights of every row
// between, which puts the row in view elsewhere in the list: it is kept built where it is, and
// the view brought back to it, rather than let go as far from the view.
TEST_F(RowListTest, ARefreshThatMovesARecordFarKeepsTheRowInViewWhereItWas) {
    show();
    std::vector<QString> keys = numbered(300);
    showRowsEstimatedAt(keys, 80, 40);
    QScrollBar* bar = area_->verticalScrollBar();
    // Scrolled down to the middle a page at a time: the rows above are measured on the way.
    while (bar->value() < 150 * 84) {
        bar->setValue(bar->value() + bar->pageStep());
        QApplication::processEvents();
    }
    const auto [key, y] = firstRowInView();
    ASSERT_FALSE(key.isEmpty());

    std::rotate(keys.begin(), keys.begin() + 1, keys.end());
    showRowsEstimatedAt(keys, 80, 40);
    QWidget* row = list_->row(key);
    ASSERT_TRUE(row) << "the row in view was let go";
    EXPECT_EQ(row->mapTo(area_->viewport(), QPoint()).y(), y);
}

// Rows added above the row with the keyboard, more than the view holds: the view goes back to the
// keyboard's row, and the rows that come into view on the way, built and measured higher than
// their estimate, move it no further.
TEST_F(RowListTest, RowsAddedAboveTheKeyboardHigherThanEstimatedMoveItNot) {
    show();
    std::vector<QString> keys = numbered(300);
    showRowsEstimatedAt(keys, 80, 40);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(150 * 84);
    testing::settleLists();
    // The keyboard on the last row whole in view.
    QWidget* focused = nullptr;
    for (QWidget* row : list_->builtRows()) {
        const QRect place(row->mapTo(area_->viewport(), QPoint()), row->size());
        if (area_->viewport()->rect().contains(place)) focused = row;
    }
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    const int y = focused->mapTo(area_->viewport(), QPoint()).y();

    const std::size_t at = *list_->indexOfRowHolding(focused);
    const std::vector<QString> added = numbered(20, QStringLiteral("new"));
    keys.insert(keys.begin() + std::ptrdiff_t(at), added.begin(), added.end());
    showRowsEstimatedAt(keys, 80, 40);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(focused->mapTo(area_->viewport(), QPoint()).y(), y);
}

// Control+End over rows higher than their estimate: the rows built in view on the way to the last
// push it down, and the view follows until it shows, though the list does not end the page.
TEST_F(RowListTest, AFarKeyShowsTheRowItReachesThoughTheRowsOnTheWayAreHigher) {
    show();
    showRowsEstimatedAt(numbered(2000), 80, 40);
    list_->row(std::size_t(0))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    QWidget* last = list_->row(std::size_t(1999));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->hasFocus());
    EXPECT_TRUE(area_->viewport()->rect().contains(
        QRect(last->mapTo(area_->viewport(), QPoint()), last->size())));
    testing::settleLists();
    EXPECT_TRUE(area_->viewport()->rect().contains(
        QRect(last->mapTo(area_->viewport(), QPoint()), last->size())));
}

// A list that begins and ends with headings: Tab from the control before it reaches its first row
// that takes the keyboard, and Shift+Tab from the control after it its last, wherever the view is.
TEST_F(RowListTest, TabIntoAListThatBeginsWithAHeadingReachesItsFirstRow) {
    show();
    std::vector<QString> keys = numbered(2000);
    keys.insert(keys.begin(), QStringLiteral("h0"));
    keys.push_back(QStringLiteral("h1"));
    RowList::Rows rows = rowsWithHeadings(keys);
    list_->setRows(std::move(rows));
    area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->maximum() / 2);
    testing::settleLists();

    before_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before_, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list_->row(QStringLiteral("r0")));
    after_->setFocus(Qt::TabFocusReason);
    area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->maximum() / 2);
    testing::settleLists();
    QTest::keyClick(after_, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list_->row(QStringLiteral("r1999")));
}

// Rows added just above the view, lower than their estimate, while the view is near the end of
// the list: the list grows shorter as they are built, which cuts the scroll bar's range short
// first; the view still goes back by what they lost, no further.
TEST_F(RowListTest, RowsLowerThanEstimatedAboveAViewNearTheEndMoveItNot) {
    show();
    std::vector<QString> keys = numbered(60);
    const auto height = [](const QString& key) { return key.startsWith(u'n') ? 20 : 40; };
    showRowsEstimatedAt(keys, height, 40);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum() - 10);
    testing::settleLists();
    const auto [key, y] = firstRowInView();
    ASSERT_FALSE(key.isEmpty());

    const std::size_t at = *list_->indexOf(key) - 2;
    keys.insert(keys.begin() + std::ptrdiff_t(at), {QStringLiteral("n0"), QStringLiteral("n1")});
    showRowsEstimatedAt(keys, height, 40);
    testing::settleLists();
    EXPECT_EQ(list_->row(key)->mapTo(area_->viewport(), QPoint()).y(), y);
}

}  // namespace row_list_test
}  // namespace velto
