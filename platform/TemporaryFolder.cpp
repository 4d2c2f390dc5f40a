#include "platform/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace velto
