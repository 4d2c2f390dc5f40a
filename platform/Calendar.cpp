#include "platform/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/TimeZones.h"
#include "platform/UnicodeStrings.h"

namespace velto {

namespace {

// Beyond this the calendar's arithmetic is no longer exact; no date of a library gets near it.
constexpr std::int64_t kFarthestYear = 1'000'000;

icu::TimeZone* createZone(std::string_view identifier) {
    return icu::TimeZone::createTimeZone(unicodeFromUTF8(identifier));
}

// A Gregorian calendar in the named zone that never switches to Julian rules.
std::unique_ptr<icu::GregorianCalendar> prolepticCalendar(std::string_view zoneIdentifier,
                                                          UErrorCode& status) {
    auto calendar = std::make_unique<icu::GregorianCalendar>(createZone(zoneIdentifier),
                                                             icu::Locale::getDefault(), status);
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    return calendar;
}

// The same in the system's current zone.
std::unique_ptr<icu::GregorianCalendar> prolepticCalendar(UErrorCode& status) {
    return prolepticCalendar(currentTimeZoneIdentifier(), status);
}

// The named zone when the database knows it, else the system's current zone.
std::string knownZoneOrCurrent(std::string_view zoneIdentifier) {
    return isKnownTimeZone(zoneIdentifier) ? std::string(zoneIdentifier)
                                           : currentTimeZoneIdentifier();
}

}  // namespace

std::optional<Instant> addingCalendarDays(Instant instant, int days) {
    UErrorCode status = U_ZERO_ERROR;
    // The default calendar of the default locale, in the zone the system names now (ICU's own
    // default zone is read once per process and would miss a later change).
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(createZone(currentTimeZoneIdentifier()), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    calendar->setTime(instant.unixSeconds() * 1000.0, status);
    calendar->add(UCAL_DATE, days, status);
    UDate moved = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(moved)) return std::nullopt;
    return Instant::fromUnixSeconds(moved / 1000.0);
}

std::optional<Instant> startOfCalendarDay(CalendarDay day) {
    if (std::llabs(day.year) > kFarthestYear || std::llabs(day.month) > kFarthestYear ||
        std::llabs(day.day) > kFarthestYear * 400) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::GregorianCalendar> calendar = prolepticCalendar(status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->clear();
    // The extended year counts on through year 0 and below, so no era is needed.
    calendar->set(UCAL_EXTENDED_YEAR, static_cast<std::int32_t>(day.year));
    calendar->set(UCAL_MONTH, static_cast<std::int32_t>(day.month - 1));
    calendar->set(UCAL_DATE, static_cast<std::int32_t>(day.day));
    // A midnight that a daylight-saving change skipped is read with the offset before the
    // change, which lands on the first instant the day really has.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    UDate start = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(start)) return std::nullopt;
    return Instant::fromUnixSeconds(start / 1000.0);
}

std::optional<CalendarDay> calendarDayOf(Instant instant) {
    double milliseconds = instant.unixSeconds() * 1000.0;
    if (!std::isfinite(milliseconds)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::GregorianCalendar> calendar = prolepticCalendar(status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->setTime(milliseconds, status);
    CalendarDay day{calendar->get(UCAL_EXTENDED_YEAR, status),
                    calendar->get(UCAL_MONTH, status) + 1, calendar->get(UCAL_DATE, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

std::optional<WallClockTime> wallClockTimeOf(Instant instant, std::string_view zoneIdentifier) {
    const double milliseconds = instant.unixSeconds() * 1000.0;
    if (!std::isfinite(milliseconds)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::GregorianCalendar> calendar =
        prolepticCalendar(knownZoneOrCurrent(zoneIdentifier), status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->setTime(milliseconds, status);
    WallClockTime time{calendar->get(UCAL_EXTENDED_YEAR, status),
                       calendar->get(UCAL_MONTH, status) + 1,
                       calendar->get(UCAL_DATE, status),
                       calendar->get(UCAL_HOUR_OF_DAY, status),
                       calendar->get(UCAL_MINUTE, status),
                       calendar->get(UCAL_SECOND, status) +
                           calendar->get(UCAL_MILLISECOND, status) / 1000.0 +
                           (milliseconds - std::floor(milliseconds)) / 1000.0};
    if (U_FAILURE(status)) return std::nullopt;
    return time;
}

std::optional<Instant> instantOfWallClockTime(const WallClockTime& time,
                                              std::string_view zoneIdentifier) {
    const std::int64_t fields[] = {time.year, time.month, time.day, time.hour, time.minute};
    for (std::int64_t field : fields)
        if (std::llabs(field) > kFarthestYear) return std::nullopt;
    if (!std::isfinite(time.second)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::GregorianCalendar> calendar =
        prolepticCalendar(knownZoneOrCurrent(zoneIdentifier), status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, static_cast<std::int32_t>(time.year));
    calendar->set(UCAL_MONTH, static_cast<std::int32_t>(time.month - 1));
    calendar->set(UCAL_DATE, static_cast<std::int32_t>(time.day));
    calendar->set(UCAL_HOUR_OF_DAY, static_cast<std::int32_t>(time.hour));
    calendar->set(UCAL_MINUTE, static_cast<std::int32_t>(time.minute));
    // For a deadline the earliest moment the clocks show the reading is the safe one: the
    // end of a skipped hour, and the first pass through a repeated one.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    const UDate minuteStart = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(minuteStart)) return std::nullopt;
    return Instant::fromUnixSeconds(minuteStart / 1000.0 + time.second);
}

namespace {

icu::Locale labelLocale(std::string_view localeIdentifier) {
    return localeIdentifier.empty() ? icu::Locale::getDefault()
                                    : icu::Locale(std::string(localeIdentifier).c_str());
}

// The locale's best pattern for a skeleton ("yMMMdjmm": year, abbreviated month, day, hour in
// the locale's clock, minutes).
std::unique_ptr<icu::DateFormat> skeletonFormat(const icu::UnicodeString& skeleton,
                                                const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

// A format of the label's styles in the zone, with the proleptic Gregorian calendar, so dates
// before 1582 name the same days as the library's dates do.
std::unique_ptr<icu::DateFormat> makeLabelFormat(DateLabelStyle date, TimeLabelStyle time,
                                                 const icu::Locale& locale,
                                                 const std::string& zone) {
    const bool withTime = time == TimeLabelStyle::shortened;
    std::unique_ptr<icu::DateFormat> format;
    switch (date) {
        case DateLabelStyle::medium:
            format.reset(icu::DateFormat::createDateTimeInstance(
                icu::DateFormat::kMedium,
                withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone, locale));
            break;
        case DateLabelStyle::numeric:
            format = skeletonFormat(withTime ? u"yMdjmm" : u"yMd", locale);
            break;
        case DateLabelStyle::abbreviated:
            format = skeletonFormat(withTime ? u"yMMMdjmm" : u"yMMMd", locale);
            break;
        case DateLabelStyle::omitted:
            format = skeletonFormat(u"jmm", locale);
            break;
    }
    if (!format) throw Error("The date could not be formatted.");
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(createZone(zone), locale, status);
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_SUCCESS(status)) format->setCalendar(calendar);
    format->setTimeZone(*std::unique_ptr<icu::TimeZone>(createZone(zone)));
    return format;
}

// Making a format reads the locale's data, many times the cost of formatting with it, and a
// list formats each of its dates in the same few styles: the formats made last are kept, per
// thread, as ICU's formats are not shared between threads.
icu::DateFormat& labelFormat(DateLabelStyle date, TimeLabelStyle time, const icu::Locale& locale,
                             const std::string& zone) {
    struct Kept {
        DateLabelStyle date;
        TimeLabelStyle time;
        std::string locale;
        std::string zone;
        std::unique_ptr<icu::DateFormat> format;
    };
    constexpr std::size_t kKeptFormats = 8;
    thread_local std::deque<Kept> kept;
    for (const Kept& each : kept)
        if (each.date == date && each.time == time && each.locale == locale.getName() &&
            each.zone == zone)
            return *each.format;
    if (kept.size() == kKeptFormats) kept.pop_front();
    kept.push_back({date, time, locale.getName(), zone, makeLabelFormat(date, time, locale, zone)});
    return *kept.back().format;
}

}  // namespace

std::string formatMediumDateShortTime(Instant instant, std::string_view zoneIdentifier,
                                      std::string_view localeIdentifier) {
    return formatDateLabel(instant, DateLabelStyle::medium, TimeLabelStyle::shortened,
                           zoneIdentifier, localeIdentifier);
}

std::string formatDateLabel(Instant instant, DateLabelStyle date, TimeLabelStyle time,
                            std::string_view zoneIdentifier, std::string_view localeIdentifier) {
    if (date == DateLabelStyle::omitted && time == TimeLabelStyle::omitted) return {};
    // The zone is looked up on every label: the system's zone may change while the app runs.
    const std::string zone = knownZoneOrCurrent(zoneIdentifier);
    icu::UnicodeString text;
    labelFormat(date, time, labelLocale(localeIdentifier), zone)
        .format(instant.unixSeconds() * 1000.0, text);
    return utf8FromUnicode(text);
}

}  // namespace velto
