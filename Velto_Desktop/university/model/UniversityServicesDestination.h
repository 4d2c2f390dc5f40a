#pragma once

#include <string>

#include "platform/Uuid.h"

namespace velto {

class ContextState;

// The line under the University Services title that names the class an import lands in: the
// term's name, the class label and the section, joined by " · ", leaving out the term when the
// class has none (or it is gone) and the section when it is empty. "Class unavailable" when the
// library no longer has the class, so the student never imports into a class they cannot see.
std::string universityServicesDestination(const ContextState& state, Uuid classID);

}  // namespace velto
