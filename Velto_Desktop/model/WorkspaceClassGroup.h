#pragma once

#include <optional>
#include <vector>

#include "core/model/Classes.h"

namespace velto {

// The visible classes of one term, or of no term, in the order of the workspace's
// visibleClasses().
struct WorkspaceClassGroup {
    std::optional<AcademicTerm> term;  // none: the classes without a term
    std::vector<ClassEnrollment> classes;

    // The group's identity: its term's id, none for the classes without a term.
    std::optional<Uuid> id() const {
        if (!term) return std::nullopt;
        return term->id;
    }
    bool operator==(const WorkspaceClassGroup&) const = default;
};

}  // namespace velto
