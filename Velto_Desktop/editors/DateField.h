#pragma once

#include <QDateTimeEdit>
#include <QWidget>
#include <functional>

#include "platform/Instant.h"

class QLineEdit;

namespace velto {

// The picker inside a DateField. What assistive technology reads of it is its date as text (a
// spin box's number would be 0), and, as its description, the part that the arrow keys change
// ("Month 09"), said again whenever the student moves to another part (Tab, Shift+Tab, the
// arrow keys, a click) or changes it: Qt's own picker does both without a word.
class DatePicker : public QDateTimeEdit {
    Q_OBJECT

  public:
    explicit DatePicker(QWidget* parent = nullptr);

    // The part the arrow keys change, in words, with what it shows: "Year 2026".
    QString currentPartText() const;
    QLineEdit* textEditor() const { return lineEdit(); }

  protected:
    bool event(QEvent* event) override;

  private:
    // Tells assistive technology when the part the student is on, or what it shows, changed.
    void followPart();

    QString toldPart_;
};

// A date picker bound to an instant that it writes only when the student edits the date. Qt's
// pickers clamp values to their range and report programmatic changes like edits; this one
// shows whatever it is given and reports nothing until the student changes the day, so a
// stored value the student never touched is saved as it was. Shows the date only, or the date
// with hour and minute; an edit keeps what the picker does not show (the time of day, or the
// seconds). Days from 0100-01-01 on can be picked.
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

  signals:
    void edited(velto::Instant instant);

  private:
    void userChangedDate();

    Precision precision_;
    DatePicker* editor_;
    Instant instant_;
};

}  // namespace velto
