/*
 * Gives each course section its title and symbol and steps through the sections in a circle.
 * Enumerator values serve directly as array indexes, so kFacts and kCourseSections must both
 * follow the enumeration, and a new section needs a row in each.
 */
#include "Velto_Desktop/classes/model/CourseSection.h"

#include <cstddef>

namespace velto {

namespace {

struct SectionFacts {
    std::string_view title;
    std::string_view symbol;
};

// In the order of the enumeration.
constexpr std::array<SectionFacts, 6> kFacts{{
    {"Materials", "doc.on.doc"},
    {"History", "clock"},
    {"Coursework", "checklist"},
    {"Search Sources", "magnifyingglass"},
    {"Lectures", "waveform"},
    {"Capture", "mic"},
}};

const SectionFacts& facts(CourseSection section) {
    return kFacts[static_cast<std::size_t>(section)];
}

CourseSection stepped(CourseSection section, std::size_t step) {
    // The remainder wraps past the end: with six sections, one step from index 5 gives 6 % 6 = 0.
    const std::size_t count = kCourseSections.size();
    return kCourseSections[(static_cast<std::size_t>(section) + step) % count];
}

}  // namespace

std::string_view title(CourseSection section) {
    return facts(section).title;
}

std::string_view symbol(CourseSection section) {
    return facts(section).symbol;
}

std::optional<CourseSection> courseSectionNamed(std::string_view text) {
    // The match is exact, letter case included: "history" finds nothing.
    for (CourseSection section : kCourseSections)
        if (title(section) == text) return section;
    return std::nullopt;
}

CourseSection previousSection(CourseSection section) {
    // Goes back by stepping forward all but one, which avoids subtracting from an unsigned zero:
    // from index 0 of six, (0 + 5) % 6 = 5.
    return stepped(section, kCourseSections.size() - 1);
}

CourseSection nextSection(CourseSection section) {
    return stepped(section, 1);
}

}  // namespace velto
