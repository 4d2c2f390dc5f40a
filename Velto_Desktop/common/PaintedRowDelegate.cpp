#include "Velto_Desktop/common/PaintedRowDelegate.h"

#include <QApplication>
#include <QStyle>

namespace velto {

PaintedRowDelegate::RowInks PaintedRowDelegate::paintRowBackground(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    return RowInks{.selected = selected,
                   .ink = ink,
                   .muted = selected ? ink : option.palette.color(QPalette::PlaceholderText)};
}

}  // namespace velto
