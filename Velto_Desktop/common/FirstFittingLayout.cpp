/*
 * Chooses an arrangement by width, then measures and places with one routine. arrangementFor()
 * tries the arrangements in order against neededWidth(); setGeometry() remembers the choice and
 * lets arrange() place the items, while the size and height queries run the same arrange() without
 * placing, so measured and placed heights agree. The constructor makes sure there is at least one
 * arrangement, which front(), back() and the fallback index rely on.
 */
#include "Velto_Desktop/common/FirstFittingLayout.h"

#include <QWidget>
#include <algorithm>

namespace velto {

namespace {

// std::clamp needs its lower bound not to exceed the upper one, so the minimum wins over a smaller
// maximum: hint 80, minimum 100, maximum 90 gives 100.
int preferredWidth(const QLayoutItem& item) {
    return std::clamp(item.sizeHint().width(), item.minimumSize().width(),
                      std::max(item.minimumSize().width(), item.maximumSize().width()));
}

bool growsWide(const QLayoutItem& item) {
    return (item.expandingDirections() & Qt::Horizontal) != 0;
}

int heightAt(const QLayoutItem& item, int width) {
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

}  // namespace

FirstFittingLayout::FirstFittingLayout(QWidget* parent)
    : FirstFittingLayout({sideBySide(12), stacked(6)}, parent) {}

FirstFittingLayout::FirstFittingLayout(std::vector<Arrangement> arrangements, QWidget* parent)
    : QLayout(parent), arrangements_(std::move(arrangements)) {
    if (arrangements_.empty()) arrangements_.push_back(stacked(6));
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items until takeAt() hands them out; null from the emptied list ends the
// loop.
FirstFittingLayout::~FirstFittingLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FirstFittingLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FirstFittingLayout::count() const {
    return static_cast<int>(items_.size());
}

// Qt walks a layout by counting up until it gets null, so an index past the end is an ordinary
// question here.
QLayoutItem* FirstFittingLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FirstFittingLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QLayoutItem*> FirstFittingLayout::visibleItems() const {
    std::vector<QLayoutItem*> visible;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) visible.push_back(item);
    }
    return visible;
}

// Two visible items that prefer 100 and 60, 12 apart, need 172 side by side; stacked, with
// minimums 40 and 50, they need 50. Margins come on top, so the result compares with the layout's
// full width.
int FirstFittingLayout::neededWidth(const Arrangement& arrangement) const {
    const std::vector<QLayoutItem*> items = visibleItems();
    int width = 0;
    for (const QLayoutItem* item : items) {
        width = arrangement.orientation == Qt::Horizontal
                    ? width + preferredWidth(*item)
                    : std::max(width, item->minimumSize().width());
    }
    if (arrangement.orientation == Qt::Horizontal && items.size() > 1) {
        width += arrangement.spacing * static_cast<int>(items.size() - 1);
    }
    const QMargins margins = contentsMargins();
    return width + margins.left() + margins.right();
}

int FirstFittingLayout::arrangementFor(int width) const {
    for (std::size_t index = 0; index < arrangements_.size(); ++index) {
        if (neededWidth(arrangements_[index]) <= width) return static_cast<int>(index);
    }
    return static_cast<int>(arrangements_.size()) - 1;
}

int FirstFittingLayout::arrange(const Arrangement& arrangement, const QRect& area,
                                bool place) const {
    const std::vector<QLayoutItem*> items = visibleItems();
    if (items.empty()) return 0;

    if (arrangement.orientation == Qt::Vertical) {
        int y = area.top();
        for (QLayoutItem* item : items) {
            // A growing item asks for its maximum, which the clamp cuts to the area; the others
            // keep their preferred width unless the area is narrower.
            const int width =
                std::clamp(growsWide(*item) ? item->maximumSize().width() : preferredWidth(*item),
                           0, area.width());
            const int height = heightAt(*item, width);
            if (place) item->setGeometry(QRect(area.left(), y, width, height));
            y += height + arrangement.spacing;
        }
        // The loop adds a gap after the last item too, taken off here: heights 20 and 30 with
        // spacing 6 give 56, not 62.
        return y - arrangement.spacing - area.top();
    }

    std::vector<int> widths;
    // Negative when a row is used although it does not fit; then nothing grows and the items keep
    // their preferred widths, past the area's end.
    int spare = area.width() - arrangement.spacing * static_cast<int>(items.size() - 1);
    for (const QLayoutItem* item : items) {
        widths.push_back(preferredWidth(*item));
        spare -= widths.back();
    }
    for (std::size_t index = 0; index < items.size() && spare > 0; ++index) {
        if (!growsWide(*items[index])) continue;
        // Earlier items grow first: with 50 spare and room to grow by 30 and 40, the first takes
        // 30 and the second the remaining 20.
        const int growth = std::min(spare, items[index]->maximumSize().width() - widths[index]);
        widths[index] += std::max(growth, 0);
        spare -= std::max(growth, 0);
    }
    int rowHeight = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        rowHeight = std::max(rowHeight, heightAt(*items[index], widths[index]));
    }
    if (place) {
        int x = area.left();
        for (std::size_t index = 0; index < items.size(); ++index) {
            // The spare width sits before the last item.
            if (index + 1 == items.size() && index > 0) x += std::max(spare, 0);
            const int height = std::min(heightAt(*items[index], widths[index]), rowHeight);
            // Centres the item in the row: a height of 20 in a row of 30 starts 5 down.
            items[index]->setGeometry(
                QRect(x, area.top() + (rowHeight - height) / 2, widths[index], height));
            x += widths[index] + arrangement.spacing;
        }
    }
    return rowHeight;
}

// Asks for the first arrangement, the preferred one, with the height it takes at exactly the width
// it needs.
QSize FirstFittingLayout::sizeHint() const {
    const Arrangement& first = arrangements_.front();
    const int width = neededWidth(first);
    const QMargins margins = contentsMargins();
    const QRect area(0, 0, width - margins.left() - margins.right(), 0);
    return {width, arrange(first, area, false) + margins.top() + margins.bottom()};
}

// The last arrangement sets how narrow the layout may get. The height comes from heightForWidth(),
// since an earlier arrangement may fit that width too and would then be the one used.
QSize FirstFittingLayout::minimumSize() const {
    const Arrangement& last = arrangements_.back();
    const int width = neededWidth(last);
    return {width, heightForWidth(width)};
}

Qt::Orientations FirstFittingLayout::expandingDirections() const {
    Qt::Orientations directions;
    for (const QLayoutItem* item : items_) directions |= item->expandingDirections();
    return directions;
}

int FirstFittingLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const QRect area(0, 0, width - margins.left() - margins.right(), 0);
    return arrange(arrangements_[static_cast<std::size_t>(arrangementFor(width))], area, false) +
           margins.top() + margins.bottom();
}

void FirstFittingLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that contentsRect() reads below, so this call comes
    // first.
    QLayout::setGeometry(rect);
    current_ = arrangementFor(rect.width());
    arrange(arrangements_[static_cast<std::size_t>(current_)], contentsRect(), true);
}

}  // namespace velto
