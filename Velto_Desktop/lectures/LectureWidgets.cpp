/*
 * Builds labels and an empty-state panel on top of the shared caption, icon and palette helpers.
 * The warning and headline labels start as an unmuted lectureCaption, then replace its palette or
 * font. The empty state stacks a symbol, a headline and an optional caption in one column. No
 * state is kept between calls.
 */
#include "Velto_Desktop/lectures/LectureWidgets.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

QLabel* lectureCaption(const QString& text, qreal scale, bool muted) {
    return captionLabel(text, scale, muted);
}

QLabel* lectureWarningCaption(const QString& text, qreal scale) {
    QLabel* label = lectureCaption(text, scale, false);
    // Both roles: on a scroll area's page the labels take its base background, and with it the
    // text role for their foreground.
    QPalette orange = label->palette();
    orange.setColor(QPalette::WindowText, warningOrange());
    orange.setColor(QPalette::Text, warningOrange());
    label->setPalette(orange);
    label->setWordWrap(true);
    return label;
}

QLabel* lectureHeadline(const QString& text, qreal scale) {
    QLabel* label = lectureCaption(text, scale, false);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* lectureSymbol(std::string_view name, int side) {
    // Drawn at twice the size for sharp high-density screens: side 40 gives 80 x 80 pixels, while
    // the ratio of 2 lets the painter keep working in 40 x 40 units.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolIcons::paint(painter, name, QRectF(0, 0, side, side), WorkspacePalette::muted());
    // Painting must end before the label takes its copy of the pixmap.
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(side, side);
    return label;
}

QWidget* lectureEmptyState(std::string_view symbol, const QString& title,
                           const QString& description) {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(lectureSymbol(symbol, 40), 0, Qt::AlignHCenter);
    QLabel* heading = lectureHeadline(title, 1.25);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    if (!description.isEmpty()) {
        QLabel* text = lectureCaption(description, 1.0);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
    }
    // Spare height splits 1:2, so 300 spare pixels put 100 above the content and 200 below.
    column->addStretch(2);
    return panel;
}

}  // namespace velto
