#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace velto {

// A delegate of a list whose rows paint their own texts, as plain text, over what the style
// draws of an item (its background, selection and focus).
class PaintedRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The colours of a row's texts: the text colour for what the row names and the placeholder
    // colour for what it says of it, both the highlighted text colour on a selected row.
    struct RowInks {
        bool selected = false;
        QColor ink;
        QColor muted;
    };

    // Draws the item at `index` as the style draws it, its own text left out, and returns the
    // colours of the texts painted over it. The row the keyboard is on, while the keyboard
    // travels in the window, has a ring in its text colour just inside its edge: the style's
    // faint frame does not show on a filled selection.
    RowInks paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const;
};

}  // namespace velto
