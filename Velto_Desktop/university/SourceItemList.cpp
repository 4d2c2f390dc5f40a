/*
 * Shows university items as a single-selection list of painted rows and reports a selection
 * outward only when it was not set from code. SourceItemRows keeps its own copy of the items and
 * serves them by role; SourceItemDelegate reads title and detail back through those roles and
 * draws them. Both setters of SourceItemList raise applyingSelection_ around their changes, and
 * the selectionChanged handler stays silent while it is up. An id can only be selected once its
 * row exists, so new items go in before setSelectedID().
 */
#include "Velto_Desktop/university/SourceItemList.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "Velto_Desktop/common/PaintedRowDelegate.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"

namespace velto {

namespace {

// Roles of this list's own start above Qt::UserRole, clear of the ones Qt defines.
constexpr int kDetailRole = Qt::UserRole + 1;
constexpr int kIDRole = Qt::UserRole + 2;
constexpr int kSidePadding = 10;
constexpr int kLineGap = 2;
constexpr int kTitlePixels = 13;
constexpr int kDetailPixels = 11;

// A row: the title over the detail, centred in the row's height, each cut to one line. Painted
// as plain text, so a title "<b>x</b>" reads exactly so.
class SourceItemDelegate : public PaintedRowDelegate {
  public:
    using PaintedRowDelegate::PaintedRowDelegate;

    // The height is the same with or without a detail; setUniformItemSizes(true) relies on that.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), UniversitySourceBrowser::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const RowInks inks = paintRowBackground(painter, option, index);
        painter->save();
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(kDetailRole).toString();
        const QFont titleFont = pixelFont(kTitlePixels);
        const QFont detailFont = pixelFont(kDetailPixels);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics detailMetrics(detailFont);
        const int width = option.rect.width() - 2 * kSidePadding;
        // An empty detail takes neither its line nor the gap, so a lone title is centred by
        // itself. With line heights of 16 and 14 the block is 16 + 2 + 14 = 32, and a row 44 high
        // would leave 6 above it.
        const int textHeight =
            titleMetrics.height() + (detail.isEmpty() ? 0 : kLineGap + detailMetrics.height());
        const qreal x = option.rect.left() + kSidePadding;
        qreal y = option.rect.top() + (option.rect.height() - textHeight) / 2.0;

        painter->setFont(titleFont);
        painter->setPen(inks.ink);
        // drawText() at a point places the baseline there, so the ascent is added to the top of
        // the line.
        painter->drawText(QPointF(x, y + titleMetrics.ascent()),
                          titleMetrics.elidedText(title, Qt::ElideRight, width));
        if (!detail.isEmpty()) {
            y += titleMetrics.height() + kLineGap;
            painter->setFont(detailFont);
            painter->setPen(inks.muted);
            painter->drawText(QPointF(x, y + detailMetrics.ascent()),
                              detailMetrics.elidedText(detail, Qt::ElideRight, width));
        }
        painter->restore();
    }
};

}  // namespace

// The list's rows: the items shown, in order. A page appended to the rows already shown is
// inserted, so the scroll position and the selection stay; anything else replaces them.
class SourceItemRows : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: only the invisible root has rows, so a valid parent reports none.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(items_.size())) return {};
        const UniversityItem& item = items_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return qt(item.title);
            case kDetailRole:
            case Qt::AccessibleDescriptionRole:
                return qt(item.detail);
            // The tooltip carries the uncut title and detail, since the painted lines may be
            // elided.
            case Qt::ToolTipRole:
                return escapedToolTip(item.detail.empty()
                                          ? qt(item.title)
                                          : qt(item.title) + QLatin1Char('\n') + qt(item.detail));
            case kIDRole:
                return qt(item.id);
            default:
                return {};
        }
    }

    // Going from [a, b] to [a, b, c] inserts row 2; going to [a, c] or to fewer items resets the
    // model. An empty list counts as a prefix, so the first items are inserted too.
    void setItems(const std::vector<UniversityItem>& items) {
        if (items == items_) return;
        // The size test comes first because std::equal reads as many elements from items as items_
        // holds.
        const bool appended =
            items.size() > items_.size() && std::equal(items_.begin(), items_.end(), items.begin());
        if (appended) {
            // Both ends are inclusive: growing from 20 items to 30 announces rows 20 to 29.
            beginInsertRows({}, int(items_.size()), int(items.size()) - 1);
            items_.insert(items_.end(), items.begin() + std::ptrdiff_t(items_.size()), items.end());
            endInsertRows();
            return;
        }
        // A reset drops the view's selection and current row, so the caller has to set the
        // selection again.
        beginResetModel();
        items_ = items;
        endResetModel();
    }

    const std::vector<UniversityItem>& items() const { return items_; }

    // The first match wins, and -1 means that no row has the id.
    int rowOf(const std::string& id) const {
        for (std::size_t row = 0; row < items_.size(); ++row)
            if (items_[row].id.str() == id) return int(row);
        return -1;
    }

  private:
    std::vector<UniversityItem> items_;
};

SourceItemList::SourceItemList(QWidget* parent)
    : QListView(parent), rows_(new SourceItemRows(this)) {
    setModel(rows_);
    setItemDelegate(new SourceItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only selections that no setter is applying get past the flag. An emptied selection is
    // reported as nullopt, otherwise the row's id is read back through kIDRole.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (applyingSelection_) return;
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        if (selected.isEmpty()) {
            emit chosen(std::nullopt);
        } else {
            emit chosen(selected.front().data(kIDRole).toString().toStdString());
        }
    });
    placeRows();
}

void SourceItemList::setItems(const std::vector<UniversityItem>& items) {
    applyingSelection_ = true;
    rows_->setItems(items);
    applyingSelection_ = false;
}

// An id without a row is treated like no id: the selection is cleared.
void SourceItemList::setSelectedID(const std::optional<std::string>& id) {
    const int row = id ? rows_->rowOf(*id) : -1;
    const QModelIndex wanted = row >= 0 ? rows_->index(row) : QModelIndex();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // Returning when the selection is already right also avoids scrolling the list back to it
    // after the student has scrolled away.
    if (wanted.isValid() ? selected == QModelIndexList{wanted} : selected.isEmpty()) return;
    applyingSelection_ = true;
    if (wanted.isValid()) {
        // The current row moves along with the selection, so arrow keys continue from it.
        selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
        scrollTo(wanted);
    } else {
        selectionModel()->clearSelection();
    }
    applyingSelection_ = false;
}

std::size_t SourceItemList::itemCount() const {
    return rows_->items().size();
}

std::string SourceItemList::idAt(int row) const {
    if (row < 0 || row >= int(rows_->items().size())) return {};
    return rows_->items()[std::size_t(row)].id.str();
}

// With a padding of 8 and a frame of 1, each margin is 8 / 2 - 1 = 3. A frame wider than half the
// padding gives 0, never a negative margin.
void SourceItemList::placeRows() {
    // The frame takes its part of the padding; the rest is space above the first row and
    // below the last, so the height rule holds whatever the style's frame width.
    const int margin = std::max(0, UniversitySourceBrowser::kListPadding / 2 - frameWidth());
    setViewportMargins(0, margin, 0, margin);
}

// Another style can bring another frame width, which the margins are computed from.
void SourceItemList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::StyleChange) placeRows();
}

}  // namespace velto
