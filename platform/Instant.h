#pragma once

#include <compare>

namespace velto {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, negative before it, fractions kept.
struct Instant {
    double secondsSinceReferenceDate = 0;

    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double kUnixOffset = 978307200.0;

    static Instant now();
    static Instant fromUnixSeconds(double seconds) { return {seconds - kUnixOffset}; }
    double unixSeconds() const { return secondsSinceReferenceDate + kUnixOffset; }

    friend bool operator==(const Instant&, const Instant&) = default;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

}  // namespace velto
