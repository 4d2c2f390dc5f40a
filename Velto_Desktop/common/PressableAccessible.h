#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace velto {

// The accessible face of a button heard in a role of its own (a list item, a disclosure): its
// one action besides taking the keyboard presses it, as a button's does, while it is enabled.
class PressableAccessible : public QAccessibleWidget {
  public:
    PressableAccessible(QAbstractButton* button, QAccessible::Role role);

    QStringList actionNames() const override;
    void doAction(const QString& action) override;

  protected:
    QAbstractButton* button() const { return button_; }

  private:
    QAbstractButton* button_;
};

}  // namespace velto
