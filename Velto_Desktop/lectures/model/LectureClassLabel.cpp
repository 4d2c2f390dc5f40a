#include "Velto_Desktop/lectures/model/LectureClassLabel.h"

#include <vector>

#include "core/model/ContextState.h"

namespace velto {

std::string lectureAcademicClassLabel(const std::optional<Uuid>& classID,
                                      const ContextState& state) {
    if (!classID) return "Unassigned";
    const ClassEnrollment* enrollment = nullptr;
    for (const ClassEnrollment& each : state.classes) {
        if (each.id == *classID) {
            enrollment = &each;
            break;
        }
    }
    if (!enrollment) return "Unavailable academic class";

    std::vector<std::string> parts{enrollment->displayLabel()};
    if (enrollment->termID) {
        for (const AcademicTerm& term : state.terms) {
            if (term.id == *enrollment->termID) {
                parts.push_back(term.name);
                break;
            }
        }
    }
    // The section as typed: a blank-only section still names itself.
    if (!enrollment->section.empty()) parts.push_back("Section " + enrollment->section);

    std::string label;
    for (const std::string& part : parts) {
        if (!label.empty()) label += " \u00B7 ";
        label += part;
    }
    return label;
}

}  // namespace velto
