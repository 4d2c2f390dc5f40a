#include "Velto_Desktop/editors/DateField.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <cmath>

#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "platform/Calendar.h"

namespace velto {

namespace {

QDate qtDate(const LocalDate& day) {
    return QDate(static_cast<int>(day.year), static_cast<int>(day.month),
                 static_cast<int>(day.day));
}

// The instant at the time of day `instant` shows on the system's clocks, on `day`: the first
// moment after a gap where the clocks skip that time, and the start of the day where they skip
// it into the next.
Instant sameTimeOfDayOn(const LocalDate& day, Instant instant) {
    const Instant start = date(day);
    const std::optional<WallClockTime> reading = wallClockTimeOf(instant, {});
    if (!reading) return start;
    const std::optional<Instant> moved = instantOfWallClockTime(
        {day.year, day.month, day.day, reading->hour, reading->minute, reading->second}, {});
    return moved && localDate(*moved) == day ? *moved : start;
}

// The start of the instant's minute, as a local date and time (the epoch for an instant that
// is not a number).
QDateTime localMinute(Instant instant) {
    const double minute = std::floor(instant.unixSeconds() / 60) * 60;
    const bool placeable = std::isfinite(minute) && std::abs(minute) < 1e15;
    return QDateTime::fromSecsSinceEpoch(placeable ? static_cast<qint64>(minute) : 0);
}

}  // namespace

DateField::DateField(Precision precision, QWidget* parent)
    : QWidget(parent),
      precision_(precision),
      editor_(new DatePicker(precision_ == Precision::day ? QStringLiteral("yyyy-MM-dd")
                                                          : QStringLiteral("yyyy-MM-dd HH:mm"),
                             this)),
      refusal_(new DateRefusalLabel(editor_, this)) {
    // A day is a calendar day, whatever the clocks do on it: read in UTC, which skips none, the
    // picker takes a day whose midnight the system's clocks skip. The conversions to and from
    // the bound instant read the system's zone.
    if (precision_ == Precision::day) editor_->setTimeSpec(Qt::UTC);
    editor_->setMinimumDate(QDate(100, 1, 1));
    editor_->setMaximumDate(QDate(9999, 12, 31));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    layout->addWidget(refusal_);
    layout->addStretch(1);
    connect(editor_, &QDateTimeEdit::dateTimeChanged, this, &DateField::userChangedDate);
}

void DateField::setInstant(Instant instant) {
    instant_ = instant;
    const QSignalBlocker quiet(editor_);
    if (precision_ == Precision::day) {
        editor_->showDate(qtDate(localDate(instant)));
    } else {
        editor_->showDateTime(localMinute(instant));
    }
}

DateRefusalLabel* DateField::takeRefusalLabel() {
    layout()->removeWidget(refusal_);
    return refusal_;
}

void DateField::setFieldName(const QString& name) {
    setAccessibleName(name);
    editor_->setAccessibleName(name);
}

void DateField::userChangedDate() {
    if (precision_ == Precision::minute) {
        // The seconds the picker does not show, carried over to a minute picked by its part; a
        // time typed or pasted whole is that minute exactly.
        const double seconds =
            editor_->takingWholeEntry()
                ? 0
                : instant_.unixSeconds() -
                      static_cast<double>(localMinute(instant_).toSecsSinceEpoch());
        instant_ = Instant::fromUnixSeconds(
            static_cast<double>(editor_->dateTime().toSecsSinceEpoch()) + seconds);
        emit edited(instant_);
        return;
    }
    const QDate picked = editor_->date();
    // The time of day the bound instant had, carried over to the picked day, which it stays on
    // however long that day is.
    instant_ = sameTimeOfDayOn({picked.year(), picked.month(), picked.day()}, instant_);
    emit edited(instant_);
}

}  // namespace velto
