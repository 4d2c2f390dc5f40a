#pragma once

// A folder that the calling thread cannot write to, for the life of the object, also when the
// tests run as root. Root writes whatever the mode says, because of the capability that
// overrides file modes; Linux keeps capabilities per thread, so the calling thread drops that
// one from its effective set (keeping it permitted) and takes it back at the end. Other
// threads of the test program, and the folder's other users, are not affected. A read-only
// bind mount would show the same to the library, but needs a mount namespace of its own.
//
// Either the folder alone loses its write bits (its files stay writable, as after "chmod a-w
// folder"), or the folder and everything in it (as after "chmod -R a-w folder").

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velto::testing {

class ReadOnlyFolder {
  public:
    enum class Reach { folderOnly, wholeTree };

    explicit ReadOnlyFolder(const std::filesystem::path& folder, Reach reach = Reach::folderOnly) {
        protect(folder);
        if (reach == Reach::wholeTree) {
            // Links are not followed: what they point at is not part of the folder.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
                if (!entry.is_symlink()) protect(entry.path());
            }
        }
        setModeOverride(false);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder() {
        setModeOverride(true);
        for (const auto& [path, mode] : modes_) ::chmod(path.c_str(), mode);
    }

  private:
    void protect(const std::filesystem::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("no such item");
        const mode_t mode = status.st_mode & 07777;
        modes_.emplace_back(path, mode);
        ::chmod(path.c_str(), mode & ~mode_t(0222));
    }

    // Raises or lowers CAP_DAC_OVERRIDE in this thread's effective set; nothing for a thread
    // that does not hold it (a test run by an ordinary user).
    static void setModeOverride(bool effective) {
        __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        const unsigned bit = 1u << CAP_DAC_OVERRIDE;
        if ((data[0].permitted & bit) == 0) return;
        data[0].effective = effective ? (data[0].effective | bit) : (data[0].effective & ~bit);
        if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
    }

    std::vector<std::pair<std::filesystem::path, mode_t>> modes_;
};

}  // namespace velto::testing
