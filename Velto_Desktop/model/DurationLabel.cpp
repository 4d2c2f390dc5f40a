#include "Velto_Desktop/model/DurationLabel.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velto {

QString formatDuration(double seconds) {
    // 2^63: the first value a signed 64-bit count of seconds can no longer hold.
    constexpr double kFirstTooLong = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds >= kFirstTooLong) {
        return QStringLiteral("Unknown time");
    }
    const auto wholeSeconds = static_cast<long long>(std::trunc(std::max(seconds, 0.0)));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", wholeSeconds / 60, wholeSeconds % 60);
    return QString::fromLatin1(text);
}

}  // namespace velto
