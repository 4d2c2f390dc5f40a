/*
 * Has the style draw a row without its text, rings the keyboard's row, and returns the colours for
 * the texts a subclass paints on top.
 */
#include "Velto_Desktop/common/PaintedRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace velto {

PaintedRowDelegate::RowInks PaintedRowDelegate::paintRowBackground(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Cleared only after initStyleOption, which fills in the text from the index; otherwise the
    // style would draw it beneath the subclass's own.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if ((option.state & QStyle::State_HasFocus) &&
        (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, 1.5));
        painter->setBrush(Qt::NoBrush);
        // The 1.5-wide pen is centred on this path, so the stroke lies between 1.75 and 3.25
        // inside the row's edge.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
        painter->restore();
    }
    return RowInks{.selected = selected,
                   .ink = ink,
                   .muted = selected ? ink : option.palette.color(QPalette::PlaceholderText)};
}

}  // namespace velto
