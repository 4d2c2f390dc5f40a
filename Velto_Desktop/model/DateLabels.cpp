/*
 * Turns an instant into text for display, one label through formatDateLabel and the other through
 * Qt's default locale.
 */
#include "Velto_Desktop/model/DateLabels.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace velto {

namespace {

QDateTime localDateTime(Instant instant) {
    // Rounds down to a whole millisecond, before 1970 too: -0.5 ms becomes -1, where the cast
    // alone would give 0.
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(instant.unixSeconds() * 1000)));
}

}  // namespace

QString dateLabel(Instant instant, DateLabelStyle date, TimeLabelStyle time,
                  std::string_view zoneIdentifier, std::string_view localeIdentifier) {
    return QString::fromStdString(
        formatDateLabel(instant, date, time, zoneIdentifier, localeIdentifier));
}

QString shortDateTimeLabel(Instant instant) {
    return QLocale().toString(localDateTime(instant), QLocale::ShortFormat);
}

}  // namespace velto
