/*
 * Builds a vertically scrolling area around a page and returns it without a parent, so the caller
 * has to place it in a widget or delete it.
 */
#include "Velto_Desktop/common/ListScrollArea.h"

#include <QScrollArea>
#include <QScrollBar>

#include "Velto_Desktop/common/ScrollFocus.h"

namespace velto {

QScrollArea* listScrollArea(QWidget* page, QFrame::Shape frame) {
    auto* area = new QScrollArea;
    passFocusToContent(*area);
    area->setFrameShape(frame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->verticalScrollBar()->setSingleStep(24);
    area->viewport()->setBackgroundRole(QPalette::Base);
    area->viewport()->setAutoFillBackground(true);
    // The area takes ownership of the page here.
    area->setWidget(page);
    return area;
}

}  // namespace velto
