/*
 * Turns each kind of class-list failure into its fixed sentence and hands that to the base error
 * at construction, while the kind is kept for comparison.
 */
#include "capture/ClassManifestError.h"

#include <string>

namespace velto {

std::string_view ClassManifestError::sentence(Kind kind) {
    switch (kind) {
        case Kind::unsupportedVersion:
            return "The class list uses an unsupported version.";
        case Kind::invalidClassName:
            return "The class list contains an invalid folder name.";
        case Kind::invalidCourseCode:
            return "The class list contains an invalid course code.";
        case Kind::duplicateCourseCode:
            return "The class list contains duplicate course codes.";
        case Kind::invalidMetadata:
            return "The class list is missing valid Drive metadata.";
        case Kind::staleManifest:
            return "The synced Google Drive class list is stale.";
        case Kind::invalidManifestShape:
            return "The class list has an invalid format.";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. Without a
    // default case, compilers can warn when a new kind has no sentence.
    return "The class list cannot be used.";
}

ClassManifestError::ClassManifestError(Kind kind)
    : Error(std::string(sentence(kind))), kind_(kind) {}

}  // namespace velto
