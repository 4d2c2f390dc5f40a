#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velto {

// The tabs of a class page, in the order of the tab row. Each tab's title is also its stored
// name: the one text that names it anywhere.
enum class CourseSection { materials, history, coursework, search, lectures, capture };

inline constexpr std::array<CourseSection, 6> kCourseSections{
    CourseSection::materials, CourseSection::history,  CourseSection::coursework,
    CourseSection::search,    CourseSection::lectures, CourseSection::capture};

// "Materials", "History", "Coursework", "Search Sources", "Lectures", "Capture".
std::string_view title(CourseSection section);
// The symbol drawn before the title in the tab row.
std::string_view symbol(CourseSection section);
// The tab whose title is exactly `text` (letter case and spaces count); none for any other.
std::optional<CourseSection> courseSectionNamed(std::string_view text);

// The tab before and after this one in the row, going round at either end.
CourseSection previousSection(CourseSection section);
CourseSection nextSection(CourseSection section);

}  // namespace velto
