#include "Velto_Desktop/editors/ExactTimeField.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "platform/Calendar.h"

namespace velto {

namespace {

// Whether the zone's clocks never read that minute: the reading stands for no instant, and the
// instant the calendar gives for it reads otherwise.
bool zoneSkips(const std::string& zone, QDate date, QTime time) {
    const WallClockTime reading{date.year(), date.month(),  date.day(),
                                time.hour(), time.minute(), 0};
    const std::optional<Instant> instant = instantOfWallClockTime(reading, zone);
    if (!instant) return false;
    const std::optional<WallClockTime> read = wallClockTimeOf(*instant, zone);
    return read && (read->year != reading.year || read->month != reading.month ||
                    read->day != reading.day || read->hour != reading.hour ||
                    read->minute != reading.minute);
}

}  // namespace

ExactTimeField::ExactTimeField(QWidget* parent)
    : QWidget(parent), editor_(new DatePicker(QStringLiteral("yyyy-MM-dd HH:mm"), this)) {
    // The picker reads the named zone's clocks in UTC, which skips nothing; the readings the
    // zone skips (the hour the clocks go forward) are refused as the zone's own.
    editor_->setTimeSpec(Qt::UTC);
    editor_->setClocksSkip([this](QDate date, QTime time) { return zoneSkips(zone_, date, time); });
    editor_->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC));
    editor_->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    layout->addWidget(new DateRefusalLabel(editor_));
    layout->addStretch(1);
    connect(editor_, &QDateTimeEdit::dateTimeChanged, this, &ExactTimeField::userChangedReading);
    // Once the student is done, the field shows the reading of the instant it holds.
    connect(editor_, &QDateTimeEdit::editingFinished, this, &ExactTimeField::display);
}

void ExactTimeField::setInstant(Instant instant) {
    instant_ = instant;
    display();
}

void ExactTimeField::setZone(const std::string& zone) {
    zone_ = zone;
    display();
}

void ExactTimeField::setFieldName(const QString& name) {
    setAccessibleName(name);
    editor_->setAccessibleName(name);
}

void ExactTimeField::display() {
    const std::optional<WallClockTime> reading = wallClockTimeOf(instant_, zone_);
    if (!reading) return;
    const QSignalBlocker quiet(editor_);
    editor_->showDateTime(QDateTime(
        QDate(static_cast<int>(reading->year), static_cast<int>(reading->month),
              static_cast<int>(reading->day)),
        QTime(static_cast<int>(reading->hour), static_cast<int>(reading->minute)), Qt::UTC));
}

void ExactTimeField::userChangedReading() {
    const QDateTime picked = editor_->dateTime();
    const std::optional<WallClockTime> before = wallClockTimeOf(instant_, zone_);
    const WallClockTime reading{picked.date().year(),   picked.date().month(),
                                picked.date().day(),    picked.time().hour(),
                                picked.time().minute(), before ? before->second : 0};
    const std::optional<Instant> instant = instantOfWallClockTime(reading, zone_);
    if (!instant) return;
    instant_ = *instant;
    emit edited(instant_);
}

}  // namespace velto
