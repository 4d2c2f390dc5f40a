#pragma once

#include <QWidget>

#include "Velto_Desktop/common/DatePicker.h"
#include "platform/Instant.h"

namespace velto {

// A date picker bound to an instant that it writes only when the student edits the date. Qt's
// pickers clamp values to their range and report programmatic changes like edits; this one
// shows whatever it is given and reports nothing until the student changes the day, so a
// stored value the student never touched is saved as it was. Shows the date only, or the date
// with hour and minute; an edit keeps what the picker does not show (the time of day, or the
// seconds). A date-only field takes every calendar day, also one whose midnight the clocks skip;
// a date and time the system's clocks skip is refused. Days from 0100-01-01 on can be picked. A
// date typed that the picker cannot take is refused with a sentence beside it.
class DateField : public QWidget {
    Q_OBJECT

  public:
    enum class Precision { day, minute };

    explicit DateField(QWidget* parent = nullptr) : DateField(Precision::day, parent) {}
    explicit DateField(Precision precision, QWidget* parent = nullptr);

    void setInstant(Instant instant);
    Instant instant() const { return instant_; }
    // The name assistive technology reads for the picker, which a label beside this field does
    // not reach: the picker inside is the control it lands on.
    void setFieldName(const QString& name);
    DatePicker* editor() const { return editor_; }
    // The sentence shown beside the picker when a typed date is refused, taken out of this field
    // for an editor that has more room for it elsewhere and places it in its own layout.
    DateRefusalLabel* takeRefusalLabel();

  signals:
    void edited(velto::Instant instant);

  private:
    void userChangedDate();

    Precision precision_;
    DatePicker* editor_;
    DateRefusalLabel* refusal_;
    Instant instant_;
};

}  // namespace velto
