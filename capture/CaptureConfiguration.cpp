#include "capture/CaptureConfiguration.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "capture/ClassManifestError.h"
#include "capture/ClassManifestStore.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"

namespace velto {

namespace {

// A list that names the Drive's own root rather than a folder of its own publishes nothing.
constexpr std::string_view kPlaceholderRootID = "root";

}  // namespace

CaptureConfiguration CaptureConfiguration::live() {
    std::filesystem::path home = homeFolder();
    return CaptureConfiguration{
        .stagingDirectory = home / "Lectures" / "Incoming",
        .catalogURL = home / "Lectures" / "Classes" / "classes.json",
        .leaseURL = userDataFolder() / "Velto Capture" / "capture.lock",
        .legacyBundleURLs = {home / "Applications" / "Velto Recorder.app",
                             "/Applications/Velto Recorder.app"},
    };
}

std::optional<std::string> CaptureConfiguration::publishedDriveRootID() const {
    // The item itself is looked at (a dangling link counts as present and then fails the
    // load); only nothing at all at the path means "no class list".
    struct stat status {};
    if (isFileURL(catalogURL) && ::lstat(catalogURL.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throwFileSystemError("inspect", catalogURL, errno);
    }
    ClassManifestStore store{.manifestURL = catalogURL,
                             .maximumAge = std::numeric_limits<double>::infinity()};
    LectureClassManifest manifest = store.load(Instant::now());
    if (manifest.rootFolderID.str() == kPlaceholderRootID) {
        throw ClassManifestError::invalidMetadata();
    }
    return manifest.rootFolderID.str();
}

}  // namespace velto
