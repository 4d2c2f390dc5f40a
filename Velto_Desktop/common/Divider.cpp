/*
 * Fills a strip one pixel high between two insets: a width of 100 with insets 16 and 8 leaves 76
 * pixels from x = 16.
 */
#include "Velto_Desktop/common/Divider.h"

#include <QPainter>

#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

Divider::Divider(int leftInset, int rightInset, QWidget* parent)
    : QWidget(parent), leftInset_(leftInset), rightInset_(rightInset) {
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect().adjusted(leftInset_, 0, -rightInset_, 0),
                            WorkspacePalette::line());
}

}  // namespace velto
