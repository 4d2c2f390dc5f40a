#pragma once

#include <QFrame>

class QScrollArea;

namespace velto {

// The scroll area a long list scrolls in, holding `page` (a history's entries, a transcript
// under its lecture's header): the rows on the list's own background; the scroll bar always
// shown, so that the rows' width, and with it their measured heights, stay as they are when the
// list grows past the view; steps of 24 pixels; Tab from control to control inside it.
QScrollArea* listScrollArea(QWidget* page, QFrame::Shape frame);

}  // namespace velto
