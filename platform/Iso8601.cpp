/*
 * Converts between internet date-time text and Instants by plain integer day counting. Parsing
 * moves one position through small readers that consume their piece or report failure, then checks
 * the ranges, counts days since 1970 and shifts the result to the Instant's own reference date.
 * Formatting goes the other way: it splits off the fraction, rounds it, carries into the whole
 * seconds and turns the day count back into a date. The exact form uses both directions, reading
 * its own output back until the value matches.
 */
#include "platform/Iso8601.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace velto {

namespace {

// Days between 1970-01-01 and the given proleptic-Gregorian date (negative before it).
// The 400-year era keeps the arithmetic exact for every year the form can carry.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years run from March here, so a leap day falls at the year's end and shifts no later month.
    // 1970-01-01 counts as year 1969, month index 10 and day of year 306; the return line then
    // gives 584388 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates toward zero; taking off 399 first makes negative years round
    // down, which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil(). Day 0 becomes 719468, which is era 4 and day 135080 of it; that
// yields year 369 of the era, day of year 306 and month index 10, so 1970-01-01.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Removes the leap days before dividing by 365. The last term matters on day 146096 alone, the
    // leap day that closes an era: without it the quotient would be 400 instead of 399.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` ASCII digits at `position`, advancing past them.
bool readDigits(std::string_view text, std::size_t& position, std::size_t count, unsigned& value) {
    // `position` must not exceed the text's size, or this unsigned difference wraps. On failure
    // `position` stays where it was, though `value` may hold part of the number.
    if (text.size() - position < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    position += count;
    return true;
}

bool readLiteral(std::string_view text, std::size_t& position, char literal) {
    if (position >= text.size() || text[position] != literal) return false;
    ++position;
    return true;
}

// The fraction ".ddd" as a value in [0, 1), read with correct rounding.
bool readFraction(std::string_view text, std::size_t& position, double& fraction) {
    if (!readLiteral(text, position, '.')) return false;
    const std::size_t firstDigit = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
    if (position == firstDigit) return false;
    // "0." followed by the digits: from_chars rounds once, to the nearest double.
    std::string decimal = "0.";
    decimal.append(text.substr(firstDigit, position - firstDigit));
    // from_chars does not consult the locale, so the point is read the same way everywhere. A
    // fraction too small for a double reports an error and is refused.
    auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
    return error == std::errc() && end == decimal.data() + decimal.size();
}

// "Z" gives 0; "+hh:mm" or "-hh:mm" gives the offset east of UTC in seconds.
bool readZone(std::string_view text, std::size_t& position, std::int64_t& offsetSeconds) {
    if (readLiteral(text, position, 'Z')) {
        offsetSeconds = 0;
        return true;
    }
    if (position >= text.size() || (text[position] != '+' && text[position] != '-')) return false;
    const int sign = text[position] == '-' ? -1 : 1;
    ++position;
    unsigned hours = 0, minutes = 0;
    if (!readDigits(text, position, 2, hours) || !readLiteral(text, position, ':') ||
        !readDigits(text, position, 2, minutes) || hours > 23 || minutes > 59) {
        return false;
    }
    // The sign covers hours and minutes together: "-07:30" gives -(25200 + 1800) = -27000.
    offsetSeconds = sign * std::int64_t(hours * 3600 + minutes * 60);
    return true;
}

}  // namespace

std::optional<Instant> parseInternetDateTime(std::string_view text, FractionalSeconds fraction) {
    std::size_t position = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const bool dateAndTime =
        readDigits(text, position, 4, year) && readLiteral(text, position, '-') &&
        readDigits(text, position, 2, month) && readLiteral(text, position, '-') &&
        readDigits(text, position, 2, day) && readLiteral(text, position, 'T') &&
        readDigits(text, position, 2, hour) && readLiteral(text, position, ':') &&
        readDigits(text, position, 2, minute) && readLiteral(text, position, ':') &&
        readDigits(text, position, 2, second);
    if (!dateAndTime) return std::nullopt;

    double fractionOfSecond = 0;
    // When a fraction is forbidden, a "." stays unread and readZone() then refuses it.
    if (fraction == FractionalSeconds::required &&
        !readFraction(text, position, fractionOfSecond)) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (!readZone(text, position, offsetSeconds) || position != text.size()) return std::nullopt;

    // The month test must come first, because daysInMonth() indexes a table by it and || stops at
    // the first true operand. 2025-02-29 is refused here, and so is a leap second written as 60.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    // The offset counts east of UTC, so it is subtracted: 17:05:00-07:00 gains 25200 seconds and
    // lands on 00:05:00 UTC of the next day.
    const std::int64_t unixSeconds = daysFromCivil(year, month, day) * 86400 +
                                     std::int64_t(hour * 3600 + minute * 60 + second) -
                                     offsetSeconds;
    // Whole seconds are exact in a double; adding the fraction rounds once.
    const auto sinceReference = unixSeconds - std::int64_t(Instant::kUnixOffset);
    return Instant{double(sinceReference) + fractionOfSecond};
}

std::optional<Instant> parseInternetDateTime(std::string_view text) {
    // No text fits both kinds, so the order of the two attempts does not change the result.
    if (auto instant = parseInternetDateTime(text, FractionalSeconds::required)) return instant;
    return parseInternetDateTime(text, FractionalSeconds::forbidden);
}

std::string formatInternetDateTime(Instant instant, int fractionDigits) {
    if (fractionDigits < 0 || fractionDigits > 9 ||
        !std::isfinite(instant.secondsSinceReferenceDate)) {
        throw std::out_of_range("internet date-time cannot be written");
    }
    const double seconds = instant.secondsSinceReferenceDate;
    // Far outside the four-digit years; also keeps the conversion below defined.
    if (std::fabs(seconds) > 4e11) throw std::out_of_range("internet date-time year out of range");

    // Floor rather than truncation keeps the remainder from going negative: -0.25 splits into -1
    // and 0.75.
    std::int64_t whole = std::int64_t(std::floor(seconds));
    std::int64_t scale = 1;
    for (int i = 0; i < fractionDigits; ++i) scale *= 10;
    // With three digits, 0.9996 becomes llround(999.6) = 1000, one digit too many; the carry below
    // makes it 000 of the next second. This has to happen before the date is worked out, so that
    // the carry can roll over a minute, a day or a year.
    auto scaledFraction = std::int64_t(std::llround((seconds - double(whole)) * double(scale)));
    if (scaledFraction >= scale) {  // rounding reached the next second
        scaledFraction -= scale;
        ++whole;
    }

    const std::int64_t unixSeconds = whole + std::int64_t(Instant::kUnixOffset);
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secondOfDay = unixSeconds % 86400;
    // Division truncates toward zero, so times before 1970 need this step: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, which is 1969-12-31T23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    if (date.year < 0 || date.year > 9999) {
        throw std::out_of_range("internet date-time year out of range");
    }

    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                               int(date.year), date.month, date.day, int(secondOfDay / 3600),
                               int(secondOfDay / 60 % 60), int(secondOfDay % 60));
    std::string text(buffer, std::size_t(length));
    if (fractionDigits > 0) {
        // Zero padding keeps the place value: 50 thousandths are written ".050", not ".50".
        length = std::snprintf(buffer, sizeof buffer, ".%0*lld", fractionDigits,
                               static_cast<long long>(scaledFraction));
        text.append(buffer, std::size_t(length));
    }
    text += 'Z';
    return text;
}

std::string formatInternetDateTimeExactly(Instant instant) {
    constexpr int kMostDigits = 9;
    // For a fraction of 0.25, no digits drop it, one digit gives ".3", and two give ".25", which
    // reads back equal and is returned. The nine-digit form after the loop is returned without a
    // comparison.
    for (int digits = 0; digits < kMostDigits; ++digits) {
        std::string text = formatInternetDateTime(instant, digits);
        if (parseInternetDateTime(text) == instant) return text;
    }
    return formatInternetDateTime(instant, kMostDigits);
}

}  // namespace velto
