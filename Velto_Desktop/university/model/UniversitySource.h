#pragma once

#include <array>
#include <string_view>

namespace velto {

// The university sources the app offers, in the order every list and picker shows them.
enum class UniversitySource { canvas, drive, gmail, calendar, campus };

inline constexpr std::array<UniversitySource, 5> kAllUniversitySources = {
    UniversitySource::canvas, UniversitySource::drive, UniversitySource::gmail,
    UniversitySource::calendar, UniversitySource::campus};

// The source's display name: the only table of these names in the app.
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

}  // namespace velto
