/*
 * Limits the time-outs a transport works with, leaving the other settings as the caller gave them.
 */
#include "services/university/UniversityHTTPConfiguration.h"

#include <algorithm>

namespace velto {

namespace {

constexpr std::chrono::milliseconds kLongestRequestTimeout{30'000};
constexpr std::chrono::milliseconds kLongestResourceTimeout{120'000};
constexpr std::chrono::milliseconds kShortestTimeout{1};

std::chrono::milliseconds capped(std::chrono::milliseconds value,
                                 std::chrono::milliseconds longest) {
    // With a longest value of 30 s, 90 s becomes 30 s, 5 s stays, and zero or a negative value
    // becomes 1 ms.
    return std::clamp(value, kShortestTimeout, longest);
}

}  // namespace

UniversityHTTPConfiguration UniversityHTTPConfiguration::hardened() const {
    UniversityHTTPConfiguration copy = *this;
    copy.requestTimeout = capped(requestTimeout, kLongestRequestTimeout);
    copy.resourceTimeout = capped(resourceTimeout, kLongestResourceTimeout);
    return copy;
}

}  // namespace velto
