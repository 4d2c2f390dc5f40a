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

    // A button that shows only its symbol leaves out the arrow a menu's button draws; it keeps
    // the arrow's room, so it is as wide either way.
    void setMenuArrowShown(bool shown);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool menuArrowShown_ = true;
};

// The same in the look of a push button with a border.
class MenuPushButton : public QPushButton {
    Q_OBJECT

  public:
    explicit MenuPushButton(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velto
