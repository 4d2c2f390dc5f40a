#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Instant.h"
#include "platform/Text.h"

namespace velto {

// One class of the synced class list, validated.
struct LectureClass {
    Text name{};                          // trimmed of white space and line breaks
    Text courseCode{};                    // trimmed
    std::optional<Text> driveFolderID{};  // exactly as written

    // Validates in the order name, course code, Drive folder identifier, and throws the
    // ClassManifestError of the first rule broken: invalidClassName, invalidCourseCode or
    // invalidMetadata. Without a course code the trimmed name is the code.
    static LectureClass make(std::string_view name, std::optional<std::string_view> courseCode,
                             std::optional<std::string_view> driveFolderID);

    bool operator==(const LectureClass&) const = default;
};

// The validated content of one classes.json.
struct LectureClassManifest {
    std::int64_t version = 0;
    Text source{};
    Instant generatedAt{};
    Text rootFolderID{};
    std::vector<LectureClass> classes{};  // in file order

    bool operator==(const LectureClassManifest&) const = default;
};

// Reads the synced class list "classes.json" that an outside synchronisation writes. The list
// is used whole or not at all: nothing is repaired or partly accepted.
struct ClassManifestStore {
    // The list is small; a larger file, or one nested deeper, is not a class list.
    static constexpr std::uint64_t kMaximumFileBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaximumJsonDepth = 16;

    std::filesystem::path manifestURL{};
    // Seconds; the coordinator's store accepts one day, the Drive-root lookup any age.
    double maximumAge = 0;

    // Reads the file anew (symbolic links followed), decodes and validates it and checks that
    // it was generated no later than `now` and at most `maximumAge` seconds before.
    //
    // Failures: the platform's file errors for a path that is not a file URL, a missing file or
    // one that cannot be opened or read; otherwise ClassManifestError: invalidManifestShape for
    // anything that is not a regular file of at most 8 MiB holding JSON of the list's shape,
    // then the rules of each class as it is decoded, then unsupportedVersion, invalidMetadata,
    // duplicateCourseCode (codes equal ignoring letter case and accents), staleManifest.
    LectureClassManifest load(Instant now) const;
};

}  // namespace velto
