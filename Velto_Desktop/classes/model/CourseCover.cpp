#include "Velto_Desktop/classes/model/CourseCover.h"

#include <algorithm>
#include <vector>

#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Text.h"

namespace velto {

namespace {

template <typename Record>
std::int64_t countOfClass(const std::vector<Record>& records, const Uuid& classID) {
    return std::count_if(records.begin(), records.end(),
                         [&](const Record& record) { return record.classID == classID; });
}

std::optional<std::string> detailsLine(const ClassEnrollment& enrollment) {
    const std::string parts[] = {enrollment.instructor, enrollment.section,
                                 enrollment.sessionDetails.value_or(Text()),
                                 enrollment.location.value_or(Text())};
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!line.empty()) line += "  \u00B7  ";
        line += part;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<std::string> termName(const ContextState& state, const ClassEnrollment& enrollment) {
    if (const AcademicTerm* term = findClassTerm(state, enrollment)) return term->name;
    return std::nullopt;
}

}  // namespace

std::string countLabel(std::int64_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

CourseCover courseCover(const ContextState& state, const ClassEnrollment& enrollment) {
    CourseCover cover;
    cover.titleKey = enrollment.shortLabel();
    // The display label names the code only when the code says more than the title.
    if (enrollment.displayLabel() != enrollment.title) cover.badge = enrollment.courseCode;
    cover.termName = termName(state, enrollment);
    cover.archived = enrollment.archived;
    cover.title = enrollment.title;
    cover.details = detailsLine(enrollment);
    cover.materialCount =
        countLabel(countOfClass(state.materials, enrollment.id), "material", "materials");
    cover.entryCount =
        countLabel(countOfClass(state.activities, enrollment.id), "entry", "entries");
    cover.lectureCount =
        countLabel(countOfClass(state.recordings, enrollment.id), "lecture", "lectures");
    return cover;
}

}  // namespace velto
