#include "Velto_Desktop/university/model/UniversityServicesDestination.h"

#include <algorithm>
#include <vector>

#include "Velto_Desktop/model/ClassLabel.h"
#include "core/model/ContextState.h"

namespace velto {

std::string universityServicesDestination(const ContextState& state, Uuid classID) {
    auto enrollment = std::find_if(state.classes.begin(), state.classes.end(),
                                   [&](const ClassEnrollment& each) { return each.id == classID; });
    if (enrollment == state.classes.end()) return "Class unavailable";

    std::vector<std::string> parts;
    if (enrollment->termID) {
        auto term =
            std::find_if(state.terms.begin(), state.terms.end(),
                         [&](const AcademicTerm& each) { return each.id == *enrollment->termID; });
        if (term != state.terms.end()) parts.push_back(term->name);
    }
    parts.push_back(classLabel(*enrollment));
    if (!enrollment->section.empty()) parts.push_back(enrollment->section);

    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) line += " \u00B7 ";
        line += part;
    }
    return line;
}

}  // namespace velto
