/*
 * Reads a JSON class list from disk and checks it in stages, throwing at the first rule broken.
 * The bytes are read under a size limit and decoded, with each class validated on the spot; the
 * result is then held against the rules for the whole list and last against the clock. Malformed
 * JSON becomes a class-list error, while a missing file keeps the platform's error.
 */
#include "capture/ClassManifestStore.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>

#include "capture/CaptureCharacters.h"
#include "capture/CaptureConfiguration.h"
#include "capture/ClassManifestError.h"
#include "platform/Files.h"
#include "platform/Iso8601.h"
#include "platform/Json.h"

namespace velto {

namespace {

constexpr std::string_view kSource = "google_drive";
constexpr std::int64_t kSupportedVersion = 1;

// Punctuation such as "&" is fine in a name, but neither slash is, so a name holds no path
// separator.
bool isFolderNameCharacter(char32_t c) {
    return c != U'/' && c != U'\\' && !isNewline(c) && !isControlOrFormatCharacter(c);
}

bool isDriveIdentifierCharacter(char32_t c) {
    return c == U'-' || c == U'_' || isLetterMarkOrNumber(c);
}

template <class Rule>
bool isNonEmptyOf(std::string_view text, Rule&& rule) {
    // Judged by code point, so a letter of several UTF-8 bytes is tested once. The explicit test
    // for empty text is needed because std::all_of is true for an empty range.
    std::u32string scalars = toCodePoints(text);
    return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), rule);
}

std::string readManifestBytes(const std::filesystem::path& url) {
    // Not mapped and not blocking: a FIFO, a device or a huge file in the list's place is a
    // malformed list, not a reason to hang or to fill memory.
    try {
        return readRegularFileFollowingLinks(
                   url, ReadOptions{.maximumBytes = ClassManifestStore::kMaximumFileBytes})
            .bytes;
    } catch (const UnsafeFileError&) {
        throw ClassManifestError::invalidManifestShape();
    } catch (const FileChangedError&) {
        throw ClassManifestError::invalidManifestShape();
    }
}

Instant readTimestamp(const JsonValue& value) {
    std::optional<Instant> instant = parseInternetDateTime(value.string());
    if (!instant) {
        value.fail(JsonDecodeError::Kind::invalidValue,
                   "generated_at must be an ISO-8601 timestamp");
    }
    return *instant;
}

// A class is validated as soon as it is decoded, so its failure is reported before any rule of
// the list itself.
LectureClass readClass(const JsonValue& value) {
    JsonObject object = value.object();
    std::string name = object.required<std::string>("name");
    std::optional<std::string> courseCode = object.optional<std::string>("courseCode");
    // The snake-case key counts only when the first one gives no value; with both present,
    // courseCode wins.
    if (!courseCode) courseCode = object.optional<std::string>("course_code");
    std::optional<std::string> driveFolderID = object.optional<std::string>("drive_folder_id");
    return LectureClass::make(name, courseCode, driveFolderID);
}

LectureClassManifest decode(std::string_view bytes) {
    try {
        JsonDocument document(bytes, ClassManifestStore::kMaximumJsonDepth);
        JsonObject object = document.root().object();
        LectureClassManifest manifest;
        manifest.version = object.required<std::int64_t>("version");
        manifest.source = object.required<Text>("source");
        manifest.generatedAt = object.requiredWith("generated_at", readTimestamp);
        manifest.rootFolderID = object.required<Text>("root_folder_id");
        object.requiredWith("classes", [&](const JsonValue& classes) {
            classes.forEachElement(
                [&](const JsonValue& element) { manifest.classes.push_back(readClass(element)); });
            return 0;
        });
        return manifest;
    } catch (const JsonDecodeError&) {
        // Only decoding errors are translated here; a ClassManifestError thrown by readClass
        // passes through with its own kind.
        throw ClassManifestError::invalidManifestShape();
    }
}

void requireListRules(const LectureClassManifest& manifest) {
    if (manifest.version != kSupportedVersion) throw ClassManifestError::unsupportedVersion();
    if (manifest.source.str() != kSource || !isNonEmptyOf(manifest.rootFolderID, [](char32_t c) {
            return !isControlOrFormatCharacter(c);
        })) {
        throw ClassManifestError::invalidMetadata();
    }
    std::unordered_set<std::string> seenCodes;
    for (const LectureClass& lectureClass : manifest.classes) {
        // insert() reports false when the folded code is already there, so "bio 1" after "BIO 1"
        // is refused. Only the set holds folded codes; the manifest keeps its own spelling.
        if (!seenCodes.insert(foldCaseAndDiacritics(lectureClass.courseCode)).second) {
            throw ClassManifestError::duplicateCourseCode();
        }
    }
}

}  // namespace

LectureClass LectureClass::make(std::string_view name, std::optional<std::string_view> courseCode,
                                std::optional<std::string_view> driveFolderID) {
    std::string trimmedName = trimWhitespaceAndNewlines(name);
    if (!isNonEmptyOf(trimmedName, isFolderNameCharacter)) {
        throw ClassManifestError::invalidClassName();
    }
    // The fallback applies only to an absent code: one of nothing but spaces is trimmed to empty
    // and refused. A borrowed name must pass the stricter course rule too, so "A&B" without a code
    // is a valid name but an invalid course code.
    std::string trimmedCode = trimWhitespaceAndNewlines(courseCode.value_or(name));
    // No control or format character is among the course characters.
    if (!isNonEmptyOf(trimmedCode, isCourseCharacter)) {
        throw ClassManifestError::invalidCourseCode();
    }
    // An absent identifier is allowed, an empty one is not.
    if (driveFolderID && !isNonEmptyOf(*driveFolderID, isDriveIdentifierCharacter)) {
        throw ClassManifestError::invalidMetadata();
    }
    return LectureClass{
        .name = std::move(trimmedName),
        .courseCode = std::move(trimmedCode),
        .driveFolderID = driveFolderID ? std::optional<Text>(*driveFolderID) : std::nullopt,
    };
}

LectureClassManifest ClassManifestStore::load(Instant now) const {
    if (!CaptureConfiguration::isFileURL(manifestURL)) {
        throw FileSystemError("read", manifestURL, EINVAL);
    }
    LectureClassManifest manifest = decode(readManifestBytes(manifestURL));
    requireListRules(manifest);
    double age = now.secondsSinceReferenceDate - manifest.generatedAt.secondsSinceReferenceDate;
    // Both ends are inclusive: with a maximum of 86400 seconds, ages 0 and 86400 pass, while -1
    // (generated in the future) and 86401 fail. The negated form also rejects a NaN age, for which
    // both comparisons are false.
    if (!(age >= 0 && age <= maximumAge)) throw ClassManifestError::staleManifest();
    return manifest;
}

}  // namespace velto
