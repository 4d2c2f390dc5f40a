#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velto::testing {

// The user's temporary folder: $TMPDIR, else /tmp.
inline std::filesystem::path userTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A writable folder outside both temporary folders (/tmp and $TMPDIR), for the cases that must
// not lie in one; make a TempDirectory in it. It does not depend on where the checkout or the
// build tree lies: the first of /var/tmp, /dev/shm and $HOME that is writable and outside both.
inline std::filesystem::path folderOutsideTemporaryFolders() {
    const auto inside = [](const std::filesystem::path& folder,
                           const std::filesystem::path& temporary) {
        std::error_code error;
        const auto resolvedTemporary = std::filesystem::weakly_canonical(temporary, error);
        const auto relative = folder.lexically_relative(error ? temporary : resolvedTemporary);
        return !relative.empty() && *relative.begin() != "..";
    };
    const char* home = std::getenv("HOME");
    for (std::filesystem::path candidate :
         {std::filesystem::path("/var/tmp"), std::filesystem::path("/dev/shm"),
          std::filesystem::path(home ? home : "")}) {
        std::error_code error;
        candidate = std::filesystem::canonical(candidate, error);
        if (error || ::access(candidate.c_str(), W_OK) != 0) continue;
        if (!inside(candidate, "/tmp") && !inside(candidate, userTemporaryFolder())) {
            return candidate;
        }
    }
    throw std::runtime_error("no writable folder outside /tmp and $TMPDIR for this test");
}

// A fresh private folder under $TMPDIR (else /tmp), removed with everything in it when the
// object goes away. Modes a test took away are given back first so the removal cannot fail.
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix = "velto-test")
        : TempDirectory(userTemporaryFolder(), prefix) {}
    // A fresh private folder in the folder given.
    TempDirectory(const std::filesystem::path& base, const std::string& prefix) {
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
        path_ = pattern;
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
            }
        }
        std::filesystem::remove_all(path_, error);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The permission bits of a file or folder (without following a final link).
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

}  // namespace velto::testing
