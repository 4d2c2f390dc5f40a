/*
 * Builds the display record of a class from its enrollment, its term and three record counts. Both
 * courseCover() overloads end in coverWithCounts() and differ only in the source of the counts:
 * one goes through the state's vectors, the other takes numbers the index already holds. The
 * finished cover owns its strings, so it stays valid when the state changes.
 */
#include "Velto_Desktop/classes/model/CourseCover.h"

#include <algorithm>
#include <vector>

#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Text.h"

namespace velto {

namespace {

template <typename Record>
std::int64_t countOfClass(const std::vector<Record>& records, const Uuid& classID) {
    // The comparison also works where a record's classID is optional: an empty one equals no id,
    // so that record is not counted.
    return std::count_if(records.begin(), records.end(),
                         [&](const Record& record) { return record.classID == classID; });
}

std::optional<std::string> detailsLine(const ClassEnrollment& enrollment) {
    // A missing session detail or location becomes an empty text here, so absent and empty parts
    // are dropped by the same test in the loop.
    const std::string parts[] = {enrollment.instructor, enrollment.section,
                                 enrollment.sessionDetails.value_or(Text()),
                                 enrollment.location.value_or(Text())};
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        // The separator goes in only once something precedes it, so empty parts leave no stray
        // dots: "A", "", "B", "" gives "A  ·  B".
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

namespace {

// The cover with the counts given.
CourseCover coverWithCounts(const ContextState& state, const ClassEnrollment& enrollment,
                            const MirrorIndex::ClassRecordCounts& counts) {
    CourseCover cover;
    cover.titleKey = enrollment.shortLabel();
    // The display label names the code only when the code says more than the title.
    if (enrollment.displayLabel() != enrollment.title) cover.badge = enrollment.courseCode;
    cover.termName = termName(state, enrollment);
    cover.archived = enrollment.archived;
    cover.title = enrollment.title;
    cover.details = detailsLine(enrollment);
    cover.materialCount = countLabel(counts.materials, "material", "materials");
    cover.entryCount = countLabel(counts.entries, "entry", "entries");
    cover.lectureCount = countLabel(counts.lectures, "lecture", "lectures");
    return cover;
}

}  // namespace

CourseCover courseCover(const ContextState& state, const ClassEnrollment& enrollment) {
    // Goes through all three vectors from end to end, so the cost grows with the whole library and
    // not with the class.
    return coverWithCounts(state, enrollment,
                           {.materials = countOfClass(state.materials, enrollment.id),
                            .entries = countOfClass(state.activities, enrollment.id),
                            .lectures = countOfClass(state.recordings, enrollment.id)});
}

CourseCover courseCover(const MirrorIndex& index, const ClassEnrollment& enrollment) {
    // Term and counts are both taken from the index, so they describe the same revision of the
    // library.
    return coverWithCounts(index.state(), enrollment, index.recordCountsOf(enrollment.id));
}

}  // namespace velto
