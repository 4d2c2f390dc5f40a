/*
 * Works out where bundles written for agents go and gets that folder ready:
 * prepareAgentExportsFolder takes its path from agentExportsFolder and puts a new or an existing
 * folder through the same checks, while agentBundleDestination only joins a path.
 */
#include "services/bundles/ContextBundleAgentExports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"

namespace velto {

namespace {

constexpr mode_t kAgentExportsMode = 0700;

}  // namespace

std::filesystem::path agentExportsFolder(const std::filesystem::path& libraryRoot) {
    std::filesystem::path root = libraryRoot.lexically_normal();
    // A path with a trailing slash has no filename: "/a/Library/" becomes "/a/Library" here, so
    // its parent is "/a". Otherwise the export folder would land inside the library.
    if (!root.has_filename()) root = root.parent_path();
    return root.parent_path() / kAgentExportsFolderName;
}

std::filesystem::path prepareAgentExportsFolder(const std::filesystem::path& libraryRoot) {
    const std::filesystem::path folder = agentExportsFolder(libraryRoot);
    struct stat status {};
    // lstat describes a link itself, not its target, so the symbolic link check below can see one.
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT) throwFileSystemError("inspect", folder, errno);
        // Only the folders made here get 0700; a parent that exists keeps its mode.
        createDirectories(folder, kAgentExportsMode);
        // Looked up again, so that the checks below judge what now stands at the path.
        if (::lstat(folder.c_str(), &status) != 0) throwFileSystemError("inspect", folder, errno);
    }
    if (S_ISLNK(status.st_mode))
        throw UnsafeFileError(UnsafeFileError::Reason::symbolicLink, folder);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, folder);
    return folder;
}

std::filesystem::path agentBundleDestination(const std::filesystem::path& exportsFolder,
                                             const Uuid& bundleID) {
    return exportsFolder / bundleID.string();
}

}  // namespace velto
