#include "platform/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velto {

std::filesystem::path userTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder && *folder) return std::filesystem::path(folder);
    return "/tmp";
}

Folder createPrivateFolder(const std::filesystem::path& parent, const std::string& name) {
    Folder parentFolder = Folder::openFollowingLinks(parent);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, parentFolder.pathOf(name));
    if (::mkdirat(parentFolder.fd(), name.c_str(), 0700) != 0)
        throwFileSystemError("create folder", parentFolder.pathOf(name), errno);
    Folder created = parentFolder.openFolder(name);
    // mkdir's mode passed through the umask, which may only have removed bits; set it exactly.
    if (::fchmod(created.fd(), 0700) != 0)
        throwFileSystemError("set the mode of", created.path(), errno);
    return created;
}

Folder openPrivateFolder(const std::filesystem::path& parent, const std::string& name) {
    try {
        return createPrivateFolder(parent, name);
    } catch (const FileExistsError&) {
        // Someone made it first, maybe this user in an earlier run: judge what is there.
    }
    // Opened without following a link (a link or a file there fails here), then judged by its
    // descriptor: what is checked is what is used, even if the name is swapped in between.
    Folder existing = Folder::openFollowingLinks(parent).openFolder(name);
    struct stat status {};
    if (::fstat(existing.fd(), &status) != 0)
        throwFileSystemError("inspect", existing.path(), errno);
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw UnsafeFileError(UnsafeFileError::Reason::notPrivate, existing.path());
    return existing;
}

}  // namespace velto
