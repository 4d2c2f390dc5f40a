#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velto {

struct ClassEnrollment;
class ContextState;
class MirrorIndex;

// What the cover at the top of a class page shows, derived from the class and the library
// document it was published with. The cover follows the document: a refresh that renames the
// term or adds a material makes a new one.
struct CourseCover {
    // The page's title and the input of the cover colour: the trimmed course code, or the
    // title as stored when the code is blank.
    std::string titleKey;
    // The course code exactly as stored, shown only when it says more than the title (it is
    // not blank and differs from the title beyond letter case).
    std::optional<std::string> badge;
    // The class's term, when it has one the library still holds.
    std::optional<std::string> termName;
    bool archived = false;
    std::string title;
    // Instructor, section, session details and location, the empty ones left out, joined by
    // "  ·  "; none when all four are empty. Nothing is trimmed.
    std::optional<std::string> details;
    // "1 material", "2 materials"; "1 entry", "0 entries"; "1 lecture", "3 lectures".
    std::string materialCount;
    std::string entryCount;
    std::string lectureCount;

    bool operator==(const CourseCover&) const = default;
};

// Counts every material and current history entry of the class, and every lecture recorded
// for it, retired ones included; a lecture without a class belongs to none.
CourseCover courseCover(const ContextState& state, const ClassEnrollment& enrollment);
// The same with the counts of the index's revision, made once for it (off the main thread when a
// worker made it): a page's cover follows a refresh without a pass over the library.
CourseCover courseCover(const MirrorIndex& index, const ClassEnrollment& enrollment);

// "<n> <singular>" for exactly one, else "<n> <plural>".
std::string countLabel(std::int64_t count, const std::string& singular, const std::string& plural);

}  // namespace velto
