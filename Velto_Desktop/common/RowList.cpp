#include "Velto_Desktop/common/RowList.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/AccessibleRole.h"
#include "Velto_Desktop/common/KeyboardAfterSheets.h"
#include "Velto_Desktop/common/MatchingEnds.h"
#include "Velto_Desktop/common/RetiredWidget.h"

namespace velto {

namespace {

// How far above and below the view rows are built, at least: a short scroll shows rows that
// are ready, and the keyboard always finds the next row built.
constexpr int kRowListOverscan = 300;
// The view's height assumed for a list not laid out yet.
constexpr int kRowListUnlaidView = 800;
// How often one relayout may find its own work undone by the layouts around it.
constexpr int kRowListRelayoutPasses = 4;
// The longest run of new keys between those that stayed in place at either end that a refresh
// looks through for a kept row, rather than indexing every key.
constexpr std::size_t kShortRunOfKeys = 64;

class ListRowAccessible : public QAccessibleWidget, public AccessibleAttributes {
  public:
    explicit ListRowAccessible(ListRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem), row_(row) {}

    QMap<QString, QString> attributes() const override { return row_->placeAttributes(); }

  private:
    ListRow* row_;
};

QAccessibleInterface* listRowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::ListRow"))
        return new ListRowAccessible(static_cast<ListRow*>(object));
    return nullptr;
}

void installListAccessibles() {
    static const bool installed = [] {
        QAccessible::installFactory(listRowAccessible);
        answerAccessibleAttributes();
        setAccessibleRole("velto::RowList", QAccessible::List);
        return true;
    }();
    (void)installed;
}

bool takesTab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// By Tab, a click or otherwise (a text read with a caret takes the keyboard by a click only).
bool canHoldKeyboard(const QWidget& widget) {
    return widget.focusPolicy() != Qt::NoFocus;
}

// The widgets of a row that are `wanted`, in the order they come in the window's Tab order (the
// order the row made them in, unless it said otherwise), the row itself first when it is one.
template <typename Wanted>
std::vector<QWidget*> inTabOrder(QWidget& item, Wanted wanted) {
    std::vector<QWidget*> found;
    if (wanted(item)) found.push_back(&item);
    for (QWidget* next = item.nextInFocusChain(); next != &item && item.isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (wanted(*next)) found.push_back(next);
    }
    // Widgets added to the row after it joined the window wait at the end of the window's
    // order: they come after those found in place.
    for (QWidget* child : item.findChildren<QWidget*>()) {
        if (wanted(*child) && std::find(found.begin(), found.end(), child) == found.end())
            found.push_back(child);
    }
    return found;
}

// The controls of a row that Tab stops at.
std::vector<QWidget*> tabStopsOf(QWidget& item) {
    return inTabOrder(item, takesTab);
}

// What of a row the list links into the window's Tab order: every control that can hold the
// keyboard, and the lists in it (a section's tiles), each before its rows. A list links the rows
// it builds later right after itself, so it must stand where they go; a text read with a caret,
// which the keyboard reaches by a click, is no Tab stop, but Tab from it goes on from where it
// stands.
std::vector<QWidget*> linksOf(QWidget& item) {
    return inTabOrder(item, [](const QWidget& widget) {
        return canHoldKeyboard(widget) || qobject_cast<const RowList*>(&widget);
    });
}

// Links `links` one after the other in the window's Tab order; what followed the first still
// follows the last. (Qt links only controls that can take the keyboard: the lists among them do,
// while they are linked.)
void linkInTabOrder(const std::vector<QWidget*>& links) {
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> lists;
    for (QWidget* link : links) {
        if (canHoldKeyboard(*link)) continue;
        lists.emplace_back(link, link->focusPolicy());
        link->setFocusPolicy(Qt::TabFocus);
    }
    for (std::size_t index = 1; index < links.size(); ++index)
        QWidget::setTabOrder(links[index - 1], links[index]);
    for (const auto& [list, policy] : lists) list->setFocusPolicy(policy);
}

// The controls of a row that can hold the keyboard, Tab stops or not (a text read with a caret
// takes it from a click or a screen reader only).
std::vector<QWidget*> holdersOf(QWidget& item) {
    return inTabOrder(item, canHoldKeyboard);
}

// Enabled, and shown with its row: neither it nor a part of the row around it hidden (a revoked
// grant's card hides the box of its switches, which stay unhidden themselves).
bool takesKeyboardNow(const QWidget& stop, const QWidget& item) {
    return stop.isEnabled() && (&stop == &item ? !stop.isHidden() : stop.isVisibleTo(&item));
}

// The tab stops of a row that can take the keyboard now: enabled and shown with it.
std::vector<QWidget*> takersOf(QWidget& item) {
    std::vector<QWidget*> stops = tabStopsOf(item);
    std::erase_if(stops, [&item](QWidget* stop) { return !takesKeyboardNow(*stop, item); });
    return stops;
}

// The list whose row `widget` is in, nearest it (a tile's list, rather than the list of sections
// the tiles are in), in its window.
RowList* listAround(const QWidget* widget) {
    for (const QWidget* at = widget; at->parentWidget() && !at->isWindow();
         at = at->parentWidget()) {
        if (auto* list = qobject_cast<RowList*>(at->parentWidget())) return list;
    }
    return nullptr;
}

// How many refreshes are handing the keyboard over now: the control a refresh hands it to stays
// where it is, since a refresh moves no view (and the lists around this one hear of the move
// too).
int refreshesHandingOver = 0;

class RefreshHandingOver {
  public:
    RefreshHandingOver() { ++refreshesHandingOver; }
    ~RefreshHandingOver() { --refreshesHandingOver; }
    RefreshHandingOver(const RefreshHandingOver&) = delete;
    RefreshHandingOver& operator=(const RefreshHandingOver&) = delete;
};

// A control that uses the arrow keys itself.
bool ownsArrowKeys(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget);
}

// A control with pages of its own (a text, a view that scrolls), which takes Page Up and Down,
// and Home and End with or without Control.
bool isDocument(const QWidget* widget) {
    return qobject_cast<const QAbstractScrollArea*>(widget) != nullptr;
}

// A control whose value Page Up and Down change (a number, a date, a choice).
bool takesPageKeys(const QWidget* widget) {
    return isDocument(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

// A control that moves in itself on Home and End: a field, a text read with a caret.
bool takesHomeAndEnd(const QWidget* widget) {
    if (takesPageKeys(widget) || qobject_cast<const QLineEdit*>(widget)) return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

bool isPlainArrow(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- ListRow

ListRow::ListRow(QWidget* content, QWidget* parent) : QWidget(parent) {
    installListAccessibles();
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(content);
}

// ---- RowList

RowList::RowList(QWidget* parent) : QWidget(parent) {
    installListAccessibles();
    setFocusPolicy(Qt::NoFocus);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        keepInView(now);
        followKeyboard(now);
    });
}

RowList::~RowList() {
    disconnect(focusWatch_);
    if (keyboardWatched_) keyboardWatched_->removeEventFilter(this);
}

void RowList::setColumns(int columns) {
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    estimatedWidth_ = -1;
    relayout();
}

void RowList::setSpacing(int lines, int columns) {
    lineSpacing_ = lines;
    columnSpacing_ = columns;
    estimatedWidth_ = -1;
    relayout();
}

void RowList::setRowsAreItems(bool itemsOfTheirOwn) {
    rowsAreItems_ = itemsOfTheirOwn;
}

void RowList::setItemNouns(const QString& singular, const QString& plural) {
    singular_ = singular;
    plural_ = plural;
}

void RowList::setFallbackFocus(QWidget* widget) {
    fallbackFocus_ = widget;
}

void RowList::setKeyboardReturnsToRowStart(bool toStart) {
    keyboardToRowStart_ = toStart;
}

void RowList::setArrowKeysWalkRows(bool on) {
    arrowsWalk_ = on;
}

namespace {

const QString kNoKey;

}  // namespace

const std::vector<QString>& RowList::keys() const {
    return keys_.every(rows_.key);
}

const QString& RowList::keyAt(std::size_t index) const {
    if (const QString* made = keys_.find(index)) return *made;
    return rows_.key ? keys_.put(index, rows_.key(index)) : kNoKey;
}

const QString& RowList::OldKeys::at(std::size_t oldIndex) {
    if (const QString* made = keys.find(oldIndex - first)) return *made;
    return make ? keys.put(oldIndex - first, make(oldIndex)) : kNoKey;
}

std::optional<std::size_t> RowList::indexOf(const QString& key) const {
    // Made on the first look after a refresh: a refresh finds its kept rows without it.
    if (!indexByKey_) {
        const std::vector<QString>& every = keys();
        indexByKey_.emplace();
        indexByKey_->reserve(every.size());
        for (std::size_t index = 0; index < every.size(); ++index)
            indexByKey_->try_emplace(every[index], index);
    }
    const auto found = indexByKey_->find(key);
    if (found == indexByKey_->end()) return std::nullopt;
    return found->second;
}

RowList::KeyAlignment RowList::align(const std::vector<QString>& before,
                                     const std::vector<QString>& after) {
    const MatchingEnds ends = matchingEnds(before, after, std::equal_to<>());
    return {.prefix = ends.head,
            .suffix = ends.tail,
            .oldCount = before.size(),
            .newCount = after.size()};
}

std::optional<std::size_t> RowList::newIndexOf(const KeyAlignment& keys, OldKeys& oldKeys,
                                               std::size_t oldIndex) const {
    if (oldIndex < keys.prefix) return oldIndex;
    if (oldIndex >= keys.oldCount - keys.suffix) return oldIndex - keys.oldCount + keys.newCount;
    // A record between the ends that stayed in place can only be among the new records between
    // them (a key is listed once). A short run, as a decision or another writer's change leaves,
    // is looked through: the index of every key would cost a pass over the whole list.
    const std::size_t between = keys.newCount - keys.prefix - keys.suffix;
    const QString& key = oldKeys.at(oldIndex);
    if (between > kShortRunOfKeys) return indexOf(key);
    for (std::size_t index = keys.prefix; index < keys.prefix + between; ++index)
        if (keyAt(index) == key) return index;
    return std::nullopt;
}

QWidget* RowList::row(std::size_t index) const {
    const auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second.content;
}

QWidget* RowList::row(const QString& key) const {
    // Among the rows built, which have their keys: a long list's others need not be made.
    for (const auto& [index, built] : built_)
        if (keyAt(index) == key) return built.content;
    return nullptr;
}

std::vector<QWidget*> RowList::builtRows() const {
    std::vector<QWidget*> rows;
    rows.reserve(built_.size());
    for (const auto& [index, built] : built_) rows.push_back(built.content);
    return rows;
}

bool RowList::everyBuiltRow(
    const std::function<bool(QWidget& row, std::size_t index)>& holds) const {
    for (const auto& [index, built] : built_)
        if (!holds(*built.content, index)) return false;
    return true;
}

std::optional<std::size_t> RowList::indexOfRowHolding(const QWidget* widget) const {
    // (Qt counts a widget among its own ancestors: the list itself is in no row of it.)
    if (!widget || widget == this || !isAncestorOf(widget)) return std::nullopt;
    // The row is the child of the list on the way up from the widget.
    const QWidget* item = widget;
    while (item->parentWidget() != this) item = item->parentWidget();
    const auto found = indexOfItem_.find(item);
    if (found == indexOfItem_.end()) return std::nullopt;
    return found->second;
}

// ---- Showing records

void RowList::setRows(Rows rows) {
    // Where the keyboard is: in which row, on which of its controls.
    const std::optional<std::size_t> focusedIndex = rowHoldingKeyboard();
    std::optional<ControlPlace> focusedControl;
    // And, in a list in that row, on which of its records: a control's place in the row counts
    // only the controls of the rows that list has built, which a row built again has not.
    std::vector<InnerPlace> focusedWithin;
    if (focusedIndex && !keyboardToRowStart_) {
        focusedControl = controlPlaceOf(*focusedIndex, window()->focusWidget());
        focusedWithin = innerPlacesOf(window()->focusWidget());
    }
    // What stays where it is on screen: the row with the keyboard when it shows, else (or when
    // its record goes) the first row in view.
    std::vector<Anchor> anchors;
    if (std::optional<Anchor> anchor = keyboardAnchor(focusedIndex)) anchors.push_back(*anchor);
    if (std::optional<Anchor> anchor = firstInViewAnchor()) anchors.push_back(*anchor);

    // The keys shown before, between those that stayed in place at either end: only these are
    // looked up by key, each made, where it was not, as the rows shown before made theirs.
    OldKeys oldKeys{.keys = {}, .first = 0, .make = rows_.key};
    KeyAlignment alignment;
    if (rows.keyEdit) {
        KeyEdit& edit = *rows.keyEdit;
        if (edit.before != keys_.size() || edit.head + edit.tail > keys_.size())
            throw std::logic_error("a change of keys made against other keys than those shown");
        oldKeys.keys = keys_.replace(edit.head, edit.tail, std::move(edit.between), edit.unmade);
        oldKeys.first = edit.head;
        alignment = {.prefix = edit.head,
                     .suffix = edit.tail,
                     .oldCount = edit.before,
                     .newCount = keys_.size()};
    } else {
        oldKeys.keys = std::exchange(keys_, ShownKeys(std::move(rows.keys)));
        // Every key is compared: those not made yet are made first.
        alignment = align(oldKeys.keys.every(oldKeys.make), keys_.every(nullptr));
    }
    rows.keyEdit.reset();
    rows_ = std::move(rows);
    indexByKey_.reset();
    countItems();

    // The rows that stay, by their new index; the rest go once the keyboard has left them.
    std::map<std::size_t, Built> kept;
    std::vector<Built> leaving;
    std::optional<std::size_t> focusTarget;
    bool focusedRowStays = false;
    // An update can lay out what lies around the list (a row holding a list of its own settles
    // the layouts above it), and with them this list, whose built rows are known by their old
    // indices until they are all sorted out: the list is laid out once they are, below.
    const bool wasLaying = std::exchange(laying_, true);
    for (const auto& [oldIndex, built] : built_) {
        const std::optional<std::size_t> found = newIndexOf(alignment, oldKeys, oldIndex);
        const bool holdsKeyboard = focusedIndex == oldIndex;
        if (!found || kept.contains(*found)) {
            leaving.push_back(built);
            continue;
        }
        const std::size_t index = *found;
        if (!rows_.update || rows_.update(*built.content, index)) {
            kept.emplace(index, built);
            nameItem(built, index);
            focusedRowStays = focusedRowStays || holdsKeyboard;
            continue;
        }
        // Built again where it is; with the keyboard, at once, to take it over.
        leaving.push_back(built);
        if (holdsKeyboard) focusTarget = index;
    }
    // Where the anchors show once the rows are up to date, before the list places them again:
    // an update may have scrolled the view (a list in the row keeping its own row in place), and
    // that stands.
    measureAnchors(anchors);
    built_ = std::move(kept);
    indexOfItem_.clear();
    for (const auto& [index, built] : built_) indexOfItem_.emplace(built.item, index);
    carryHeights(alignment);
    // Indices changed: every row built is measured, ordered and linked again.
    newcomers_.clear();
    unmeasured_.clear();
    measureAll_ = true;
    reorderAll_ = true;
    // A row that went with the keyboard hands it to its nearest neighbour that stays, below it
    // first, as the student saw them, else to the row now in its place: to that row's first
    // control, since the same control of another record (its Accept, its Delete) is not what the
    // student was on.
    if (focusedIndex && !focusedRowStays && !focusTarget) {
        focusedControl.reset();
        focusedWithin.clear();
        focusTarget = neighbourTakingKeyboard(alignment, oldKeys, *focusedIndex);
        // None stays (every record is new): the row now in its place.
        if (!focusTarget && !keys_.empty()) focusTarget = std::min(*focusedIndex, keys_.size() - 1);
    }
    laying_ = wasLaying;
    // The row the keyboard goes to, and its neighbours, are built and kept however far the view
    // is from them: until it has the keyboard, the list does not know it for the keyboard's.
    keyboardBound_ = focusTarget;
    if (focusTarget) build(*focusTarget);
    // So is the row kept where it was on screen, wherever the rows estimated again above it (the
    // records that came or moved) put it in the list, until the view is back on it.
    const std::optional<Anchor> anchor = stayingAnchor(anchors, alignment, oldKeys);
    const std::optional<std::size_t> wasRevealing =
        std::exchange(revealing_, anchor ? std::optional(anchor->index) : revealing_);
    if (anchor) build(anchor->index);
    relayout();

    // The keyboard moves before the rows it leaves go, so nothing in between is announced.
    {
        const RefreshHandingOver quietly;
        if (focusTarget) {
            if (!handKeyboardWithin(*focusTarget, focusedWithin))
                handKeyboardTo(*focusTarget, focusedControl);
        } else if (focusedIndex && built_.empty() && fallbackFocus_ &&
                   fallbackFocus_->isVisible()) {
            fallbackFocus_->setFocus(Qt::OtherFocusReason);
        }
        for (const Built& built : leaving) retire(built);
    }
    keyboardBound_.reset();

    if (anchor) keepInPlace(*anchor);
    revealing_ = wasRevealing;
    if (!singular_.isEmpty()) {
        setAccessibleDescription(
            QStringLiteral("%1 %2").arg(itemCount()).arg(itemCount() == 1 ? singular_ : plural_));
    }
}

std::optional<RowList::Anchor> RowList::keyboardAnchor(std::optional<std::size_t> focused) const {
    QScrollArea* area = scrollArea();
    if (!area || !focused) return std::nullopt;
    QWidget* item = built_.at(*focused).item;
    const int viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
    const int viewBottom = viewTop + area->viewport()->height();
    if (item->geometry().bottom() < viewTop || item->y() >= viewBottom) return std::nullopt;
    return Anchor{.index = *focused, .item = item};
}

std::optional<RowList::Anchor> RowList::firstInViewAnchor() const {
    QScrollArea* area = scrollArea();
    if (!area || area->verticalScrollBar()->value() <= area->verticalScrollBar()->minimum())
        return std::nullopt;
    const int viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
    const int viewBottom = viewTop + area->viewport()->height();
    for (const auto& [index, built] : built_) {
        if (built.item->geometry().bottom() < viewTop) continue;
        // A list below the view (one in a row further down) has no row in it.
        if (built.item->y() >= viewBottom) break;
        return Anchor{.index = index, .item = built.item};
    }
    return std::nullopt;
}

void RowList::measureAnchors(std::vector<Anchor>& anchors) const {
    QScrollArea* area = scrollArea();
    if (!area) return;
    const int viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
    for (Anchor& anchor : anchors)
        if (anchor.item) anchor.y = anchor.item->y() - viewTop;
}

std::optional<RowList::Anchor> RowList::stayingAnchor(const std::vector<Anchor>& anchors,
                                                      const KeyAlignment& alignment,
                                                      OldKeys& oldKeys) const {
    for (Anchor anchor : anchors) {
        const std::optional<std::size_t> index = newIndexOf(alignment, oldKeys, anchor.index);
        if (!index) continue;
        anchor.index = *index;
        return anchor;
    }
    return std::nullopt;
}

void RowList::keepInPlace(const Anchor& anchor) {
    QScrollArea* area = scrollArea();
    // The rows the scroll brings into view are built and measured as it goes, and those above the
    // anchor may move it again: it scrolls as often as they do, as far as the view can.
    for (int pass = 0; area && row(anchor.index) && pass < kRowListRelayoutPasses; ++pass) {
        const int viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
        const int dy = built_.at(anchor.index).item->y() - viewTop - anchor.y;
        const int scrolled = area->verticalScrollBar()->value();
        scrollBy(dy);
        if (area->verticalScrollBar()->value() == scrolled) return;
    }
}

QWidget* RowList::reveal(std::size_t index, bool toTop) {
    if (index >= count()) return nullptr;
    // Kept while the view moves to it, though it may be far from the view until then.
    revealing_ = index;
    build(index);
    relayout();
    scrollIntoView(*built_.at(index).item, toTop);
    revealing_.reset();
    return row(index);
}

void RowList::scrollIntoView(QWidget& widget, bool toTop) {
    QScrollArea* area = scrollArea();
    if (!area) return;
    QScrollBar* bar = area->verticalScrollBar();
    // The rows the scroll brings into view are built and measured on the way, and those above
    // the widget may move it again: it scrolls as often as they do.
    for (int pass = 0; pass < kRowListRelayoutPasses; ++pass) {
        const int scrolled = bar->value();
        if (toTop) {
            const int viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
            scrollBy(widget.mapTo(this, QPoint(0, 0)).y() - viewTop);
        } else {
            area->ensureWidgetVisible(&widget, 0, 0);
        }
        if (pass > 0 && bar->value() == scrolled) return;
        relayout();
    }
}

// ---- Sizes

std::size_t RowList::lineCount() const {
    return (keys_.size() + std::size_t(columns_) - 1) / std::size_t(columns_);
}

int RowList::lineWidth() const {
    const QMargins margins = contentsMargins();
    return std::max(1, width() - margins.left() - margins.right());
}

int RowList::cellWidth(int width) const {
    return std::max(1, (width - (columns_ - 1) * columnSpacing_) / columns_);
}

int RowList::estimateLine(std::size_t line, int width) const {
    return estimateCells(line, cellWidth(width));
}

int RowList::estimateCells(std::size_t line, int cell) const {
    int height = 0;
    const std::size_t end = std::min(keys_.size(), (line + 1) * std::size_t(columns_));
    for (std::size_t index = line * std::size_t(columns_); index < end; ++index) {
        const auto built = built_.find(index);
        const int each = built != built_.end() ? measure(built->second, cell)
                         : rows_.estimate      ? rows_.estimate(index, cell)
                                               : lastMeasuredHeight_;
        height = std::max(height, each);
    }
    return height;
}

void RowList::estimateAll(int width) {
    heights_ = estimateLines(0, lineCount(), cellWidth(width), true);
    estimatedWidth_ = width;
}

LineHeights RowList::estimateLines(std::size_t first, std::size_t count, int cell,
                                   bool markBuilt) const {
    // One guess for every row not built, then the lines of those built: a long list of rows
    // alike costs the rows built rather than a guess a row.
    LineHeights heights;
    const bool alike = !rows_.estimate || rows_.estimatesAlike;
    if (alike) {
        heights.assignAlike(count, lineSpacing_,
                            !rows_.estimate ? lastMeasuredHeight_
                            : count > 0     ? rows_.estimate(first * std::size_t(columns_), cell)
                                            : 0);
    } else {
        heights.assign(count, lineSpacing_,
                       [&](std::size_t line) { return estimateCells(first + line, cell); });
    }
    for (auto each = built_.lower_bound(first * std::size_t(columns_));
         each != built_.end() && lineOf(each->first) < first + count; ++each) {
        const std::size_t line = lineOf(each->first) - first;
        heights.set(line, alike ? estimateCells(first + line, cell) : heights.height(line),
                    markBuilt);
    }
    return heights;
}

void RowList::carryHeights(const KeyAlignment& keys) {
    if (keys.unchanged()) return;
    // Tiles of the records that stayed may be on other lines now: all are estimated again.
    if (estimatedWidth_ < 0 || columns_ != 1 || heights_.count() != keys.oldCount) {
        estimatedWidth_ = -1;
        return;
    }
    // The lines of the records that stayed at either end keep their heights; those between are
    // estimated (or measured, for a row kept from elsewhere in the list).
    const std::size_t between = keys.newCount - keys.prefix - keys.suffix;
    heights_.replaceBetween(keys.prefix, keys.suffix,
                            estimateLines(keys.prefix, between, cellWidth(estimatedWidth_), false));
}

std::int64_t RowList::totalHeight() const {
    const QMargins margins = contentsMargins();
    return margins.top() + heights_.total() + margins.bottom();
}

QSize RowList::sizeHint() const {
    int width = 0;
    for (const auto& [index, built] : built_)
        width = std::max(width, built.item->sizeHint().width());
    const QMargins margins = contentsMargins();
    return {width * columns_ + (columns_ - 1) * columnSpacing_ + margins.left() + margins.right(),
            int(std::min<std::int64_t>(totalHeight(), QWIDGETSIZE_MAX))};
}

QSize RowList::minimumSizeHint() const {
    int width = 0;
    for (const auto& [index, built] : built_)
        width = std::max(width, built.item->minimumSizeHint().width());
    const QMargins margins = contentsMargins();
    return {width * columns_ + (columns_ - 1) * columnSpacing_ + margins.left() + margins.right(),
            sizeHint().height()};
}

int RowList::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int rowsWidth = std::max(1, width - margins.left() - margins.right());
    if (rowsWidth == estimatedWidth_) return sizeHint().height();
    std::int64_t height = margins.top() + margins.bottom();
    const std::size_t lines = lineCount();
    if (estimatedWidth_ < 0 || heights_.count() != lines) {
        // Never laid out: every line estimated at that width.
        height += estimateLines(0, lines, cellWidth(rowsWidth), true).total();
    } else {
        // At another width (layouts ask at their minimum width on every scroll step): the lines
        // built are measured there; the others keep the height they have now, a guess either
        // way, so the answer costs the rows built rather than a pass over every record.
        height = totalHeight();
        std::size_t lastLine = lines;
        for (const auto& [index, built] : built_) {
            const std::size_t line = lineOf(index);
            if (line == lastLine) continue;
            lastLine = line;
            height += estimateLine(line, rowsWidth) - heights_.height(line);
        }
    }
    return int(std::min<std::int64_t>(height, QWIDGETSIZE_MAX));
}

// ---- Building and placing

QScrollArea* RowList::scrollArea() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area && area->widget() &&
            (area->widget() == this || area->widget()->isAncestorOf(this)))
            return area;
    }
    return nullptr;
}

std::pair<std::int64_t, std::int64_t> RowList::viewSpan(Reach reach) const {
    QScrollArea* area = scrollArea();
    // Shown where nothing scrolls: all of it shows.
    if (!area && isVisible()) return {0, std::max<std::int64_t>(height(), kRowListUnlaidView)};
    // Not on the screen yet (laid out on the way there, made inside a row of another list, or
    // on a page not shown): the rows of a first screen. The page's layout gives a list its whole
    // height before the list first shows, so its height says nothing of what will show; it
    // builds near the view once it shows.
    if (!area || !isVisible() || area->viewport()->height() <= 0) return {0, kRowListUnlaidView};
    const int viewHeight = area->viewport()->height();
    const int overscan = reach == Reach::nearView ? std::max(kRowListOverscan, viewHeight) : 0;
    const std::int64_t viewTop = mapFrom(area->viewport(), QPoint(0, 0)).y();
    return {viewTop - overscan, viewTop + viewHeight + overscan};
}

std::pair<std::size_t, std::size_t> RowList::linesWithin(
    std::pair<std::int64_t, std::int64_t> span) const {
    const auto [top, bottom] = span;
    const QMargins margins = contentsMargins();
    std::size_t firstLine =
        heights_.linesStartingBy(std::max<std::int64_t>(top - margins.top(), 0));
    firstLine = firstLine > 0 ? firstLine - 1 : 0;
    const std::size_t endLine =
        std::max(firstLine, heights_.linesStartingAbove(bottom - margins.top()));
    return {firstLine, endLine};
}

std::pair<std::size_t, std::size_t> RowList::buildInView(int width) {
    const std::int64_t bottom = viewSpan(Reach::inView).second;
    const std::size_t first = linesWithin(viewSpan(Reach::inView)).first;
    // Each line's bottom as built: rows shorter than their estimates let further lines in.
    std::int64_t reached = contentsMargins().top() + heights_.top(first);
    std::size_t end = first;
    for (; end < lineCount() && reached < bottom; ++end) {
        buildLine(end);
        reached += estimateLine(end, width) + lineSpacing_;
    }
    return {first, end};
}

bool RowList::lineBuilt(std::size_t line) const {
    return built_.contains(line * std::size_t(columns_));
}

void RowList::buildAhead(std::pair<std::size_t, std::size_t> near,
                         std::pair<std::size_t, std::size_t> inView) {
    // Outward from the view, a line below and a line above in turn: the rows a short scroll
    // either way shows next come first.
    std::vector<std::size_t> waiting;
    for (std::size_t below = inView.second, above = inView.first;
         below < near.second || above > near.first;) {
        if (below < near.second && !lineBuilt(below)) waiting.push_back(below);
        if (above > near.first && !lineBuilt(above - 1)) waiting.push_back(above - 1);
        if (below < near.second) ++below;
        if (above > near.first) --above;
    }
    if (waiting.empty()) return;
    if (!aheadTurn_) {
        scheduleAheadTurn();
        return;
    }
    // Half a screen's height of rows a turn, by their estimates, whatever the machine: the
    // window answers between turns, and what came while a turn ran (a step of a scroll bar
    // dragged far) waits for half as long as the rows in view take to build, before it builds
    // its own.
    const std::int64_t turnHeight = std::max(kRowListOverscan, viewHeight()) / 2;
    std::int64_t builtHeight = 0;
    std::size_t builtNow = 0;
    while (builtNow < waiting.size() && builtHeight < turnHeight) {
        const std::size_t line = waiting[builtNow++];
        buildLine(line);
        builtHeight += heights_.height(line);
    }
    // The relayout's further passes, should the layouts around undo its work, build no more.
    aheadTurn_ = false;
    if (builtNow < waiting.size()) scheduleAheadTurn();
}

void RowList::scheduleAheadTurn() {
    if (aheadQueued_) return;
    aheadQueued_ = true;
    auto turn = [this] {
        aheadQueued_ = false;
        aheadTurn_ = true;
        relayout();
        aheadTurn_ = false;
    };
    // Posted twice: a turn of the event loop runs the events posted before it began ahead of the
    // window system's, so the first post lets the window answer what came while the rows before
    // were built (a ping, a key) before the next rows are.
    QMetaObject::invokeMethod(
        this, [this, turn] { QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

RowList::Built& RowList::build(std::size_t index) {
    const auto found = built_.find(index);
    if (found != built_.end()) return found->second;
    Built built;
    built.content = rows_.make(index);
    built.item = rowsAreItems_ ? built.content : new ListRow(built.content);
    built.item->setParent(this);
    // A sheet a control of the row opened finds that control again in the row that shows the
    // same record after it closes, should a refresh have built the row again meanwhile.
    setRowRecord(*built.content, keyAt(index));
    // The list hears of a row asking for another height, and of the keys a tile does not take.
    built.item->installEventFilter(this);
    nameItem(built, index);
    built.item->show();
    newcomers_.push_back(index);
    unmeasured_.push_back(index);
    indexOfItem_.emplace(built.item, index);
    return built_.emplace(index, built).first->second;
}

void RowList::nameItem(const Built& built, std::size_t index) const {
    if (rowsAreItems_ || !rows_.name) return;
    const QString name = rows_.name(index);
    if (built.item->accessibleName() != name) built.item->setAccessibleName(name);
}

int RowList::measure(const Built& built, int width) const {
    QWidget& item = *built.item;
    // As Qt's layouts measure a widget: one whose height follows its width takes that height
    // (its minimum size hint, which sums its parts' one-line heights, says nothing at this
    // width); any other its size hint, at least its minimum; either within the minimum and
    // maximum set on it (a row of a fixed height has that height).
    const int wanted = item.hasHeightForWidth() ? item.heightForWidth(width) : -1;
    const int height =
        wanted >= 0 ? wanted : std::max(item.sizeHint().height(), item.minimumSizeHint().height());
    return std::clamp(height, item.minimumHeight(), item.maximumHeight());
}

void RowList::scheduleRelayout() {
    if (relayoutQueued_) return;
    relayoutQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            relayoutQueued_ = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void RowList::relayout() {
    if (retired_) return;
    if (laying_) {
        relayoutPending_ = true;
        return;
    }
    laying_ = true;
    // A view scrolled to its very end (a scroll bar dragged there) shows the end however the rows
    // near it turn out higher than estimated.
    QScrollArea* area = scrollArea();
    QScrollBar* bar = area && isVisible() ? area->verticalScrollBar() : nullptr;
    const bool atEnd = bar && bar->maximum() > bar->minimum() && bar->value() == bar->maximum();
    for (int pass = 0; pass < kRowListRelayoutPasses; ++pass) {
        relayoutPending_ = false;
        const int width = lineWidth();
        // The first line whose rows are placed again: none, unless lines moved or came.
        std::size_t placeFrom = std::numeric_limits<std::size_t>::max();
        if (width != estimatedWidth_) {
            // Measures every row built on the way.
            estimateAll(width);
            measureAll_ = false;
            unmeasured_.clear();
            placeFrom = 0;
        }

        // Build what is in view now, and what is near it in the turns of the event loop that
        // follow, a few rows a turn: a far jump of the scroll bar waits for one screen of rows,
        // not three.
        const auto [firstLine, endLine] = linesWithin(viewSpan(Reach::nearView));
        const auto inView = buildInView(width);
        const auto [firstEnd, lastEnd] = endLines();
        for (std::size_t line = 0; line <= firstEnd && line < lineCount(); ++line) buildLine(line);
        for (std::size_t line = lastEnd; line < lineCount(); ++line) buildLine(line);
        buildAhead({firstLine, endLine}, inView);
        // The lines beside the row with the keyboard, wherever it is: Tab and the arrow keys
        // find its neighbours built.
        if (const std::optional<std::size_t> focused = keyboardRow()) buildBeside(lineOf(*focused));
        // The lines above the view that change height move what is in view: the view follows.
        const std::int64_t viewTop =
            area && isVisible()
                ? mapFrom(area->viewport(), QPoint(0, 0)).y() - contentsMargins().top()
                : std::numeric_limits<std::int64_t>::min();
        std::int64_t shiftAbove = 0;
        const std::optional<std::size_t> changedLine = measureChanged(width, viewTop, shiftAbove);
        if (changedLine) placeFrom = std::min(placeFrom, *changedLine);
        dropFarLines(firstLine, endLine);
        if (reorderAll_) placeFrom = 0;
        for (const std::size_t index : newcomers_) placeFrom = std::min(placeFrom, lineOf(index));
        placeBuilt(width, placeFrom);
        if (reorderAll_) {
            reorderAll_ = false;
            newcomers_.clear();
            orderChildren();
            orderTabStops();
        } else {
            orderNewcomers();
        }
        // Rows that came or went, or another number of columns, change the list's height as
        // much as a row that grew.
        if (changedLine || totalHeight() != settledHeight_) {
            // From where the view was: a list grown shorter has its scroll bar's range, and with
            // it the view, cut short first.
            const int scrolled = bar ? bar->value() : 0;
            settledHeight_ = totalHeight();
            settleEnclosingLayout();
            if (atEnd) {
                bar->setValue(bar->maximum());
            } else if (shiftAbove != 0 && bar) {
                bar->setValue(scrolled + int(shiftAbove));
            }
        }
        if (!relayoutPending_) break;
    }
    laying_ = false;
    if (relayoutPending_) scheduleRelayout();
}

void RowList::buildLine(std::size_t line) {
    const std::size_t end = std::min(keys_.size(), (line + 1) * std::size_t(columns_));
    for (std::size_t index = line * std::size_t(columns_); index < end; ++index) build(index);
}

bool RowList::onlyHeadings(std::size_t line) const {
    const std::size_t end = std::min(keys_.size(), (line + 1) * std::size_t(columns_));
    for (std::size_t index = line * std::size_t(columns_); index < end; ++index)
        if (placeOf(index) != 0) return false;
    return true;
}

std::pair<std::size_t, std::size_t> RowList::linesBeside(std::size_t line) const {
    // Up to the nearest line either way that holds more than headings: the keyboard passes over
    // a heading to the row below it.
    std::size_t first = line;
    while (first > 0) {
        --first;
        if (!onlyHeadings(first)) break;
    }
    std::size_t last = line;
    while (last + 1 < lineCount()) {
        ++last;
        if (!onlyHeadings(last)) break;
    }
    return {first, last};
}

std::pair<std::size_t, std::size_t> RowList::endLines() const {
    if (lineCount() == 0) return {0, 0};
    std::size_t first = 0;
    while (first + 1 < lineCount() && onlyHeadings(first)) ++first;
    // Headings alone: the first line and the last.
    if (onlyHeadings(first)) return {0, lineCount() - 1};
    std::size_t last = lineCount() - 1;
    while (last > 0 && onlyHeadings(last)) --last;
    return {first, last};
}

void RowList::buildBeside(std::size_t line) {
    const auto [first, last] = linesBeside(line);
    for (std::size_t each = first; each <= last; ++each) buildLine(each);
}

std::optional<std::size_t> RowList::measureChanged(int width, std::int64_t viewTop,
                                                   std::int64_t& shiftAbove) {
    std::vector<std::size_t> lines;
    if (measureAll_) {
        for (const auto& [index, built] : built_) lines.push_back(lineOf(index));
    } else {
        for (const std::size_t index : unmeasured_)
            if (built_.contains(index)) lines.push_back(lineOf(index));
    }
    measureAll_ = false;
    unmeasured_.clear();
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // Where each line was before any of them changed: a line above the view grew by as much as
    // it moved what shows.
    struct Measured {
        std::size_t line = 0;
        int height = 0;
    };
    std::vector<Measured> measured;
    measured.reserve(lines.size());
    std::optional<std::size_t> firstChanged;
    for (const std::size_t line : lines) {
        const int height = estimateLine(line, width);
        if (height > 0 && !heights_.measured(line)) lastMeasuredHeight_ = height;
        measured.push_back({line, height});
        const int before = heights_.height(line);
        if (height == before) continue;
        if (heights_.top(line) + before <= viewTop) shiftAbove += height - before;
        if (!firstChanged) firstChanged = line;
    }
    for (const auto& [line, height] : measured) heights_.set(line, height, true);
    return firstChanged;
}

void RowList::remeasureRowHolding(const QWidget* widget) {
    if (const std::optional<std::size_t> index = indexOfRowHolding(widget))
        unmeasured_.push_back(*index);
    relayout();
}

void RowList::dropFarLines(std::size_t firstLine, std::size_t endLine) {
    const std::optional<std::size_t> focused = keyboardRow();
    const std::optional<std::pair<std::size_t, std::size_t>> beside =
        focused ? std::optional(linesBeside(lineOf(*focused))) : std::nullopt;
    const std::pair<std::size_t, std::size_t> ends = endLines();
    auto kept = [&](std::size_t line) {
        const bool besideKeyboard = beside && line >= beside->first && line <= beside->second;
        const bool revealed = revealing_ && lineOf(*revealing_) == line;
        const bool end = line <= ends.first || line >= ends.second;
        return besideKeyboard || revealed || end;
    };
    // Only the rows outside the lines near the view are looked at: those go, but for the few
    // kept.
    auto dropBetween = [&](std::map<std::size_t, Built>::iterator each,
                           std::map<std::size_t, Built>::iterator end) {
        while (each != end) {
            if (kept(lineOf(each->first))) {
                ++each;
                continue;
            }
            indexOfItem_.erase(each->second.item);
            retire(each->second);
            each = built_.erase(each);
        }
    };
    const std::size_t columns = std::size_t(columns_);
    dropBetween(built_.begin(), built_.lower_bound(firstLine * columns));
    dropBetween(built_.lower_bound(endLine * columns), built_.end());
}

void RowList::placeBuilt(int width, std::size_t fromLine) {
    if (fromLine >= lineCount()) return;
    const QMargins margins = contentsMargins();
    // The columns share the line's width to the pixel: where one starts, from the line's left.
    const int cells = width - (columns_ - 1) * columnSpacing_;
    auto columnLeft = [&](int column) {
        return int(std::int64_t(column) * cells / columns_) + column * columnSpacing_;
    };
    const std::size_t total = itemCount();
    for (auto each = built_.lower_bound(fromLine * std::size_t(columns_)); each != built_.end();
         ++each) {
        const auto& [index, built] = *each;
        const std::size_t line = lineOf(index);
        const int column = int(index % std::size_t(columns_));
        const int left = columnLeft(column);
        const int right = column + 1 < columns_ ? columnLeft(column + 1) - columnSpacing_ : width;
        const QRect place(margins.left() + left, int(margins.top() + heights_.top(line)),
                          std::max(1, right - left), heights_.height(line));
        if (built.item->geometry() != place) built.item->setGeometry(place);
        if (auto* item = dynamic_cast<ListPlace*>(built.item))
            item->setPlace(placeOf(index), total);
    }
}

void RowList::countItems() {
    placeOfRow_.clear();
    if (!rows_.heading) return;
    placeOfRow_.resize(keys_.size());
    itemCount_ = 0;
    for (std::size_t index = 0; index < keys_.size(); ++index)
        placeOfRow_[index] = rows_.heading(index) ? 0 : ++itemCount_;
}

void RowList::retire(const Built& built) {
    built.item->removeEventFilter(this);
    // The lists in a row that goes stop with it: their rows may point into records the row's
    // owner has let go, and the scroll area they followed, or a relayout already queued, would
    // have them build rows from those before the row is deleted.
    for (RowList* inner : built.item->findChildren<RowList*>()) inner->stopFollowing();
    retireWidget(built.item);
}

void RowList::stopFollowing() {
    retired_ = true;
    disconnect(focusWatch_);
    if (keyboardWatched_) keyboardWatched_->removeEventFilter(this);
    keyboardWatched_ = nullptr;
    if (watchedViewport_) watchedViewport_->removeEventFilter(this);
    if (watchedArea_) disconnect(watchedArea_->verticalScrollBar(), nullptr, this, nullptr);
    watchedArea_ = nullptr;
    watchedViewport_ = nullptr;
}

void RowList::orderChildren() {
    // Raised in the order shown from the first one out of place, each becomes the last child.
    std::vector<QWidget*> shown;
    for (const auto& [index, built] : built_) shown.push_back(built.item);
    std::vector<QWidget*> now;
    for (QObject* child : children())
        if (child->isWidgetType()) now.push_back(static_cast<QWidget*>(child));
    std::size_t same = 0;
    while (same < shown.size() && same < now.size() && shown[same] == now[same]) ++same;
    for (std::size_t index = same; index < shown.size(); ++index) shown[index]->raise();
}

void RowList::orderTabStops() {
    // The rows' controls go right after the list in the window's Tab order, in the order shown;
    // what came after the list still comes after them.
    std::vector<QWidget*> links{this};
    for (const auto& [index, built] : built_) {
        const std::vector<QWidget*> ofRow = linksOf(*built.item);
        links.insert(links.end(), ofRow.begin(), ofRow.end());
    }
    linkInTabOrder(links);
}

void RowList::orderNewcomers() {
    std::sort(newcomers_.begin(), newcomers_.end());
    newcomers_.erase(std::unique(newcomers_.begin(), newcomers_.end()), newcomers_.end());
    // Among the children, each goes before the row built after it, which is in its place: from
    // the last one up.
    for (auto newcomer = newcomers_.rbegin(); newcomer != newcomers_.rend(); ++newcomer) {
        const auto found = built_.find(*newcomer);
        if (found == built_.end()) continue;
        const auto next = std::next(found);
        if (next == built_.end()) {
            found->second.item->raise();
        } else {
            found->second.item->stackUnder(next->second.item);
        }
    }
    // In the Tab order, each goes after the row built before it, which is in its place: from the
    // first one down.
    for (const std::size_t newcomer : newcomers_) {
        const auto found = built_.find(newcomer);
        if (found == built_.end()) continue;
        std::vector<QWidget*> links = linksOf(*found->second.item);
        if (links.empty()) continue;
        QWidget* after = this;
        for (auto above = found; above != built_.begin();) {
            --above;
            const std::vector<QWidget*> ofRow = linksOf(*above->second.item);
            if (ofRow.empty()) continue;
            after = ofRow.back();
            break;
        }
        links.insert(links.begin(), after);
        linkInTabOrder(links);
    }
    newcomers_.clear();
}

void RowList::settleEnclosingLayout() {
    updateGeometry();
    QScrollArea* area = scrollArea();
    if (!area) return;
    QWidget* content = area->widget();
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (up->layout()) up->layout()->activate();
        // A list this one is a row of (or in a row of) places its rows itself: it measures the
        // row again now.
        if (auto* list = qobject_cast<RowList*>(up)) list->remeasureRowHolding(this);
        if (up == content) break;
    }
    if (content && content != this) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(content, &request);
    }
    // The area sizes its content and sets its range when it is asked (the content's own request
    // would reach it through the event loop only): asked now, a row brought into view by the
    // keyboard lies within the range, however far the estimates fell short.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &request);
}

void RowList::scrollBy(int dy) {
    QScrollArea* area = scrollArea();
    if (!area || dy == 0) return;
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() + dy);
}

// ---- The keyboard

std::optional<std::size_t> RowList::rowHoldingKeyboard() const {
    const QWidget* focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused)) return std::nullopt;
    return indexOfRowHolding(focused);
}

std::optional<std::size_t> RowList::keyboardRow() const {
    return keyboardBound_ ? keyboardBound_ : rowHoldingKeyboard();
}

std::optional<std::size_t> RowList::neighbourTakingKeyboard(const KeyAlignment& alignment,
                                                            OldKeys& oldKeys, std::size_t from) {
    // A row that cannot take the keyboard (a heading between rows) is passed over.
    auto taker = [&](std::size_t oldIndex) -> std::optional<std::size_t> {
        const std::optional<std::size_t> index = newIndexOf(alignment, oldKeys, oldIndex);
        if (!index || takersOf(*build(*index).item).empty()) return std::nullopt;
        return index;
    };
    std::optional<std::size_t> found;
    for (std::size_t below = from + 1; !found && below < alignment.oldCount; ++below)
        found = taker(below);
    for (std::size_t above = from; !found && above-- > 0;) found = taker(above);
    return found;
}

std::optional<RowList::ControlPlace> RowList::controlPlaceOf(std::size_t index,
                                                             const QWidget* control) const {
    const auto found = built_.find(index);
    if (found == built_.end() || !control) return std::nullopt;
    const bool tabStop = takesTab(*control);
    const std::vector<QWidget*> among =
        tabStop ? tabStopsOf(*found->second.item) : holdersOf(*found->second.item);
    const auto at = std::find(among.begin(), among.end(), control);
    if (at == among.end()) return std::nullopt;
    return ControlPlace{int(at - among.begin()), tabStop};
}

void RowList::handKeyboardTo(std::size_t index, std::optional<ControlPlace> control) {
    const auto found = built_.find(index);
    if (found == built_.end()) return;
    // The row's start: its first tab stop that can take the keyboard now.
    if (!control) {
        const std::vector<QWidget*> takers = takersOf(*found->second.item);
        if (!takers.empty()) takers.front()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The control at the same place; when it cannot take the keyboard now (a time that cannot
    // play yet), the next one that can, else the one before.
    const std::vector<QWidget*> stops =
        control->amongTabStops ? tabStopsOf(*found->second.item) : holdersOf(*found->second.item);
    if (stops.empty()) return;
    const std::size_t place = std::size_t(std::clamp(control->index, 0, int(stops.size()) - 1));
    for (std::size_t each = place; each < stops.size(); ++each) {
        if (!takesKeyboardNow(*stops[each], *found->second.item)) continue;
        stops[each]->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (std::size_t each = place; each-- > 0;) {
        if (!takesKeyboardNow(*stops[each], *found->second.item)) continue;
        stops[each]->setFocus(Qt::OtherFocusReason);
        return;
    }
}

std::vector<RowList::InnerPlace> RowList::innerPlacesOf(const QWidget* focused) const {
    const std::vector<Level> levels = levelsAround(focused);
    const std::size_t at = levelOf(levels);
    if (at >= levels.size()) return {};
    std::vector<InnerPlace> places;
    for (std::size_t level = at; level-- > 0;) {
        const Level& inner = levels[level];
        const std::vector<RowList*> lists =
            levels[level + 1].list->listsInRow(levels[level + 1].row);
        places.push_back(
            {.list = std::size_t(std::find(lists.begin(), lists.end(), inner.list) - lists.begin()),
             .key = inner.list->keyAt(inner.row),
             .control = inner.list->controlPlaceOf(inner.row, focused)});
    }
    return places;
}

bool RowList::handKeyboardWithin(std::size_t index, const std::vector<InnerPlace>& within) {
    RowList* list = this;
    std::size_t row = index;
    std::optional<ControlPlace> control;
    // Each list reached builds the row and keeps it, however far from the view, until it has the
    // keyboard.
    std::vector<QPointer<RowList>> bound;
    for (const InnerPlace& place : within) {
        const std::vector<RowList*> lists = list->listsInRow(row);
        RowList* inner = place.list < lists.size() ? lists[place.list] : nullptr;
        const std::optional<std::size_t> innerRow =
            inner ? inner->indexOf(place.key) : std::nullopt;
        if (!innerRow) break;
        inner->keyboardBound_ = innerRow;
        bound.emplace_back(inner);
        inner->build(*innerRow);
        inner->relayout();
        list = inner;
        row = *innerRow;
        control = place.control;
    }
    if (list != this) list->handKeyboardTo(row, control);
    for (const QPointer<RowList>& inner : bound)
        if (inner) inner->keyboardBound_.reset();
    return list != this;
}

void RowList::moveKeyboardByKey(std::size_t index, std::optional<ControlPlace> control) {
    reveal(index);
    handKeyboardTo(index, control);
    // Qt's styles draw a control's focus mark only in a window the keyboard has travelled in,
    // which Qt notes for Tab and shortcuts alone: a student who came by the mouse and went on by
    // the list's keys would not see where the keyboard went.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

void RowList::keepInView(QWidget* focused) {
    if (!focused || !isAncestorOf(focused)) return;
    // A click scrolls nothing: the student sees what they click; nor does a refresh.
    if (QApplication::mouseButtons() != Qt::NoButton || refreshesHandingOver > 0) return;
    QScrollArea* area = scrollArea();
    if (!area) return;
    const std::optional<std::size_t> index = indexOfRowHolding(focused);
    QWidget* item = index ? built_.at(*index).item : nullptr;
    // The whole row when it fits, else the control.
    const bool rowFits = item && item->height() <= area->viewport()->height();
    scrollIntoView(rowFits ? *item : *focused, false);
}

void RowList::followKeyboard(QWidget* focused) {
    if (focused == keyboardWatched_) return;
    // A row that is an item of its own keeps the list's watch on its keys while it is built.
    if (keyboardWatched_ && keyboardWatched_->parentWidget() != this)
        keyboardWatched_->removeEventFilter(this);
    keyboardWatched_ = nullptr;
    if (retired_ || !focused || !isAncestorOf(focused) || listAround(focused) != this) return;
    focused->installEventFilter(this);
    keyboardWatched_ = focused;
}

std::vector<RowList::Level> RowList::levelsAround(const QWidget* focused) {
    std::vector<Level> levels;
    for (RowList* list = listAround(focused); list; list = listAround(list)) {
        const std::optional<std::size_t> row = list->indexOfRowHolding(focused);
        if (!row) break;
        levels.push_back({list, *row});
    }
    return levels;
}

std::size_t RowList::levelOf(const std::vector<Level>& levels) const {
    const auto found = std::find_if(levels.begin(), levels.end(),
                                    [this](const Level& level) { return level.list == this; });
    return std::size_t(found - levels.begin());
}

std::vector<RowList*> RowList::listsInRow(std::size_t index) const {
    const auto found = built_.find(index);
    if (found == built_.end()) return {};
    std::vector<RowList*> lists;
    for (RowList* list : found->second.item->findChildren<RowList*>())
        if (listAround(list) == this) lists.push_back(list);
    return lists;
}

void RowList::moveAcross(const std::vector<Level>& levels, std::size_t at, std::size_t target,
                         Entry entry, QWidget* from) {
    // Where `from` is at each level, taken before anything moves: its place in its row, and
    // which of the lists of the row around it its list is.
    std::vector<std::optional<ControlPlace>> places;
    std::vector<std::size_t> listInRow(at + 1, 0);
    for (std::size_t level = 0; level <= at; ++level) {
        places.push_back(levels[level].list->controlPlaceOf(levels[level].row, from));
        if (level == 0) continue;
        const std::vector<RowList*> lists = levels[level].list->listsInRow(levels[level].row);
        listInRow[level] = std::size_t(
            std::find(lists.begin(), lists.end(), levels[level - 1].list) - lists.begin());
    }
    RowList* list = levels[at].list;
    std::size_t row = target;
    for (std::size_t level = at; level > 0; --level) {
        list->reveal(row);
        const std::vector<RowList*> lists = list->listsInRow(row);
        RowList* inner = listInRow[level] < lists.size() ? lists[listInRow[level]] : nullptr;
        const bool fromAbove = entry == Entry::first;
        const std::optional<std::size_t> innerRow =
            inner && inner->count() > 0
                ? inner->takerNear(fromAbove ? 0 : inner->count() - 1, fromAbove, std::nullopt)
                : std::nullopt;
        // A row without that list (a connection without grants): its control at the place.
        if (!innerRow) {
            list->moveKeyboardByKey(row, places[level]);
            return;
        }
        list = inner;
        row = *innerRow;
    }
    list->moveKeyboardByKey(row, places[0]);
}

bool RowList::walk(QWidget* from, int key) {
    const std::vector<Level> levels = levelsAround(from);
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    for (std::size_t at = levelOf(levels); at < levels.size(); ++at) {
        RowList& list = *levels[at].list;
        if (!list.arrowsWalk_) continue;
        if (const std::optional<std::size_t> target = list.arrowTarget(levels[at].row, key)) {
            moveAcross(levels, at, *target, back ? Entry::last : Entry::first, from);
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> RowList::arrowTarget(std::size_t index, int key) {
    const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
    if (columns_ == 1 && sideways) return std::nullopt;
    const std::ptrdiff_t step = columns_ > 1 && !sideways ? columns_ : 1;
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    const std::ptrdiff_t target = std::ptrdiff_t(index) + (back ? -step : step);
    if (target < 0 || target >= std::ptrdiff_t(count())) return std::nullopt;
    // Down and Up pass over a heading between rows, as the keyboard does everywhere.
    if (columns_ == 1) return takerNear(std::size_t(target), !back, index);
    return std::size_t(target);
}

RowList::Travel RowList::travelBy(const QKeyEvent& key, const QWidget* focused) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool withControl = modifiers == Qt::ControlModifier;
    const bool toAnEnd =
        (plain && !takesHomeAndEnd(focused)) || (withControl && !isDocument(focused));
    switch (key.key()) {
        case Qt::Key_PageUp:
            return plain && !takesPageKeys(focused) ? Travel::pageUp : Travel::none;
        case Qt::Key_PageDown:
            return plain && !takesPageKeys(focused) ? Travel::pageDown : Travel::none;
        case Qt::Key_Home:
            return toAnEnd ? Travel::first : Travel::none;
        case Qt::Key_End:
            return toAnEnd ? Travel::last : Travel::none;
        default:
            return Travel::none;
    }
}

bool RowList::travel(QWidget* from, Travel where) {
    const std::vector<Level> levels = levelsAround(from);
    const std::size_t own = levelOf(levels);
    if (where == Travel::none || own >= levels.size()) return false;
    if (where == Travel::first || where == Travel::last) {
        // To the first or last row of the outermost list, and on into the lists in it, as in a
        // tree; from a list at its end, to the end of the list around it.
        const bool toFirst = where == Travel::first;
        for (std::size_t at = levels.size(); at-- > own;) {
            RowList& list = *levels[at].list;
            const std::optional<std::size_t> end =
                list.takerNear(toFirst ? 0 : list.count() - 1, toFirst, std::nullopt);
            if (!end || *end == levels[at].row) continue;
            moveAcross(levels, at, *end, toFirst ? Entry::first : Entry::last, from);
            return true;
        }
        // At the end it goes to, the keyboard stays where it is, as in any list.
        return true;
    }
    // A screenful on in this list, or, from its first or last row, in the list around it.
    const bool down = where == Travel::pageDown;
    for (std::size_t at = own; at < levels.size(); ++at) {
        RowList& list = *levels[at].list;
        const std::size_t row = levels[at].row;
        if (const std::optional<std::size_t> target =
                list.takerNear(list.pageTarget(row, down), down, row)) {
            moveAcross(levels, at, *target, down ? Entry::first : Entry::last, from);
            return true;
        }
    }
    return true;
}

int RowList::viewHeight() const {
    QScrollArea* area = scrollArea();
    if (!area || area->viewport()->height() <= 0) return kRowListUnlaidView;
    return area->viewport()->height();
}

std::size_t RowList::pageTarget(std::size_t index, bool down) const {
    const std::size_t line = lineOf(index);
    const std::size_t lines = lineCount();
    std::size_t target = line;
    if (heights_.count() != lines) {
        target = down ? std::min(line + 1, lines - 1) : (line > 0 ? line - 1 : 0);
    } else if (down) {
        // As an item view does: the line a screen's height below this line's top, so that each
        // press brings a screenful of rows the student has not seen (it is then shown whole).
        const std::int64_t below = heights_.top(line) + viewHeight();
        target = heights_.linesStartingBy(below) - 1;
        target = std::min(std::max(target, line + 1), lines - 1);
    } else if (line > 0) {
        // The line a screen's height above this line's bottom.
        const std::int64_t above = heights_.top(line) + heights_.height(line) - viewHeight();
        const std::size_t startingBy = heights_.linesStartingBy(above);
        target = startingBy == 0 ? 0 : startingBy - 1;
        target = std::min(target, line - 1);
    }
    // The same column of that line, or the last row of a last line shorter than that.
    const std::size_t column = index % std::size_t(columns_);
    return std::min(target * std::size_t(columns_) + column, count() - 1);
}

std::optional<std::size_t> RowList::takerNear(std::size_t target, bool towardEnd,
                                              std::optional<std::size_t> origin) {
    if (target == origin || target >= count()) return std::nullopt;
    // A row that cannot take the keyboard (a heading between rows) is passed over.
    auto takes = [&](std::size_t index) { return !takersOf(*build(index).item).empty(); };
    for (std::size_t each = target; each != origin; each = towardEnd ? each + 1 : each - 1) {
        if (takes(each)) return each;
        if (towardEnd ? each + 1 >= count() : each == 0) break;
    }
    // None that way: the nearest the other way, short of where the keyboard is.
    if (towardEnd ? target == 0 : target + 1 >= count()) return std::nullopt;
    for (std::size_t each = towardEnd ? target - 1 : target + 1; each != origin;
         each = towardEnd ? each - 1 : each + 1) {
        if (takes(each)) return each;
        if (towardEnd ? each == 0 : each + 1 >= count()) break;
    }
    return std::nullopt;
}

// ---- Events

bool RowList::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::LayoutRequest:
            // A row came or went, or a row that is an item of its own asks for another height
            // (which one, the request does not say); a row in a frame asks its frame first.
            if (rowsAreItems_) measureAll_ = true;
            relayout();
            return true;
        default:
            return QWidget::event(event);
    }
}

bool RowList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedViewport_) {
        if (event->type() == QEvent::Resize) scheduleRelayout();
        return false;
    }
    // A row asks for another height (a text opened in it, a font changed).
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->parentWidget() == this) {
        if (const std::optional<std::size_t> index =
                indexOfRowHolding(static_cast<QWidget*>(watched)))
            unmeasured_.push_back(*index);
        scheduleRelayout();
        return false;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // The arrow keys of a row that is an item of its own (a tile), before it takes them: at
        // the list's edge they stay where they are, as in any list.
        const bool sideways = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
        if (arrowsWalk_ && rowsAreItems_ && widget->parentWidget() == this && isPlainArrow(*key) &&
            (columns_ > 1 || !sideways)) {
            walk(widget, key->key());
            return true;
        }
        // The keys that travel the list, before the control with the keyboard takes them.
        const Travel where = travelBy(*key, widget);
        if (where != Travel::none && widget == keyboardWatched_ && travel(widget, where))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RowList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void RowList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The scroll area around the list, whose scrolling brings rows near.
    QScrollArea* area = scrollArea();
    if (area != watchedArea_) {
        if (watchedViewport_) watchedViewport_->removeEventFilter(this);
        if (watchedArea_) disconnect(watchedArea_->verticalScrollBar(), nullptr, this, nullptr);
        watchedArea_ = area;
        watchedViewport_ = area ? area->viewport() : nullptr;
        if (area) {
            area->viewport()->installEventFilter(this);
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                    [this] { relayout(); });
        }
    }
    measureAll_ = true;
    relayout();
}

void RowList::keyPressEvent(QKeyEvent* event) {
    // An arrow key no control of a row took (the row itself has the keyboard, or a label).
    QWidget* focused = window()->focusWidget();
    if (arrowsWalk_ && isPlainArrow(*event) && !ownsArrowKeys(focused) &&
        walk(focused, event->key())) {
        event->accept();
        return;
    }
    // Letters no control of a row took (a button has the keyboard, or the row itself); a field
    // or a text read with a caret keeps them, and so does a control that chooses by them.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool typed = (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
                       !event->text().isEmpty() && event->text().front().isPrint();
    if (typed && !takesHomeAndEnd(focused) && searchByName(focused, event->text())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool RowList::searchByName(QWidget* focused, const QString& text) {
    const std::vector<Level> levels = levelsAround(focused);
    const std::size_t own = levelOf(levels);
    if (own >= levels.size()) return false;
    // Keys typed within the desktop's interval add up to a longer start of a name; a space
    // starts none.
    if (!sinceTyped_.isValid() || sinceTyped_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    sinceTyped_.start();
    if (typed_.isEmpty() && text.trimmed().isEmpty()) return false;
    typed_ += text;
    // The same letter again and again goes from row to row of the names that start with it;
    // a longer start may still be the name of the row the keyboard is on.
    const bool oneLetterAgain = typed_.count(typed_.front()) == typed_.size();
    const QString start = oneLetterAgain ? typed_.left(1) : typed_;
    // In this list, or, where none of its other rows' names so starts, in the lists around it.
    bool stays = false;
    for (std::size_t at = own; at < levels.size(); ++at) {
        RowList& list = *levels[at].list;
        if (!list.rows_.name) continue;
        const NameFound found = list.findByName(levels[at].row, start, oneLetterAgain);
        if (found.row) {
            moveAcross(levels, at, *found.row, Entry::first, focused);
            return true;
        }
        if (found.onlyFrom && !oneLetterAgain) return true;
        stays = stays || found.onlyFrom;
    }
    return stays;
}

RowList::NameFound RowList::findByName(std::size_t from, const QString& start, bool fromNext) {
    const std::size_t first = fromNext ? from + 1 : from;
    for (std::size_t step = 0; step < count(); ++step) {
        const std::size_t index = (first + step) % count();
        if (placeOf(index) == 0 || !rows_.name(index).startsWith(start, Qt::CaseInsensitive))
            continue;
        if (index == from) return {.row = std::nullopt, .onlyFrom = true};
        if (takersOf(*build(index).item).empty()) continue;
        return {.row = index};
    }
    return {};
}

}  // namespace velto
