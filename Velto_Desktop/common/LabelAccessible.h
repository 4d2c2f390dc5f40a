#pragma once

#include <QAccessibleWidget>

class QLabel;

namespace velto {

// What assistive technology reads of a label that plays a part of its own (a heading, a
// notification): that part as its role, and its text as its name unless it was given one.
class LabelAccessible : public QAccessibleWidget {
  public:
    LabelAccessible(QLabel* label, QAccessible::Role role);

    QString text(QAccessible::Text kind) const override;

  private:
    QLabel* label_;
};

}  // namespace velto
