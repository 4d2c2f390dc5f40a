// The one list every view builds its rows through, on rows of plain buttons: what it keeps
// across a refresh, where the keyboard goes, how it builds rows as they come near the view and
// how assistive technology hears it. (EveryListTest holds the same of each view's own list.)

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Velto_Desktop/common/RowList.h"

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
        {"its record goes: the row below takes it", {"d", "b", "a", "z"}, {"b more"}, "b more"},
        {"the last rows go: the one above", {"d"}, {"d more"}, "d more"},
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
    rebuilt_.insert("d");
    EXPECT_EQ(keyboardMovesWhile([&] { showRecords({"d", "e"}); }), std::vector<QString>{"d more"});
    EXPECT_EQ(QApplication::focusWidget(), button("d", 1));

    // Every record replaced: the row now in its place takes it.
    button("e", 1)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(keyboardMovesWhile([&] {
                  showRecords({"x", "y", "z"});
              }),
              std::vector<QString>{"y more"});

    // The list emptied: its owner's fallback takes the keyboard.
    list_->setFallbackFocus(after_);
    EXPECT_EQ(keyboardMovesWhile([&] { showRecords({}); }), std::vector<QString>{"After"});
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

// A long list builds the rows near the view as it scrolls, keeps the row that has the keyboard
// (and its neighbours, for Tab to go on to) however far it scrolls, and brings into view the row
// the keyboard goes to.
TEST_F(RowListTest, ALongListBuildsNearTheViewAndNeverDropsTheKeyboard) {
    list_->setBuilding(RowList::Building::window);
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

// A row far from the view, revealed, is built and brought into view, also in a list that lets
// go of the rows far from its view and at once after the rows were set: to its top when asked,
// else just into view.
TEST_F(RowListTest, ARowFarFromTheViewIsRevealed) {
    list_->setBuilding(RowList::Building::window);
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
    list_->setBuilding(RowList::Building::window);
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
}

}  // namespace row_list_test
}  // namespace velto
