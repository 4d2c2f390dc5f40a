#include "Velto_Desktop/common/VirtualRowList.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>

#include "Velto_Desktop/common/AccessibleRole.h"

namespace velto {

namespace {

// Rows built beyond the visible area, so a short scroll shows rows that are ready.
constexpr int kOverscan = 400;

}  // namespace

VirtualRowList::VirtualRowList(QWidget* parent) : QAbstractScrollArea(parent) {
    // What a screen reader hears when the keyboard lands on the list (so that the rows not
    // built yet can be scrolled to): a list, named by its user, not a filler.
    setAccessibleRole("velto::VirtualRowList", QAccessible::List);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(24);
    offsets_.assign(1, 0);
}

void VirtualRowList::setHeader(QWidget* header) {
    if (header_) header_->removeEventFilter(this);
    header_ = header;
    if (header_) {
        header_->setParent(viewport());
        header_->installEventFilter(this);
        header_->show();
    }
    relayout();
}

void VirtualRowList::setRows(std::size_t count, RowFactory make, HeightEstimate estimate) {
    for (auto& [index, widget] : built_) {
        widget->hide();
        widget->deleteLater();
    }
    built_.clear();
    count_ = count;
    make_ = std::move(make);
    estimate_ = std::move(estimate);
    estimatedWidth_ = -1;
    relayout();
}

void VirtualRowList::updateRows(std::size_t count, RowFactory make, HeightEstimate estimate,
                                const RowRemap& remap) {
    // The first row in view, and how far its top is from the top of the view. A list seen
    // from its very top stays there, so that a row added first (the newest entry, say) is seen
    // from its top rather than pushed up out of view.
    const std::int64_t rowsTop = headerHeight() + (count_ ? inset_ : 0);
    const int scroll = verticalScrollBar()->value();
    std::optional<std::size_t> anchor;
    std::int64_t anchorOffset = 0;
    for (const auto& [index, widget] : built_) {
        if (scroll <= verticalScrollBar()->minimum()) break;
        if (rowsTop + offsets_[index] + heights_[index] <= scroll) continue;
        anchor = index;
        anchorOffset = rowsTop + offsets_[index] - scroll;
        break;
    }

    std::map<std::size_t, QWidget*> kept;
    std::map<std::size_t, int> keptHeights;
    std::optional<std::size_t> newAnchor;
    for (auto& [index, widget] : built_) {
        const std::optional<std::size_t> moved = remap(index);
        if (moved && *moved < count && !kept.contains(*moved)) {
            kept.emplace(*moved, widget);
            keptHeights.emplace(*moved, heights_[index]);
            if (anchor == index) newAnchor = moved;
            continue;
        }
        widget->hide();
        widget->deleteLater();  // later: a button of the row may be running its handler
    }
    built_ = std::move(kept);
    count_ = count;
    make_ = std::move(make);
    estimate_ = std::move(estimate);
    estimateAll();
    for (const auto& [index, height] : keptHeights) {
        heights_[index] = height;
        measured_[index] = 1;
    }
    recomputeOffsets(0);
    updateScrollRange();
    if (newAnchor) {
        const std::int64_t top = headerHeight() + (count_ ? inset_ : 0) + offsets_[*newAnchor];
        QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(int(top - anchorOffset));
    }
    relayout();
}

void VirtualRowList::setRowLayout(int margins, int spacing, int inset) {
    margins_ = margins;
    spacing_ = spacing;
    inset_ = inset;
    estimatedWidth_ = -1;
    relayout();
}

int VirtualRowList::rowWidth() const {
    return std::max(1, viewport()->width() - 2 * margins_);
}

int VirtualRowList::headerHeight() const {
    if (!header_) return 0;
    const int width = viewport()->width();
    if (header_->hasHeightForWidth()) return header_->heightForWidth(width);
    return header_->sizeHint().height();
}

void VirtualRowList::estimateAll() {
    const int width = rowWidth();
    heights_.assign(count_, 0);
    measured_.assign(count_, 0);
    for (std::size_t i = 0; i < count_; ++i) heights_[i] = estimate_ ? estimate_(i, width) : 40;
    // Built rows keep their widgets but are measured again at the new width.
    estimatedWidth_ = width;
    recomputeOffsets(0);
}

void VirtualRowList::recomputeOffsets(std::size_t from) {
    offsets_.resize(count_ + 1);
    if (from == 0) offsets_[0] = 0;
    for (std::size_t i = from; i < count_; ++i)
        offsets_[i + 1] = offsets_[i] + heights_[i] + (i + 1 < count_ ? spacing_ : 0);
}

QWidget* VirtualRowList::build(std::size_t index) {
    auto found = built_.find(index);
    if (found != built_.end()) return found->second;
    QWidget* row = make_(index);
    row->setParent(viewport());
    row->show();
    built_.emplace(index, row);
    return row;
}

void VirtualRowList::relayout() {
    if (laying_) return;
    laying_ = true;
    if (estimatedWidth_ != rowWidth()) estimateAll();

    const int width = rowWidth();
    const int viewHeight = viewport()->height();
    const std::int64_t rowsTop = headerHeight() + (count_ ? inset_ : 0);

    // Measure what comes into view; a row measured above the view moves the view with it, so
    // what is on screen stays put.
    std::size_t first = 0;
    std::size_t last = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const std::int64_t scroll = verticalScrollBar()->value();
        const std::int64_t top = scroll - rowsTop - kOverscan;
        const std::int64_t bottom = scroll - rowsTop + viewHeight + kOverscan;
        first = std::size_t(std::upper_bound(offsets_.begin(), offsets_.begin() + count_,
                                             std::max<std::int64_t>(top, 0)) -
                            offsets_.begin());
        first = first > 0 ? first - 1 : 0;
        bool changed = false;
        std::int64_t shiftAbove = 0;
        std::size_t index = first;
        for (; index < count_ && offsets_[index] < bottom; ++index) {
            QWidget* row = build(index);
            const int height =
                row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
            measured_[index] = 1;
            if (height == heights_[index]) continue;
            if (offsets_[index] + heights_[index] <= scroll - rowsTop)
                shiftAbove += height - heights_[index];
            heights_[index] = height;
            changed = true;
        }
        last = index;
        if (!changed) break;
        recomputeOffsets(first);
        updateScrollRange();
        if (shiftAbove != 0) {
            QSignalBlocker quiet(verticalScrollBar());
            verticalScrollBar()->setValue(int(scroll + shiftAbove));
        }
    }
    updateScrollRange();

    const int scroll = verticalScrollBar()->value();
    if (header_) header_->setGeometry(0, -scroll, viewport()->width(), headerHeight());
    for (auto it = built_.begin(); it != built_.end();) {
        const std::size_t index = it->first;
        if (index < first || index >= last) {
            it->second->hide();
            it->second->deleteLater();
            it = built_.erase(it);
            continue;
        }
        it->second->setGeometry(margins_, int(rowsTop + offsets_[index] - scroll), width,
                                heights_[index]);
        ++it;
    }
    laying_ = false;
}

void VirtualRowList::updateScrollRange() {
    const std::int64_t rowsTop = headerHeight() + (count_ ? inset_ : 0);
    const std::int64_t total = rowsTop + offsets_[count_] + (count_ ? inset_ : 0);
    const int viewHeight = viewport()->height();
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setRange(0, int(std::max<std::int64_t>(0, total - viewHeight)));
}

void VirtualRowList::scrollToRow(std::size_t index) {
    if (index >= count_) return;
    // Twice: the first pass measures the rows around the target, which moves it.
    for (int pass = 0; pass < 2; ++pass) {
        const std::int64_t rowsTop = headerHeight() + inset_;
        updateScrollRange();
        verticalScrollBar()->setValue(int(rowsTop + offsets_[index]));
        relayout();
    }
}

QWidget* VirtualRowList::rowWidget(std::size_t index) const {
    auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second;
}

void VirtualRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void VirtualRowList::scrollContentsBy(int, int) {
    relayout();
}

bool VirtualRowList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::LayoutRequest) {
        // The header grew or shrank (a section opened): the rows move with it.
        relayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool VirtualRowList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace velto
