#include "Velto_Desktop/editors/DateField.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "Velto_Desktop/editors/model/CalendarBridges.h"

namespace velto {

namespace {

QDate qtDate(const LocalDate& day) {
    return QDate(static_cast<int>(day.year), static_cast<int>(day.month),
                 static_cast<int>(day.day));
}

}  // namespace

DateField::DateField(QWidget* parent) : QWidget(parent), editor_(new QDateEdit(this)) {
    editor_->setCalendarPopup(true);
    editor_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    editor_->setMinimumDate(QDate(100, 1, 1));
    editor_->setMaximumDate(QDate(9999, 12, 31));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    layout->addStretch(1);
    connect(editor_, &QDateEdit::dateChanged, this, &DateField::userChangedDate);
}

void DateField::setInstant(Instant instant) {
    instant_ = instant;
    const QSignalBlocker quiet(editor_);
    editor_->setDate(qtDate(localDate(instant)));
}

void DateField::userChangedDate() {
    const QDate picked = editor_->date();
    // The time of day the bound instant had, carried over to the picked day.
    const double timeOfDay =
        instant_.secondsSinceReferenceDate - date(localDate(instant_)).secondsSinceReferenceDate;
    const Instant start = date({picked.year(), picked.month(), picked.day()});
    instant_ = Instant{start.secondsSinceReferenceDate + timeOfDay};
    emit edited(instant_);
}

}  // namespace velto
