#pragma once

#include "core/model/Classes.h"

namespace velto {

// How the app names a class in a panel title, a notice or a proposed file name, and the key
// that sorts the class lists and picks the class's cover colour: the course code with white
// space and line breaks trimmed at both ends, or the title as stored when that leaves nothing.
// One rule, so a class reads and looks the same on every page.
inline Text classLabel(const ClassEnrollment& enrollment) {
    return enrollment.shortLabel();
}

}  // namespace velto
