/*
 * Builds one line of text for a class: it finds the enrollment, collects the parts that exist and
 * joins them.
 */
#include "Velto_Desktop/university/model/UniversityServicesDestination.h"

#include <algorithm>
#include <vector>

#include "Velto_Desktop/model/ClassLabel.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"

namespace velto {

std::string universityServicesDestination(const ContextState& state, Uuid classID) {
    const ClassEnrollment* enrollment = findClass(state, classID);
    if (!enrollment) return "Class unavailable";

    std::vector<std::string> parts;
    if (const AcademicTerm* term = findClassTerm(state, *enrollment)) parts.push_back(term->name);
    parts.push_back(classLabel(*enrollment));
    if (!enrollment->section.empty()) parts.push_back(enrollment->section);

    std::string line;
    for (const std::string& part : parts) {
        // The separator waits until the line has text, so a class without a term or section gives
        // its bare label, with no dot.
        if (!line.empty()) line += " \u00B7 ";
        line += part;
    }
    return line;
}

}  // namespace velto
