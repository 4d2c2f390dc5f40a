#pragma once

#include <QPushButton>
#include <QToolButton>

namespace velto {

// A button whose one job is to open its menu (set with `setMenu`): a click, Space or the
// default action of assistive technology opens it below the button (that action, run again,
// closes it). Screen readers, voice control and test tools see a button that has a popup,
// with the menu, named after the button, and its items as its children; the menu closes once
// one of its items is chosen, however it was chosen.
class MenuButton : public QToolButton {
    Q_OBJECT

  public:
    explicit MenuButton(QWidget* parent = nullptr);
};

// The same in the look of a push button with a border.
class MenuPushButton : public QPushButton {
    Q_OBJECT

  public:
    explicit MenuPushButton(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velto
