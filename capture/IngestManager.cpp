#include "capture/IngestManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "capture/CaptureCharacters.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureError.h"
#include "capture/CaptureModel.h"
#include "capture/RecordingError.h"
#include "capture/RecordingManifest.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/TimeZones.h"

namespace velto {

namespace {

constexpr std::string_view kRecordingExtension = ".m4a";
constexpr mode_t kClassFolderMode = 0700;

// The path with every existing symbolic link resolved and "." and ".." removed; the part that
// does not exist yet is kept as written.
std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) resolved = std::filesystem::absolute(path, error).lexically_normal();
    return resolved;
}

std::vector<std::string> componentsOf(const std::filesystem::path& path) {
    std::vector<std::string> components;
    for (const std::filesystem::path& component : path) {
        if (!component.empty()) components.push_back(component.string());
    }
    return components;
}

// True when `folder` is `excluded` or lies inside it. Letter case is ignored because the
// staging folder may sit on a file system that ignores it.
bool liesWithin(const std::vector<std::string>& folder, const std::vector<std::string>& excluded) {
    if (excluded.size() > folder.size()) return false;
    return std::equal(
        excluded.begin(), excluded.end(), folder.begin(),
        [](const std::string& a, const std::string& b) { return equalIgnoringCase(a, b); });
}

// Refuses a folder inside the excluded one, creates it (one level) and requires a real folder.
void prepareLocalFolder(const std::filesystem::path& folder,
                        const std::vector<std::string>& excluded) {
    std::vector<std::string> components =
        componentsOf(resolvedPath(folder.parent_path()) / folder.filename());
    if (liesWithin(components, excluded)) throw CaptureError::invalidConfiguration();
    if (::mkdir(folder.c_str(), kClassFolderMode) != 0 && errno != EEXIST) {
        throwFileSystemError("create folder", folder, errno);
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) throwFileSystemError("inspect", folder, errno);
    if (!S_ISDIR(status.st_mode)) throw CaptureError::invalidConfiguration();
}

// "a/b/" names the folder "a/b"; its last component must be "b", not empty.
std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        return normal.parent_path();
    }
    return normal;
}

}  // namespace

void IngestManager::prepareDirectory() const {
    createDirectories(stagingDirectory);
}

std::filesystem::path IngestManager::syncedRecordingPath(std::string_view courseCode,
                                                         Instant startedAt) const {
    std::string code = trimWhitespaceAndNewlines(courseCode);
    std::u32string scalars = toCodePoints(code);
    // No control or format character is among the course characters.
    bool valid = !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), isCourseCharacter);
    // The stem of a valid code is the code itself.
    std::string name = code + "_" + timestamp(startedAt) + std::string(kRecordingExtension);
    if (!valid || RecordingManifest::markerName(name).size() > kMaximumFileNameBytes) {
        throw RecordingError::invalidCourseCode();
    }
    prepareDirectory();
    return stagingDirectory / name;
}

std::filesystem::path IngestManager::localRecordingURL(
    const std::filesystem::path& recordingsDirectory, const std::filesystem::path& excluding,
    const Uuid& academicClassID, const CaptureSession& session) {
    if (!CaptureConfiguration::isFileURL(recordingsDirectory)) {
        throw CaptureError::invalidConfiguration();
    }
    std::filesystem::path root = standardized(recordingsDirectory);
    std::filesystem::path classFolder = root / academicClassID.string();
    std::vector<std::string> excluded = componentsOf(resolvedPath(excluding));
    prepareLocalFolder(root, excluded);
    prepareLocalFolder(classFolder, excluded);

    std::string stem =
        prefixByScalars(toNFC(filenameStem(trimWhitespaceAndNewlines(session.destination.name))),
                        kMaximumLocalStemBytes);
    return classFolder / (stem + "_" + timestamp(session.startedAt) + "_" + session.id.string() +
                          std::string(kRecordingExtension));
}

std::string IngestManager::filenameStem(std::string_view text) {
    std::vector<std::u32string> pieces(1);
    for (char32_t scalar : toCodePoints(text)) {
        if (isCourseCharacter(scalar)) {
            pieces.back().push_back(scalar);
        } else if (!pieces.back().empty()) {
            pieces.emplace_back();
        }
    }
    if (pieces.back().empty()) pieces.pop_back();
    if (pieces.empty()) return std::string(kEmptyStem);
    std::string stem;
    for (const std::u32string& piece : pieces) {
        if (!stem.empty()) stem += "-";
        stem += fromCodePoints(piece);
    }
    return stem;
}

std::string IngestManager::timestamp(Instant instant) {
    return formatMinuteStamp(instant, currentTimeZoneIdentifier());
}

}  // namespace velto
