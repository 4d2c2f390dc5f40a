#pragma once

#include <QWidget>
#include <functional>

#include "platform/Instant.h"

class QDateEdit;

namespace velto {

// A date picker bound to an instant that it writes only when the student edits the date. Qt's
// pickers clamp values to their range and report programmatic changes like edits; this one
// shows whatever it is given and reports nothing until the student changes the day, so a
// stored value the student never touched is saved as it was. Shows the date only; an edit
// keeps the bound instant's time of day. Days from 0100-01-01 on can be picked.
class DateField : public QWidget {
    Q_OBJECT

  public:
    explicit DateField(QWidget* parent = nullptr);

    void setInstant(Instant instant);
    Instant instant() const { return instant_; }
    QDateEdit* editor() const { return editor_; }

  signals:
    void edited(velto::Instant instant);

  private:
    void userChangedDate();

    QDateEdit* editor_;
    Instant instant_;
};

}  // namespace velto
