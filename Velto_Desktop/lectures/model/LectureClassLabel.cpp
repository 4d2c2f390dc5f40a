/*
 * Looks up the enrollment and then its term in the given document, returning a fixed phrase early
 * when there is no id or no enrollment, and joins the parts it found.
 */
#include "Velto_Desktop/lectures/model/LectureClassLabel.h"

#include <vector>

#include "core/model/ContextState.h"
#include "core/model/Lookups.h"

namespace velto {

std::string lectureAcademicClassLabel(const std::optional<Uuid>& classID,
                                      const ContextState& state) {
    if (!classID) return "Unassigned";
    const ClassEnrollment* enrollment = findClass(state, *classID);
    if (!enrollment) return "Unavailable academic class";

    std::vector<std::string> parts{enrollment->displayLabel()};
    if (const AcademicTerm* term = findClassTerm(state, *enrollment)) parts.push_back(term->name);
    // The section as typed: a blank-only section still names itself.
    if (!enrollment->section.empty()) parts.push_back("Section " + enrollment->section);

    std::string label;
    for (const std::string& part : parts) {
        // The separator waits until the label has text, so it stands only between parts.
        if (!label.empty()) label += " \u00B7 ";
        label += part;
    }
    return label;
}

}  // namespace velto
