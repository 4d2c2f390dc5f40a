#pragma once

#include <QAccessible>

class QWidget;

namespace velto {

// Makes every widget of the class `className`, as its meta-object names it ("velto::GrantCard"),
// heard with `role` and Qt's face of a plain widget otherwise: for a frame or a scroll area
// that Qt would present as a filler or a window (a card the keyboard lands on, a list whose
// rows are built as it scrolls). Main thread; safe to call more than once.
void setAccessibleRole(const char* className, QAccessible::Role role);

}  // namespace velto
