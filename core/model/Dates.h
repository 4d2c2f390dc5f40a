#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "platform/Instant.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"

namespace velto {

// A calendar day with no time of day and no zone. Holds whatever it is given; whether it is a
// real Gregorian day is decided when a library document is validated.
struct LocalDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;

    bool operator==(const LocalDate&) const = default;
};

// A due date: either a calendar day (never given a time of day) or an exact instant shown in
// a named time zone.
struct AcademicDeadline {
    struct DateOnly {
        LocalDate date;  // written under "_0"
        bool operator==(const DateOnly&) const = default;
    };
    struct Timed {
        Instant instant;
        Text timeZoneID;
        bool operator==(const Timed&) const = default;
    };

    std::variant<DateOnly, Timed> value;

    static AcademicDeadline dateOnly(LocalDate date) { return {DateOnly{date}}; }
    static AcademicDeadline timed(Instant instant, Text timeZoneID) {
        return {Timed{instant, std::move(timeZoneID)}};
    }

    bool operator==(const AcademicDeadline&) const = default;
};

template <>
struct JsonCoder<LocalDate> {
    static void write(JsonWriter& w, const LocalDate& v);
    static LocalDate read(const JsonValue& v);
};

template <>
struct JsonCoder<AcademicDeadline> {
    static void write(JsonWriter& w, const AcademicDeadline& v);
    static AcademicDeadline read(const JsonValue& v);
};

}  // namespace velto

template <>
struct std::hash<velto::LocalDate> {
    std::size_t operator()(const velto::LocalDate& date) const noexcept;
};
