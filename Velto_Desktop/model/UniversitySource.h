#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "services/google/GoogleUniversityClient.h"

namespace velto {

// The university sources the app offers, in the order every list and picker shows them.
enum class UniversitySource { canvas, drive, gmail, calendar, campus };

inline constexpr std::array<UniversitySource, 5> kAllUniversitySources = {
    UniversitySource::canvas, UniversitySource::drive, UniversitySource::gmail,
    UniversitySource::calendar, UniversitySource::campus};

// The source's display name, which is also its raw value: the only table of these names in
// the app.
constexpr std::string_view displayName(UniversitySource source) {
    switch (source) {
        case UniversitySource::canvas:
            return "Zantic Canvas";
        case UniversitySource::drive:
            return "Google Drive";
        case UniversitySource::gmail:
            return "Gmail";
        case UniversitySource::calendar:
            return "Google Calendar";
        case UniversitySource::campus:
            return "Gradescope & Zantic";
    }
    return "";
}

// The source whose display name is exactly `raw` (whole and case-sensitive); none otherwise.
constexpr std::optional<UniversitySource> universitySource(std::string_view raw) {
    for (UniversitySource source : kAllUniversitySources) {
        if (displayName(source) == raw) return source;
    }
    return std::nullopt;
}

// The Google service of a Google source; none for Canvas and the campus resources.
constexpr std::optional<GoogleUniversityKind> googleKind(UniversitySource source) {
    switch (source) {
        case UniversitySource::drive:
            return GoogleUniversityKind::drive;
        case UniversitySource::gmail:
            return GoogleUniversityKind::gmail;
        case UniversitySource::calendar:
            return GoogleUniversityKind::calendar;
        case UniversitySource::canvas:
        case UniversitySource::campus:
            return std::nullopt;
    }
    return std::nullopt;
}

// The source of a Google service.
constexpr UniversitySource universitySource(GoogleUniversityKind kind) {
    switch (kind) {
        case GoogleUniversityKind::drive:
            return UniversitySource::drive;
        case GoogleUniversityKind::gmail:
            return UniversitySource::gmail;
        case GoogleUniversityKind::calendar:
            return UniversitySource::calendar;
    }
    return UniversitySource::drive;
}

}  // namespace velto
