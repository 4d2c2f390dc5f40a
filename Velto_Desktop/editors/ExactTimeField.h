#pragma once

#include <QWidget>
#include <string>

#include "Velto_Desktop/common/DatePicker.h"
#include "platform/Instant.h"

namespace velto {

// A date-and-time picker bound to an instant, shown as the clocks of a named zone read it
// (the system's zone while the name is unknown), so a deadline is picked in its own zone
// wherever the computer is. Qt's picker knows no zones: it edits a zone-free reading, which
// this field converts to and from the instant. It writes only on a user edit, so an instant
// nobody touched stays exactly as stored; an edit keeps the seconds the instant had within
// its minute. A reading the zone skips (the hour the clocks go forward) is refused, as a local
// time the system's clocks skip is in the other fields; the arrows pass over it. A reading the
// zone repeats stands for its first pass. Readings from 0100-01-01 on can be picked. A reading
// typed that the picker cannot take is refused with a sentence beside it.
class ExactTimeField : public QWidget {
    Q_OBJECT

  public:
    explicit ExactTimeField(QWidget* parent = nullptr);

    void setInstant(Instant instant);
    // Shows the same instant as the clocks of another zone read it.
    void setZone(const std::string& zone);
    Instant instant() const { return instant_; }
    DatePicker* editor() const { return editor_; }
    // The name assistive technology reads for the picker, which a label beside this field does
    // not reach: the picker inside is the control it lands on.
    void setFieldName(const QString& name);

  signals:
    void edited(velto::Instant instant);

  private:
    void display();
    void userChangedReading();

    DatePicker* editor_;
    Instant instant_;
    std::string zone_;
};

}  // namespace velto
