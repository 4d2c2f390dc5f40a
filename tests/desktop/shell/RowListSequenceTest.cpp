// Random sequences of what moves a list independently of one another: the student scrolling (by
// the bar, the wheel, far jumps), another writer's refreshes (rows inserted, removed, moved,
// changed in place and built again, the keyboard's among them), the list's keys, Tab and
// Shift+Tab, a click on a row, rows that ask for another height, rows that hold a list of their
// own (now and then a long one: built again with the keyboard deep in it, or given rows at its
// top while it lies below the view), and the window resized. After every step the list holds what
// it promises: the keyboard where the student left it or on its nearest neighbour, never sent out
// of the list by a refresh; no row moved on the screen by a refresh; the rows built those near the
// view, the keyboard's and its neighbours' and the first and last, children of the list in the
// order shown and tabbed in that order, each with its place among the items; the list tells its
// size.
//
// VELTO_SEQUENCE_STEPS runs more steps, and VELTO_SEQUENCE_SEED other seeds (from it on). A
// failure names its seed and the steps that led to it. Each fault the sequences
// found is a case of its own in RowListTest.cpp.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Velto_Desktop/common/ListPlace.h"
#include "Velto_Desktop/common/MatchingEnds.h"
#include "Velto_Desktop/common/RowList.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace row_list_sequence_test {

// Three runs of kDefaultSteps steps, of the seeds from kFirstSeed on.
constexpr int kRuns = 3;
constexpr int kDefaultSteps = 1200;
constexpr std::uint64_t kFirstSeed = 1;

// A record the list shows. Its key is also its name: a letter and a number.
struct Record {
    enum class Kind { plain, heading, nested };
    QString key;
    Kind kind = Kind::plain;
    int version = 0;  // what the row cannot show in place: it is built again
    int height = 40;  // a plain row's or a heading's
    int grants = 1;   // the rows of a nested row's own list
    // The number of the first of them: rows added at the top of the list take the numbers below.
    int firstGrant = 0;
};

// The name of a nested row's grant at `index` in its own list: "<key>/<number>".
QString grantName(const Record& record, std::size_t index) {
    return record.key + u'/' + QString::number(record.firstGrant + int(index));
}

// A control whose arrow keys go to the list, as those of a list's item do (a push button's own go
// on to the next control, as Tab does).
class RowButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
                event->ignore();
                return;
            default:
                QPushButton::keyPressEvent(event);
        }
    }
};

constexpr int kGrantHeight = 30;
constexpr int kSpacing = 4;
const char* const kVersion = "version";

QWidget* makeButtons(const QString& name) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new RowButton(name));
    line->addWidget(new RowButton(name + QStringLiteral(" more")));
    return row;
}

// A nested row's own list: rows of two buttons, named as grantName() says.
void showGrants(RowList& grants, const Record& record) {
    RowList::Rows rows;
    for (int n = 0; n < record.grants; ++n) rows.keys.push_back(grantName(record, std::size_t(n)));
    rows.make = [&grants](std::size_t index) {
        QWidget* row = makeButtons(grants.keys()[index]);
        row->setFixedHeight(kGrantHeight);
        return row;
    };
    rows.name = [&grants](std::size_t index) { return grants.keys()[index]; };
    rows.estimate = [](std::size_t, int) { return kGrantHeight; };
    grants.setRows(std::move(rows));
}

QWidget* makeRow(const Record& record) {
    QWidget* row = nullptr;
    switch (record.kind) {
        case Record::Kind::plain:
            row = makeButtons(record.key);
            row->setFixedHeight(record.height);
            break;
        case Record::Kind::heading:
            row = new QLabel(record.key);
            row->setFixedHeight(record.height);
            break;
        case Record::Kind::nested: {
            row = new QWidget;
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            column->addWidget(new RowButton(record.key));
            auto* grants = new RowList;
            grants->setObjectName(QStringLiteral("grants"));
            grants->setSpacing(2);
            column->addWidget(grants);
            showGrants(*grants, record);
            break;
        }
    }
    row->setProperty(kVersion, record.version);
    return row;
}

bool updateRow(QWidget& row, const Record& record) {
    if (row.property(kVersion).toInt() != record.version) return false;
    if (record.kind == Record::Kind::nested) {
        auto* grants = row.findChild<RowList*>(QStringLiteral("grants"));
        if (int(grants->count()) != record.grants || grants->keys().front() != grantName(record, 0))
            showGrants(*grants, record);
    } else if (row.height() != record.height || row.minimumHeight() != record.height) {
        row.setFixedHeight(record.height);
    }
    return true;
}

// Where the keyboard is, as the student sees it: on a control of a row (and of a row of that
// row's own list), by the text of that control.
struct Place {
    std::optional<std::size_t> row;
    std::optional<std::size_t> grant;
    QString control;
    bool operator==(const Place&) const = default;
};

class RowListSequenceTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        area_ = std::make_unique<QScrollArea>();
        area_->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        before_ = new QPushButton(QStringLiteral("Before"));
        column->addWidget(before_);
        list_ = new RowList;
        list_->setSpacing(kSpacing);
        list_->setItemNouns(QStringLiteral("record"), QStringLiteral("records"));
        column->addWidget(list_);
        after_ = new QPushButton(QStringLiteral("After"));
        column->addWidget(after_);
        column->addStretch(1);
        area_->setWidget(page);
        area_->resize(420, 360);
        area_->show();
        area_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(area_.get()));
        // Each letter typed is a search of its own (no longer start made of letters typed soon
        // after one another), so that what it finds can be told.
        interval_ = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(0);
    }
    void TearDown() override { QApplication::setKeyboardInputInterval(interval_); }

    // ---- The records and the list

    Record newRecord() {
        Record record;
        record.key = QChar(u'a' + char16_t(random() % 4)) + QString::number(nextKey_++);
        const int kind = int(random() % 100);
        record.kind = kind < 8    ? Record::Kind::heading
                      : kind < 20 ? Record::Kind::nested
                                  : Record::Kind::plain;
        record.height = 24 + int(random() % 60);
        record.grants = grantCount();
        return record;
    }

    // The rows of a nested row's own list: a few, or now and then a long list of them (a
    // connection with many grant cards).
    int grantCount() {
        return random() % 5 == 0 ? 100 + int(random() % 100) : 1 + int(random() % 4);
    }

    void show() {
        // The list's functions hold the records they were given, as a view's hold its document.
        const std::shared_ptr<const std::vector<Record>> before = shown_;
        shown_ = std::make_shared<std::vector<Record>>(records_);
        const std::shared_ptr<const std::vector<Record>> records = shown_;
        RowList::Rows rows;
        // Every other showing gives the keys as a change whose keys the list makes as it needs
        // them, as a long list's view does; the others give every key.
        if (++showings_ % 2 == 0) {
            rows.keyEdit = keyEditLeftToTheList(before ? *before : std::vector<Record>(), *records);
            rows.key = [records](std::size_t index) { return (*records)[index].key; };
        } else {
            for (const Record& record : *records) rows.keys.push_back(record.key);
        }
        rows.make = [records](std::size_t index) { return makeRow((*records)[index]); };
        rows.update = [records](QWidget& row, std::size_t index) {
            return updateRow(row, (*records)[index]);
        };
        rows.name = [records](std::size_t index) { return (*records)[index].key; };
        // Guesses that are off, as guesses are.
        rows.estimate = [records](std::size_t index, int) {
            return (*records)[index].kind == Record::Kind::nested ? 60 : 40;
        };
        rows.heading = [records](std::size_t index) {
            return (*records)[index].kind == Record::Kind::heading;
        };
        list_->setRows(std::move(rows));
    }

    static RowList::KeyEdit keyEditLeftToTheList(const std::vector<Record>& before,
                                                 const std::vector<Record>& after) {
        const MatchingEnds ends = matchingEnds(
            before, after, [](const Record& a, const Record& b) { return a.key == b.key; });
        return {.before = before.size(),
                .head = ends.head,
                .tail = ends.tail,
                .between = {},
                .unmade = after.size() - ends.head - ends.tail};
    }

    bool takesKeyboard(std::size_t index) const {
        return records_[index].kind != Record::Kind::heading;
    }
    std::optional<std::size_t> taker(std::size_t from, bool down) const {
        for (std::size_t index = from; down ? index + 1 < records_.size() : index > 0;) {
            index = down ? index + 1 : index - 1;
            if (takesKeyboard(index)) return index;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> endTaker(bool last) const {
        for (std::size_t step = 0; step < records_.size(); ++step) {
            const std::size_t index = last ? records_.size() - 1 - step : step;
            if (takesKeyboard(index)) return index;
        }
        return std::nullopt;
    }
    std::size_t indexOfKey(const QString& key) const {
        return std::size_t(std::find_if(records_.begin(), records_.end(),
                                        [&](const Record& record) { return record.key == key; }) -
                           records_.begin());
    }

    // ---- What the student sees

    QWidget* focused() const { return QApplication::focusWidget(); }
    bool inList(const QWidget* widget) const { return widget && list_->isAncestorOf(widget); }

    Place placeOf(QWidget* widget) const {
        Place place;
        if (auto* button = qobject_cast<QPushButton*>(widget)) place.control = button->text();
        if (!inList(widget)) return place;
        place.row = list_->indexOfRowHolding(widget);
        for (QWidget* up = widget->parentWidget(); up && up != list_; up = up->parentWidget()) {
            if (auto* grants = qobject_cast<RowList*>(up)) {
                place.grant = grants->indexOfRowHolding(widget);
                break;
            }
        }
        return place;
    }
    Place keyboard() const { return placeOf(focused()); }

    QWidget* itemOf(std::size_t index) const {
        QWidget* row = list_->row(index);
        return row ? row->parentWidget() : nullptr;
    }
    // The view in the list's own coordinates.
    std::pair<int, int> view() const {
        const int top = list_->mapFrom(area_->viewport(), QPoint()).y();
        return {top, top + area_->viewport()->height()};
    }
    bool shows(const QWidget& item) const {
        const auto [top, bottom] = view();
        return item.geometry().bottom() >= top && item.y() < bottom;
    }
    int onScreen(const QWidget& widget) const {
        return widget.mapTo(area_->viewport(), QPoint()).y();
    }
    bool clamped() const {
        const QScrollBar* bar = area_->verticalScrollBar();
        return bar->value() == bar->minimum() || bar->value() == bar->maximum();
    }

    // What a refresh keeps where it is on screen: the row with the keyboard when it shows, else
    // the first row in view, unless the view is at its very top; by key, with where it shows.
    std::vector<std::pair<QString, int>> anchors() const {
        std::vector<std::pair<QString, int>> found;
        if (const std::optional<std::size_t> row = keyboard().row) {
            if (QWidget* item = itemOf(*row); item && shows(*item))
                found.emplace_back(records_[*row].key, onScreen(*item));
        }
        const QScrollBar* bar = area_->verticalScrollBar();
        if (bar->value() > bar->minimum()) {
            for (std::size_t index = 0; index < records_.size(); ++index) {
                QWidget* item = itemOf(index);
                if (!item || !shows(*item)) continue;
                found.emplace_back(records_[index].key, onScreen(*item));
                break;
            }
        }
        return found;
    }

    // ---- Steps

    void scroll() {
        QScrollBar* bar = area_->verticalScrollBar();
        switch (random() % 4) {
            case 0: {
                const int value = int(random() % std::uint64_t(bar->maximum() + 1));
                log("scroll the bar to " + std::to_string(value));
                bar->setValue(value);
                break;
            }
            case 1: {
                const int step = random() % 2 ? bar->pageStep() : -bar->pageStep();
                log("scroll a page by " + std::to_string(step));
                bar->setValue(bar->value() + step);
                break;
            }
            case 2: {
                const int delta = random() % 2 ? 120 : -120;
                log("scroll the wheel by " + std::to_string(delta));
                const QPointF at(20, 20);
                QWheelEvent wheel(at, area_->viewport()->mapToGlobal(at), QPoint(),
                                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QApplication::sendEvent(area_->viewport(), &wheel);
                break;
            }
            default:
                log(random() % 2 ? "scroll to the end" : "scroll to the top");
                bar->setValue(random() % 2 ? bar->maximum() : 0);
        }
    }

    // Another writer's change of a few records; the keyboard's is among them now and then.
    void refresh() {
        const std::optional<std::size_t> keyboardRow = keyboard().row;
        const bool inRowsOwnList = keyboard().grant.has_value();
        const int changes = 1 + int(random() % 3);
        std::string what = "refresh:";
        for (int change = 0; change < changes; ++change) {
            const bool theKeyboards = keyboardRow && random() % 3 == 0 &&
                                      *keyboardRow < records_.size() &&
                                      records_[*keyboardRow].key == keyKeyboardWasOn_;
            const std::size_t at = theKeyboards ? *keyboardRow : nearOrAnywhere();
            // The row built again while the keyboard is in its own list (deep in a long one).
            if (theKeyboards && inRowsOwnList && random() % 2 == 0) {
                what += " rebuild " + records_[at].key.toStdString() + " around the keyboard";
                ++records_[at].version;
                continue;
            }
            switch (random() % 7) {
                case 0:
                case 1: {
                    // Often near the view, above or below the keyboard.
                    Record record = newRecord();
                    const std::size_t place = std::min(at + random() % 3, records_.size());
                    what += " insert " + record.key.toStdString() + " at " + std::to_string(place);
                    records_.insert(records_.begin() + std::ptrdiff_t(place), record);
                    break;
                }
                case 2:
                    if (records_.size() <= 6) break;
                    what += " remove " + records_[at].key.toStdString();
                    records_.erase(records_.begin() + std::ptrdiff_t(at));
                    break;
                case 3:
                    what += " rebuild " + records_[at].key.toStdString();
                    ++records_[at].version;
                    break;
                case 4:
                    what += " change " + records_[at].key.toStdString();
                    records_[at].height = 24 + int(random() % 60);
                    // A long list of a row's own keeps its length: cut short by thousands of
                    // pixels, the row the view was kept on would lie far above it.
                    if (records_[at].grants <= 4) records_[at].grants = 1 + int(random() % 4);
                    break;
                case 5:
                    // Rows added at the top of a row's own list, that row wholly below the view.
                    if (const std::optional<std::size_t> below = nestedRowBelowTheView()) {
                        const int added = 1 + int(random() % 3);
                        what += " add " + std::to_string(added) + " atop " +
                                records_[*below].key.toStdString();
                        records_[*below].firstGrant -= added;
                        records_[*below].grants += added;
                    }
                    break;
                default: {
                    const Record moved = records_[at];
                    records_.erase(records_.begin() + std::ptrdiff_t(at));
                    const std::size_t place = randomIndex();
                    what += " move " + moved.key.toStdString() + " to " + std::to_string(place);
                    records_.insert(records_.begin() + std::ptrdiff_t(place), moved);
                }
            }
        }
        // Now and then a short list, and back to a long one.
        if (random() % 40 == 0) {
            const std::size_t keep = 6 + random() % 10;
            if (records_.size() > keep) {
                what += " all but " + std::to_string(keep);
                const std::size_t from = std::min(keyboardRow.value_or(0), records_.size() - keep);
                records_ = {records_.begin() + std::ptrdiff_t(from),
                            records_.begin() + std::ptrdiff_t(from + keep)};
            }
        } else if (records_.size() < 40 && random() % 4 == 0) {
            what += " many more";
            for (int more = 0; more < 200; ++more) records_.push_back(newRecord());
        }
        log(what);
        show();
    }

    // A nested record whose row is built and lies wholly below the view, if any.
    std::optional<std::size_t> nestedRowBelowTheView() {
        const int bottom = view().second;
        std::vector<std::size_t> below;
        for (QWidget* row : list_->builtRows()) {
            if (row->parentWidget()->y() < bottom) continue;
            const std::size_t index = indexOfKey((*shown_)[*list_->indexOfRowHolding(row)].key);
            if (index < records_.size() && records_[index].kind == Record::Kind::nested)
                below.push_back(index);
        }
        if (below.empty()) return std::nullopt;
        return below[random() % below.size()];
    }

    void askForAnotherHeight() {
        std::vector<std::size_t> plain;
        for (QWidget* row : list_->builtRows()) {
            const std::size_t index = *list_->indexOfRowHolding(row);
            if (records_[index].kind != Record::Kind::nested) plain.push_back(index);
        }
        if (plain.empty()) return;
        const std::size_t index = plain[random() % plain.size()];
        records_[index].height = 24 + int(random() % 60);
        (*shown_)[index].height = records_[index].height;
        log("row " + records_[index].key.toStdString() + " asks for " +
            std::to_string(records_[index].height));
        list_->row(index)->setFixedHeight(records_[index].height);
    }

    void resize() {
        const QSize size(300 + int(random() % 400), 200 + int(random() % 400));
        log("resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        area_->resize(size);
    }

    // A click on a control of a row in view (of a row's own list too).
    void click() {
        std::vector<QPushButton*> shown;
        for (QPushButton* button : list_->findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            const QRect place(button->mapTo(area_->viewport(), QPoint()), button->size());
            if (area_->viewport()->rect().intersects(place)) shown.push_back(button);
        }
        if (shown.empty()) return;
        QPushButton* chosen = shown[random() % shown.size()];
        log("click " + chosen->text().toStdString());
        chosen->setFocus(Qt::MouseFocusReason);
    }

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    void press(const Key& key) {
        log(std::string("press ") + key.name + " on " + keyboard().control.toStdString());
        if (key.key >= Qt::Key_A && key.key <= Qt::Key_Z) QTest::qWait(2);
        QTest::keyClick(focused(), key.key, key.modifiers);
    }

    // ---- What each step leaves

    void settle() {
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
    }

    // The controls of a record's row in the order Tab walks them: a nested row's header, then its
    // grants'.
    std::vector<QString> controlsOf(const Record& record) const {
        if (record.kind == Record::Kind::heading) return {};
        std::vector<QString> controls{record.key};
        if (record.kind == Record::Kind::plain) {
            controls.push_back(record.key + QStringLiteral(" more"));
            return controls;
        }
        for (int grant = 0; grant < record.grants; ++grant) {
            const QString name = grantName(record, std::size_t(grant));
            controls.push_back(name);
            controls.push_back(name + QStringLiteral(" more"));
        }
        return controls;
    }

    // Where a key sends the keyboard from `from`, as in a tree of the records and their grants,
    // to the control at the place `from` has in its row (or grant); none where only its
    // direction is checked.
    std::optional<QString> reachedBy(const Key& key, const Place& from) const {
        const std::size_t row = *from.row;
        const std::vector<QString> fromControls = controlsOf(records_[row]);
        const std::size_t placeInRow =
            std::size_t(std::find(fromControls.begin(), fromControls.end(), from.control) -
                        fromControls.begin());
        const bool second = from.control.endsWith(QStringLiteral(" more"));
        const auto grantControl = [&](std::size_t index, std::size_t grant) {
            const QString name = grantName(records_[index], grant);
            return second ? name + QStringLiteral(" more") : name;
        };
        // The row reached at `index`: into its grants, at their first or last, from a grant;
        // else the control at the same place in the row.
        const auto enter = [&](std::size_t index, bool fromAbove) {
            const Record& record = records_[index];
            if (from.grant && record.kind == Record::Kind::nested)
                return grantControl(index, fromAbove ? 0 : std::size_t(record.grants - 1));
            const std::vector<QString> controls = controlsOf(record);
            return controls[std::min(placeInRow, controls.size() - 1)];
        };
        switch (key.key) {
            case Qt::Key_Down:
            case Qt::Key_Up: {
                const bool down = key.key == Qt::Key_Down;
                if (from.grant) {
                    const std::size_t grants = std::size_t(records_[row].grants);
                    if (down && *from.grant + 1 < grants) return grantControl(row, *from.grant + 1);
                    if (!down && *from.grant > 0) return grantControl(row, *from.grant - 1);
                }
                const std::optional<std::size_t> next = taker(row, down);
                return next ? enter(*next, down) : from.control;
            }
            case Qt::Key_Home:
            case Qt::Key_End: {
                const bool last = key.key == Qt::Key_End;
                const std::size_t end = *endTaker(last);
                if (end != row) return enter(end, !last);
                if (!from.grant) return from.control;
                return grantControl(row, last ? std::size_t(records_[row].grants - 1) : 0);
            }
            default:
                return std::nullopt;
        }
    }

    void expectKeyboardInView() {
        QWidget* now = focused();
        if (!inList(now)) return;
        const QRect place(now->mapTo(area_->viewport(), QPoint()), now->size());
        EXPECT_TRUE(area_->viewport()->rect().intersects(place))
            << keyboard().control.toStdString() << " took the keyboard out of view, at "
            << place.y() << " in a view of " << area_->viewport()->height();
    }

    void expectKey(const Key& key, const Place& from, const Place& now) {
        // A key that moves the keyboard brings the control it reached into view.
        if (!(now == from)) expectKeyboardInView();
        if (!from.row) return;
        if (const std::optional<QString> expected = reachedBy(key, from)) {
            EXPECT_EQ(now.control.toStdString(), expected->toStdString());
            return;
        }
        const auto flat = [](const Place& place) {
            return std::pair(place.row.value_or(0), place.grant ? long(*place.grant) : -1L);
        };
        switch (key.key) {
            case Qt::Key_PageDown:
            case Qt::Key_PageUp: {
                ASSERT_TRUE(now.row) << "the keyboard left the list";
                const bool down = key.key == Qt::Key_PageDown;
                EXPECT_TRUE(down ? flat(now) >= flat(from) : flat(now) <= flat(from));
                if (now == from) {
                    const bool atEnd =
                        endTaker(down) == from.row &&
                        (!from.grant ||
                         *from.grant == (down ? std::size_t(records_[*from.row].grants - 1) : 0));
                    EXPECT_TRUE(atEnd) << "stayed short of the end";
                }
                break;
            }
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                EXPECT_EQ(now.control.toStdString(),
                          tabbedFrom(from.control, key.key == Qt::Key_Tab).toStdString());
                break;
            default:
                if (key.key >= Qt::Key_A && key.key <= Qt::Key_Z) {
                    const QChar letter = QChar(u'a' + char16_t(key.key - Qt::Key_A));
                    if (now == from) {
                        expectNoOtherName(letter, from);
                    } else {
                        EXPECT_TRUE(now.control.startsWith(letter)) << now.control.toStdString();
                    }
                }
        }
    }

    // The controls in the order Tab walks them, as the records list them.
    std::vector<QString> everyControl() const {
        std::vector<QString> controls{QStringLiteral("Before")};
        for (const Record& record : records_) {
            const std::vector<QString> ofRow = controlsOf(record);
            controls.insert(controls.end(), ofRow.begin(), ofRow.end());
        }
        controls.push_back(QStringLiteral("After"));
        return controls;
    }
    QString tabbedFrom(const QString& control, bool forward) const {
        const std::vector<QString> controls = everyControl();
        const auto at = std::find(controls.begin(), controls.end(), control);
        if (at == controls.end()) return QStringLiteral("?");
        if (forward) return at + 1 == controls.end() ? controls.front() : *(at + 1);
        return at == controls.begin() ? controls.back() : *(at - 1);
    }

    void expectNoOtherName(QChar letter, const Place& from) const {
        for (std::size_t index = 0; index < records_.size(); ++index) {
            if (index == from.row || !takesKeyboard(index)) continue;
            EXPECT_FALSE(records_[index].key.startsWith(letter))
                << records_[index].key.toStdString() << " starts with the letter";
        }
        if (from.grant && records_[*from.row].grants > 1 &&
            records_[*from.row].key.startsWith(letter))
            ADD_FAILURE() << "another grant of the row starts with the letter";
    }

    // After a refresh: the keyboard where it was, or on its nearest neighbour that stays.
    void expectKeyboardAfterRefresh(const std::vector<Record>& before, const Place& was,
                                    QWidget* wasOn) {
        QWidget* now = focused();
        if (!was.row) {
            EXPECT_EQ(now, wasOn) << "a refresh moved the keyboard from outside the list";
            return;
        }
        const Record& record = before[*was.row];
        const std::size_t stays = indexOfKey(record.key);
        // Else its nearest neighbour that stays, below it first, on its first control.
        std::optional<QString> neighbour;
        const auto staysAndTakes = [&](std::size_t index) {
            const std::size_t now = indexOfKey(before[index].key);
            return now < records_.size() && takesKeyboard(now);
        };
        for (std::size_t below = *was.row + 1; !neighbour && below < before.size(); ++below)
            if (staysAndTakes(below)) neighbour = before[below].key;
        for (std::size_t above = *was.row; !neighbour && above-- > 0;)
            if (staysAndTakes(above)) neighbour = before[above].key;
        if (stays >= records_.size() && !neighbour) return;

        ASSERT_TRUE(inList(now)) << "a refresh sent the keyboard out of the list, to "
                                 << keyboard().control.toStdString();
        const Place place = keyboard();
        ASSERT_TRUE(place.row);
        if (stays < records_.size()) {
            EXPECT_EQ(records_[*place.row].key.toStdString(), record.key.toStdString());
            if (record.kind == Record::Kind::plain) {
                EXPECT_EQ(place.control.toStdString(), was.control.toStdString());
            }
            // In a nested row, on the same control, the row's own or that of the same row of its
            // list while that row is still listed: however long the list, and though the row was
            // built again.
            const std::vector<QString> controls = controlsOf(records_[stays]);
            if (record.kind == Record::Kind::nested &&
                std::find(controls.begin(), controls.end(), was.control) != controls.end()) {
                EXPECT_EQ(place.control.toStdString(), was.control.toStdString());
            }
            if (record.kind == Record::Kind::plain && record.version == records_[stays].version) {
                EXPECT_EQ(now, wasOn) << "the same row's control was replaced";
            }
            return;
        }
        EXPECT_EQ(place.control.toStdString(), neighbour->toStdString());
    }

    void expectViewKept(const std::vector<std::pair<QString, int>>& anchored, const char* when) {
        for (const auto& [key, y] : anchored) {
            const std::size_t index = indexOfKey(key);
            if (index >= records_.size()) continue;
            QWidget* item = itemOf(index);
            ASSERT_TRUE(item) << key.toStdString() << " kept in place is not built";
            if (!clamped()) {
                EXPECT_EQ(onScreen(*item), y)
                    << key.toStdString() << " moved on the screen " << when;
            }
            return;
        }
    }

    // What holds after every step.
    void expectInvariants() {
        const std::vector<QWidget*> rows = list_->builtRows();
        std::vector<std::size_t> built;
        for (QWidget* row : rows) built.push_back(*list_->indexOfRowHolding(row));
        ASSERT_TRUE(std::is_sorted(built.begin(), built.end()));

        // The rows built are the list's children in the order shown, and nothing else is.
        std::vector<QWidget*> children;
        for (QObject* child : list_->children())
            if (child->isWidgetType()) children.push_back(static_cast<QWidget*>(child));
        std::vector<QWidget*> items;
        for (QWidget* row : rows) items.push_back(row->parentWidget());
        EXPECT_EQ(children, items) << "the rows built are not the children in the order shown";
        for (std::size_t each = 1; each < items.size(); ++each)
            EXPECT_GT(items[each]->y(), items[each - 1]->geometry().bottom()) << built[each];

        // Near the view, or kept: the keyboard's row and the rows it goes to from it, the first
        // and the last.
        const auto [top, bottom] = view();
        const int reach = std::max(300, area_->viewport()->height()) + 100;
        const std::optional<std::size_t> keyboardRow = keyboard().row;
        std::size_t besideFirst = keyboardRow.value_or(0);
        std::size_t besideLast = besideFirst;
        if (keyboardRow) {
            besideFirst = taker(*keyboardRow, false).value_or(0);
            besideLast = taker(*keyboardRow, true).value_or(records_.size() - 1);
        }
        for (std::size_t each = 0; each < built.size(); ++each) {
            const std::size_t index = built[each];
            const bool near = items[each]->geometry().bottom() >= top - reach &&
                              items[each]->y() < bottom + reach;
            const bool beside = keyboardRow && index >= besideFirst && index <= besideLast;
            const bool end = index <= endTaker(false).value_or(0) ||
                             index >= endTaker(true).value_or(records_.size() - 1);
            EXPECT_TRUE(near || beside || end) << "row " << index << " built far from the view";
        }

        // The rows in view are built, without a gap.
        const int shownTop = std::max(top, 0);
        const int shownBottom = std::min(bottom, list_->height());
        if (shownTop < shownBottom && !records_.empty()) {
            std::vector<std::size_t> inView;
            for (std::size_t each = 0; each < items.size(); ++each)
                if (shows(*items[each])) inView.push_back(each);
            ASSERT_FALSE(inView.empty()) << "no row in view is built";
            const QWidget* first = items[inView.front()];
            const QWidget* last = items[inView.back()];
            // (The space between two rows may be what shows at the view's edge.)
            EXPECT_TRUE(built[inView.front()] == 0 || first->y() <= shownTop + kSpacing)
                << "a gap above row " << built[inView.front()];
            EXPECT_TRUE(built[inView.back()] + 1 == records_.size() ||
                        last->geometry().bottom() >= shownBottom - 1 - kSpacing)
                << "a gap below row " << built[inView.back()];
            for (std::size_t each = 1; each < inView.size(); ++each)
                EXPECT_EQ(built[inView[each]], built[inView[each - 1]] + 1) << "a row missing";
        }

        // Each with its place among the items, and its height.
        std::size_t items_ = 0;
        std::vector<std::size_t> placeOfRow(records_.size(), 0);
        for (std::size_t index = 0; index < records_.size(); ++index)
            if (takesKeyboard(index)) placeOfRow[index] = ++items_;
        for (std::size_t each = 0; each < built.size(); ++each) {
            const auto* place = dynamic_cast<const ListPlace*>(items[each]);
            ASSERT_TRUE(place);
            EXPECT_EQ(place->position(), placeOfRow[built[each]]) << "row " << built[each];
            EXPECT_EQ(place->count(), items_);
            const Record& record = records_[built[each]];
            EXPECT_EQ(rows[each]->property(kVersion).toInt(), record.version)
                << "row " << built[each] << " shows another version of its record";
            if (record.kind != Record::Kind::nested) {
                EXPECT_EQ(items[each]->height(), record.height) << "row " << built[each];
            }
        }
        EXPECT_EQ(list_->accessibleDescription().toStdString(),
                  std::to_string(items_) + (items_ == 1 ? " record" : " records"));
        EXPECT_EQ(list_->count(), records_.size());

        // Tab walks the controls of the rows built in the order shown.
        std::optional<std::size_t> lastRow;
        QWidget* walked = before_;
        for (int step = 0; step < 100000; ++step) {
            walked = walked->nextInFocusChain();
            if (walked == after_ || walked == before_) break;
            if (!inList(walked) || !(walked->focusPolicy() & Qt::TabFocus)) continue;
            const std::optional<std::size_t> row = list_->indexOfRowHolding(walked);
            ASSERT_TRUE(row) << "a control of no row in the Tab order";
            EXPECT_TRUE(!lastRow || *row >= *lastRow)
                << "Tab goes from row " << *lastRow << " back to row " << *row;
            lastRow = row;
        }
        EXPECT_EQ(walked, after_) << "Tab does not go on from the list";
    }

    // ---- The run

    void run(std::uint64_t seed, int steps) {
        random_.seed(seed);
        seed_ = seed;
        for (int each = 0; each < 300; ++each) records_.push_back(newRecord());
        show();
        settle();
        const Key keys[] = {{"Down", Qt::Key_Down},
                            {"Up", Qt::Key_Up},
                            {"Page Down", Qt::Key_PageDown},
                            {"Page Up", Qt::Key_PageUp},
                            {"Home", Qt::Key_Home},
                            {"End", Qt::Key_End},
                            {"Control+Home", Qt::Key_Home, Qt::ControlModifier},
                            {"Control+End", Qt::Key_End, Qt::ControlModifier},
                            {"a", Qt::Key_A},
                            {"b", Qt::Key_B},
                            {"Tab", Qt::Key_Tab},
                            {"Shift+Tab", Qt::Key_Backtab}};
        for (int step = 0; step < steps && !HasFailure(); ++step) {
            step_ = step;
            const Place was = keyboard();
            const QPointer<QWidget> wasOn = focused();
            keyKeyboardWasOn_ = was.row ? records_[*was.row].key : QString();
            const int what = int(random() % 100);
            if (what < 25) {
                scroll();
                settle();
                EXPECT_EQ(focused(), wasOn.data()) << "a scroll moved the keyboard";
            } else if (what < 45) {
                const std::vector<Record> before = records_;
                const auto anchored = anchors();
                refresh();
                expectViewKept(anchored, "by the refresh");
                expectKeyboardAfterRefresh(before, was, wasOn);
                settle();
                expectViewKept(anchored, "as the rows the refresh brought settle");
            } else if (what < 80) {
                if (!inList(wasOn)) {
                    // The keyboard comes back: Tab from the control before the list, or a click.
                    if (random() % 2) {
                        before_->setFocus(Qt::TabFocusReason);
                        press({"Tab", Qt::Key_Tab});
                        EXPECT_EQ(keyboard().control.toStdString(),
                                  tabbedFrom("Before", true).toStdString());
                    } else {
                        click();
                    }
                } else {
                    const Key& key = keys[random() % std::size(keys)];
                    press(key);
                    expectKey(key, was, keyboard());
                }
                settle();
            } else if (what < 86) {
                askForAnotherHeight();
                settle();
                EXPECT_EQ(focused(), wasOn.data()) << "a row's new height moved the keyboard";
            } else if (what < 90) {
                resize();
                settle();
                EXPECT_EQ(focused(), wasOn.data()) << "a resize moved the keyboard";
            } else {
                click();
                settle();
            }
            expectInvariants();
        }
        if (HasFailure()) {
            std::ostringstream steps;
            for (const std::string& each : log_) steps << "\n  " << each;
            ADD_FAILURE() << "seed " << seed_ << " (VELTO_SEQUENCE_SEED), step " << step_
                          << "; the steps before:" << steps.str();
        }
    }

    std::uint64_t random() { return random_(); }
    std::size_t randomIndex() { return std::size_t(random() % records_.size()); }
    // A row built now (near the view), or any.
    std::size_t nearOrAnywhere() {
        const std::vector<QWidget*> rows = list_->builtRows();
        if (rows.empty() || random() % 2) return randomIndex();
        return std::min(*list_->indexOfRowHolding(rows[random() % rows.size()]),
                        records_.size() - 1);
    }
    void log(std::string step) {
        log_.push_back(std::to_string(step_) + ": " + std::move(step));
        if (log_.size() > 30) log_.pop_front();
    }

    std::unique_ptr<QScrollArea> area_;
    QPushButton* before_ = nullptr;
    RowList* list_ = nullptr;
    QPushButton* after_ = nullptr;
    std::vector<Record> records_;
    // The records the list was last given, as the view holds them.
    std::shared_ptr<std::vector<Record>> shown_;
    int showings_ = 0;
    int nextKey_ = 0;
    QString keyKeyboardWasOn_;
    std::mt19937_64 random_;
    std::uint64_t seed_ = 0;
    int step_ = 0;
    std::deque<std::string> log_;
    int interval_ = 0;
};

int stepsToRun() {
    const char* steps = std::getenv("VELTO_SEQUENCE_STEPS");
    return steps ? std::max(1, std::atoi(steps)) : kDefaultSteps;
}

std::uint64_t firstSeed() {
    const char* seed = std::getenv("VELTO_SEQUENCE_SEED");
    return seed ? std::strtoull(seed, nullptr, 10) : kFirstSeed;
}

TEST_P(RowListSequenceTest, RandomSequencesKeepEveryPromise) {
    run(firstSeed() + std::uint64_t(GetParam()), stepsToRun());
}

INSTANTIATE_TEST_SUITE_P(Runs, RowListSequenceTest, ::testing::Range(0, kRuns));

}  // namespace row_list_sequence_test
}  // namespace velto
