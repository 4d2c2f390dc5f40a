#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Velto_Desktop/common/LineHeights.h"
#include "Velto_Desktop/common/ListPlace.h"
#include "Velto_Desktop/common/ShownKeys.h"

class QScrollArea;

namespace velto {

// How a RowList presents a row that is not a list item of its own: a frame around the row the
// view made, heard as a list item named by what the row shows, that knows its place in the list
// ("posinset" and "setsize", which screen readers read as "3 of 70").
class ListRow : public QWidget, public ListPlace {
    Q_OBJECT

  public:
    explicit ListRow(QWidget* content, QWidget* parent = nullptr);
};

// The rows of a list of records, as one widget a page puts where its list goes: alone in a
// scroll area, or among the other parts of a scrolling page. Every view that lists records
// builds its rows through it, so what follows holds of every list the student meets.
//
// - A row is keyed by its record. A refresh keeps the rows whose record stays, brought up to
//   date in place or built again where they must be, and the rows of records that went go. No
//   refresh moves the keyboard, wherever the view is: a row that goes while it holds it hands it
//   first to its nearest neighbour that stays (below it first, else the row now in its place),
//   to its first control, and a row built again to the same control of its successor (in a list
//   inside the row, of the same record's row of it). Nor does a refresh move the view: the row
//   with the keyboard, when it is in view, else the first row in view, stays where it was on
//   screen.
// - Rows are built as they come near the view and let go as they leave it, so a list costs what
//   is near the view, however long it is and however far it has been scrolled (all the rows of
//   a short list are near it): the rows in view at once, those near it in the turns of the
//   event loop that follow, a few a turn, so that a far jump of the scroll bar waits for one
//   screen of rows. The row holding the keyboard and the rows beside it, and the first and last
//   rows that take the keyboard (with the headings before and after them), are never let go (Tab
//   from the list before this one, or Shift+Tab from the one after, finds the first or the last);
//   a control that takes the keyboard is scrolled into view, as often as the rows built on the
//   way move it; Tab and the arrow keys walk the rows in the order they show. A scroll or a key
//   measures, orders and links only the rows it built, and a refresh the rows built, which are
//   those near the view. The layouts around the list follow its height as rows come and go, and a
//   view scrolled to its very end stays there as the rows near it take their heights.
// - The keys of any desktop list move the keyboard from row to row, from whichever control of
//   a row has it, to the same control of the row it reaches: Page Up and Down about a screenful,
//   Home and End (and Control with them, for a control that takes Home and End itself) to the
//   first and the last row. The row reached is built if need be and shown. A list in the rows of
//   another is one list with it to these keys, as the items of a tree are: a key it has no use
//   for (Page Down or Down at its last row, a letter that starts the name of none of its other
//   rows) goes on in the list around it, into the same list of the row it reaches, and Home and
//   End go to the first and the last row of the outermost list.
// - Assistive technology hears one list whose items are the rows, among the list's children in
//   the order they show, each named by what it shows and knowing its place ("3 of 70"); the
//   list's description tells how many records it holds, built or not.
//
// Invariants: the rows built are children of the list in the order shown, and nothing else
// is; each is placed at its line's offset, which sums the heights of the lines above it as
// measured where built and estimated elsewhere. A control's place in its row is counted the same
// way wherever the keyboard goes by it (see ControlPlace).
class RowList : public QWidget {
    Q_OBJECT

  public:
    // The keys of a refresh given as a change of those shown: the first `head` and the last
    // `tail` stay, and those between are replaced by `between`, then by `unmade` records whose
    // keys the list makes as it needs them (see Rows::key). A long list whose refresh changes a
    // run of records or none (RowKeyEdits makes it) moves the keys that stay rather than copying
    // them. `before` is how many keys are shown, which the change was made against.
    struct KeyEdit {
        std::size_t before = 0;
        std::size_t head = 0;
        std::size_t tail = 0;
        std::vector<QString> between;
        std::size_t unmade = 0;
    };

    // What the list shows: a key per record in the order shown, and how to build a row.
    struct Rows {
        std::vector<QString> keys;
        // In place of `keys`, when set.
        std::optional<KeyEdit> keyEdit;
        // Builds the widget of the record at `index`; the list owns it.
        std::function<QWidget*(std::size_t index)> make;
        // Brings a kept row up to date with the record now at `index` and says whether it shows
        // it now; false builds the row again. Absent: a kept row stays as it is.
        std::function<bool(QWidget& row, std::size_t index)> update;
        // What assistive technology calls the row of the record at `index`, and what typing the
        // start of finds it by; for rows that are items of their own, their own names.
        std::function<QString(std::size_t index)> name;
        // A guess of the height at `width` of a row not built yet. Absent: the height of a row
        // measured already, else 40.
        std::function<int(std::size_t index, int width)> estimate;
        // Whether `estimate` guesses every row at the same height (at a width): the list then
        // asks it once for all the rows it has not built, rather than once a row. Rows without
        // `estimate` are alike.
        bool estimatesAlike = false;
        // Makes the key of the record at `index` that `keyEdit` left unmade: a long list's keys
        // are then made as the list needs them (for the rows it builds, for a record looked up by
        // its key) rather than one per record whenever it is shown. It gives the keys of the
        // records it was given with until the next refresh is shown, which asks it for those of
        // the rows it knew.
        std::function<QString(std::size_t index)> key;
        // Whether the row at `index` heads the rows below it (a term's heading among the
        // sidebar's entries) rather than being an item: it takes no place, and the count leaves
        // it out. Absent: every row is an item.
        std::function<bool(std::size_t index)> heading;
    };

    explicit RowList(QWidget* parent = nullptr);
    ~RowList() override;

    // Rows side by side, `columns` to a line (tiles); one row to a line by default.
    void setColumns(int columns);
    // The space between lines and, for tiles, between columns.
    void setSpacing(int lines, int columns = 0);
    // The rows made are list items of their own (an entry of a navigation list, a tile), rather
    // than parts of a row that the list presents as its item; a row that is a ListPlace is told
    // its place.
    void setRowsAreItems(bool itemsOfTheirOwn);
    // How the list's description counts its records: "1 entry", "70 entries".
    void setItemNouns(const QString& singular, const QString& plural);
    // Takes the keyboard when the last row goes while it has it (a list may become empty).
    void setFallbackFocus(QWidget* widget);
    // A row built again while it holds the keyboard hands it to the new row's first control
    // rather than to the control that had it: for rows whose controls change with their record
    // (a decided proposal has no decision buttons left), where the same place would be another.
    void setKeyboardReturnsToRowStart(bool toStart);
    // Up and Down (and, between tiles, Left and Right) move the keyboard to the neighbouring row;
    // off for a list whose owner gives them a meaning of its own. Page Up and Down, Home and End
    // move it in every list.
    void setArrowKeysWalkRows(bool on);

    // Shows `rows` in place of the rows shown now, keeping what it can (see above).
    void setRows(Rows rows);

    std::size_t count() const { return keys_.size(); }
    // The items among the rows: all of them but the headings.
    std::size_t itemCount() const { return placeOfRow_.empty() ? count() : itemCount_; }
    // The place of the row at `index` among the items, from 1; 0 for a heading.
    std::size_t placeOf(std::size_t index) const {
        return placeOfRow_.empty() ? index + 1 : placeOfRow_[index];
    }
    // Every key, made now where it was not yet.
    const std::vector<QString>& keys() const;
    std::optional<std::size_t> indexOf(const QString& key) const;
    // The row of the record at `index` or with `key` when it is built now, else null: the widget
    // the view made.
    QWidget* row(std::size_t index) const;
    QWidget* row(const QString& key) const;
    // The rows built now, in the order shown.
    std::vector<QWidget*> builtRows() const;
    std::size_t builtCount() const { return built_.size(); }
    // Whether `holds` is true of every row built now, each given with its index; stops at the
    // first that it is not. A view asks it to learn, without a pass over the list, whether the
    // rows near the view still show what it would build there now.
    bool everyBuiltRow(const std::function<bool(QWidget& row, std::size_t index)>& holds) const;
    // The index of the row that `widget` is in (or is), if any.
    std::optional<std::size_t> indexOfRowHolding(const QWidget* widget) const;
    // Builds the row at `index` and scrolls it into view (to the top of the view when `toTop`);
    // returns it.
    QWidget* reveal(std::size_t index, bool toTop = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Where a key sends the keyboard.
    enum class Travel { none, pageUp, pageDown, first, last };
    // A list the keyboard is in, and its row that holds it.
    struct Level {
        RowList* list = nullptr;
        std::size_t row = 0;
    };
    // Which row of a list in a row the keyboard enters by: coming from above it, its first.
    enum class Entry { first, last };

    // A row built: the item the list holds (the row itself, or the frame it is presented in)
    // and the widget the view made.
    struct Built {
        QWidget* item = nullptr;
        QWidget* content = nullptr;
    };

    // The key of the record at `index`, made now if it was not yet.
    const QString& keyAt(std::size_t index) const;

    std::size_t lineCount() const;
    std::size_t lineOf(std::size_t index) const { return index / std::size_t(columns_); }
    int lineWidth() const;
    int cellWidth(int width) const;
    int estimateLine(std::size_t line, int width) const;
    // The same, for rows `cell` wide.
    int estimateCells(std::size_t line, int cell) const;
    void estimateAll(int width);
    // The heights of the `count` lines from `first` on, of rows `cell` wide: measured where
    // built (and marked so when `markBuilt`), else estimated.
    LineHeights estimateLines(std::size_t first, std::size_t count, int cell, bool markBuilt) const;
    // Finds each row's place among the items, where some rows are headings.
    void countItems();
    std::int64_t totalHeight() const;
    // The part of the list in the view of the scroll area around it, or in and near it, in the
    // list's own coordinates; all of it when it shows where nothing scrolls, and a first screen
    // of it while it is not shown.
    enum class Reach { inView, nearView };
    std::pair<std::int64_t, std::int64_t> viewSpan(Reach reach) const;
    // The lines [first, end) that lie in `span`.
    std::pair<std::size_t, std::size_t> linesWithin(
        std::pair<std::int64_t, std::int64_t> span) const;
    // Builds the lines in view, from the first down until their heights as built fill the view,
    // and returns them [first, end).
    std::pair<std::size_t, std::size_t> buildInView(int width);
    bool lineBuilt(std::size_t line) const;
    // Builds the lines of `near` outside `inView` not built yet, nearest first, half a screen's
    // height of them a turn of the event loop (in a turn of its own: in any other it asks for
    // one).
    void buildAhead(std::pair<std::size_t, std::size_t> near,
                    std::pair<std::size_t, std::size_t> inView);
    void scheduleAheadTurn();
    QScrollArea* scrollArea() const;

    Built& build(std::size_t index);
    void nameItem(const Built& built, std::size_t index) const;
    int measure(const Built& built, int width) const;
    // Builds what is near the view, measures what is new or asked for another height, places the
    // rows that moved and lets go of those far from view (as the building allows).
    void relayout();
    void scheduleRelayout();
    void buildLine(std::size_t line);
    // The lines [first, last] around `line` up to those the keyboard goes to from it, either
    // way; and building them.
    std::pair<std::size_t, std::size_t> linesBeside(std::size_t line) const;
    bool onlyHeadings(std::size_t line) const;
    // The last of the first lines and the first of the last lines, up to the first and the last
    // lines that hold more than headings: Tab from the control before the list finds its first
    // row that takes the keyboard built, and Shift+Tab from the control after it the last.
    std::pair<std::size_t, std::size_t> endLines() const;
    void buildBeside(std::size_t line);
    // Measures the rows built or changed since the last time; returns the first line whose
    // height changed, and adds to `shiftAbove` what the lines above `viewTop` grew by.
    std::optional<std::size_t> measureChanged(int width, std::int64_t viewTop,
                                              std::int64_t& shiftAbove);
    void placeBuilt(int width, std::size_t fromLine);
    void dropFarLines(std::size_t firstLine, std::size_t endLine);
    // The row holding `widget` asks to be measured again (a list in it changed its height).
    void remeasureRowHolding(const QWidget* widget);
    // Ends what a list in a retired row follows: the scroll area, the keyboard and its own
    // relayouts.
    void stopFollowing();
    void retire(const Built& built);
    // The order assistive technology hears and Tab walks: the order shown, for every row built
    // (after a refresh), or for the rows built since (after a scroll or a key).
    void orderChildren();
    void orderTabStops();
    void orderNewcomers();
    // Settles the layouts between the list and its scroll area at once, so that the area's range
    // and position follow a new height now rather than when the event loop next runs.
    void settleEnclosingLayout();
    void scrollBy(int dy);
    // Scrolls the view to `widget`, in the list: just into view, or to the view's top.
    void scrollIntoView(QWidget& widget, bool toTop);

    std::optional<std::size_t> rowHoldingKeyboard() const;
    // The row with the keyboard, or the row a refresh is handing it to.
    std::optional<std::size_t> keyboardRow() const;
    // How the keys of a refresh line up with those before it: the first `prefix` and the last
    // `suffix` are the same records in the same places (a refresh changes a few records or none).
    struct KeyAlignment {
        std::size_t prefix = 0;
        std::size_t suffix = 0;
        std::size_t oldCount = 0;
        std::size_t newCount = 0;
        bool unchanged() const { return prefix == oldCount && prefix == newCount; }
    };
    static KeyAlignment align(const std::vector<QString>& before,
                              const std::vector<QString>& after);
    // The keys shown before a refresh, from the record at `first` on (those between the ends that
    // stayed, or all of them), each not made yet made by `make`, which the list was shown with.
    struct OldKeys {
        ShownKeys keys;
        std::size_t first = 0;
        std::function<QString(std::size_t index)> make;
        const QString& at(std::size_t oldIndex);
    };
    // Where the record at `oldIndex` of the keys shown before is now, if it is still listed;
    // `oldKeys` holds those of them between the ends that stayed.
    std::optional<std::size_t> newIndexOf(const KeyAlignment& keys, OldKeys& oldKeys,
                                          std::size_t oldIndex) const;
    // Keeps the heights of the lines whose records stayed where they were, so a refresh
    // estimates only the records that came or moved.
    void carryHeights(const KeyAlignment& keys);
    // What a refresh keeps where it is on screen: the row at `index`, its item `y` below the top
    // of the view.
    struct Anchor {
        std::size_t index = 0;
        QPointer<QWidget> item;
        int y = 0;
    };
    // The row at `focused` (the row with the keyboard), when it shows in the view.
    std::optional<Anchor> keyboardAnchor(std::optional<std::size_t> focused) const;
    // The first row that shows in the view, unless the view is at its very top (which shows
    // the rows added first).
    std::optional<Anchor> firstInViewAnchor() const;
    // Notes where each anchor shows now, before the rows are placed again.
    void measureAnchors(std::vector<Anchor>& anchors) const;
    // The first of `anchors` whose record is still listed, at its index now.
    std::optional<Anchor> stayingAnchor(const std::vector<Anchor>& anchors,
                                        const KeyAlignment& alignment, OldKeys& oldKeys) const;
    // Scrolls the anchor's row back to where it showed.
    void keepInPlace(const Anchor& anchor);
    // The row, of those in the list now, that takes the keyboard from the row at `from` among
    // those shown before when that row goes: the nearest one that can take it, below it first.
    std::optional<std::size_t> neighbourTakingKeyboard(const KeyAlignment& alignment,
                                                       OldKeys& oldKeys, std::size_t from);
    // Where a control is in its row: among the row's tab stops, or, for one Tab passes over (a
    // text read with a caret), among its controls that can hold the keyboard; counting those
    // that cannot take it now too.
    struct ControlPlace {
        int index = 0;
        bool amongTabStops = true;
    };
    // The place of `control` in the row at `index`; none when it is no control of it.
    std::optional<ControlPlace> controlPlaceOf(std::size_t index, const QWidget* control) const;
    // To the control at `control`'s place in the row at `index`, or the nearest after it that
    // can take the keyboard now; to the row's first tab stop without a place.
    void handKeyboardTo(std::size_t index, std::optional<ControlPlace> control);
    // Where the keyboard is in a list inside a row of this one, a level of such lists from the
    // row down: which of the lists of the row around it (see listsInRow), the record of its row
    // that holds the keyboard, and the keyboard's place in that row.
    struct InnerPlace {
        std::size_t list = 0;
        QString key;
        std::optional<ControlPlace> control;
    };
    // The levels `focused` is at in the lists inside the row of this list that holds it, the
    // outermost first; none when it is in no such list.
    std::vector<InnerPlace> innerPlacesOf(const QWidget* focused) const;
    // Hands the keyboard to the row at `index` as handKeyboardTo does, but down the lists in it
    // to the rows of the same records in `within`, as far as they are still listed; false when
    // the row has none of them (the row's own place then counts).
    bool handKeyboardWithin(std::size_t index, const std::vector<InnerPlace>& within);
    // A key sends the keyboard to the row at `index`: built, shown, handed as above and marked.
    void moveKeyboardByKey(std::size_t index, std::optional<ControlPlace> control);
    void keepInView(QWidget* focused);
    // Watches the keys of the control with the keyboard, before it takes them, when this is the
    // innermost list it is in.
    void followKeyboard(QWidget* focused);
    // The lists `focused` is in, from the innermost out, each with its row holding it.
    static std::vector<Level> levelsAround(const QWidget* focused);
    // This list's place among `levels`; their count when it is none of them.
    std::size_t levelOf(const std::vector<Level>& levels) const;
    // The lists in the row at `index` that are in no other list inside it, in the order they were
    // made (the same in every row of a list).
    std::vector<RowList*> listsInRow(std::size_t index) const;
    // Moves the keyboard from `from`, in the lists of `levels`, to the row at `target` of the
    // list at `at` among them; where `from` is in a list in a row of that one, on into the same
    // list in the row reached, at its `entry` row, and so on down: to the control at the place
    // `from` has in its row.
    static void moveAcross(const std::vector<Level>& levels, std::size_t at, std::size_t target,
                           Entry entry, QWidget* from);
    // An arrow key on `from`, which this list or one around it walks, from row to row.
    bool walk(QWidget* from, int key);
    // The row an arrow key goes to from the row at `index`, passing over headings.
    std::optional<std::size_t> arrowTarget(std::size_t index, int key);
    bool travel(QWidget* from, Travel where);
    std::size_t pageTarget(std::size_t index, bool down) const;
    // The row nearest `target` that can take the keyboard, towards the end of the list first when
    // `towardEnd`, never `origin` (the row the keyboard is on, if any) or past it.
    std::optional<std::size_t> takerNear(std::size_t target, bool towardEnd,
                                         std::optional<std::size_t> origin);
    int viewHeight() const;
    // Where a key pressed on `focused` sends the keyboard in the list, as in any list of the
    // desktop; nowhere for a key the control uses itself.
    static Travel travelBy(const QKeyEvent& key, const QWidget* focused);
    // Text typed on `focused`, in a row, that no control took: the keyboard goes to the next row
    // whose name starts with what was typed, as in any list. False when no row's does.
    bool searchByName(QWidget* focused, const QString& text);
    // What a search by `start` finds from the row at `from`: another row whose name so starts
    // (the next after `from` for `fromNext`, else from `from` on), or that only `from`'s does.
    struct NameFound {
        std::optional<std::size_t> row;
        bool onlyFrom = false;
    };
    NameFound findByName(std::size_t from, const QString& start, bool fromNext);

    int columns_ = 1;
    int lineSpacing_ = 0;
    int columnSpacing_ = 0;
    bool rowsAreItems_ = false;
    bool arrowsWalk_ = true;
    bool keyboardToRowStart_ = false;
    QString singular_;
    QString plural_;
    QPointer<QWidget> fallbackFocus_;

    // Those not made yet are made as they are needed (see Rows::key).
    mutable ShownKeys keys_;
    // Each key's index, made when first asked for after a refresh.
    mutable std::optional<std::unordered_map<QString, std::size_t>> indexByKey_;
    // Where some rows are headings: each row's place among the items, and how many there are.
    std::vector<std::size_t> placeOfRow_;
    std::size_t itemCount_ = 0;
    Rows rows_;
    std::map<std::size_t, Built> built_;
    // The index of each row built, by its item: a row's place without a walk of the rows.
    std::unordered_map<const QWidget*, std::size_t> indexOfItem_;
    // The row a refresh hands the keyboard to, while it builds it and lays out the list.
    std::optional<std::size_t> keyboardBound_;
    // Each line's height (measured where built, else estimated), whether it was measured, and
    // its top below the first line's.
    LineHeights heights_;
    int estimatedWidth_ = -1;
    int lastMeasuredHeight_ = 40;
    // The height the layouts around the list were last told of.
    std::int64_t settledHeight_ = -1;
    bool laying_ = false;
    bool retired_ = false;          // a row it was in went: it builds and places nothing more
    bool relayoutPending_ = false;  // asked again while laying out
    bool relayoutQueued_ = false;   // asked for the next turn of the event loop
    bool aheadQueued_ = false;      // a turn of building near the view asked for
    bool aheadTurn_ = false;        // in that turn
    // What the next relayout must see to: every row ordered again after a refresh, else the rows
    // built since the last one; rows to measure (all of them after a row asked for another
    // height).
    bool reorderAll_ = false;
    std::vector<std::size_t> newcomers_;
    std::vector<std::size_t> unmeasured_;
    bool measureAll_ = false;
    std::optional<std::size_t> revealing_;  // the row reveal() builds, kept until it is in view
    QMetaObject::Connection focusWatch_;
    QPointer<QWidget> keyboardWatched_;
    QString typed_;  // what was typed for a row's name, a key after another
    QElapsedTimer sinceTyped_;
    QPointer<QScrollArea> watchedArea_;
    // The area's viewport, whose resizes move the rows; held apart from the area because its
    // events come while the area is being destroyed, when the area is no longer a QScrollArea.
    QPointer<QWidget> watchedViewport_;
};

}  // namespace velto
