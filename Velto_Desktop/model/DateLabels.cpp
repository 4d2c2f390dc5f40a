#include "Velto_Desktop/model/DateLabels.h"

namespace velto {

QString dateLabel(Instant instant, DateLabelStyle date, TimeLabelStyle time,
                  std::string_view zoneIdentifier, std::string_view localeIdentifier) {
    return QString::fromStdString(
        formatDateLabel(instant, date, time, zoneIdentifier, localeIdentifier));
}

}  // namespace velto
