#pragma once

#include <optional>
#include <string>

#include "platform/Uuid.h"

namespace velto {

class ContextState;

// How a lecture names the class it belongs to, everywhere a recording's class is shown (its
// detail, the class change sheet, the change history): "Unassigned" without a class,
// "Unavailable academic class" for a class the library no longer holds, otherwise the class's
// display label, its term's name and "Section <section>", each when there is one, joined by
// " · ". Computed from the library as it is now, so a renamed class reads its new name.
std::string lectureAcademicClassLabel(const std::optional<Uuid>& classID,
                                      const ContextState& state);

}  // namespace velto
