#pragma once

#include <QAbstractButton>

#include "Velto_Desktop/common/ListPlace.h"

namespace velto {

// A button that is an item of a list of its own, painted by its subclass (a class tile, a
// recent material): assistive technology hears a list item named by the button's accessible
// name, whose first action presses it, as a click does. A plain button in a list would be heard
// as a button beside the list's items rather than as one of them. It is heard with its place in
// the list ("3 of 70") once the list has told it.
class ListItemButton : public QAbstractButton, public ListPlace {
    Q_OBJECT

  public:
    explicit ListItemButton(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace velto
