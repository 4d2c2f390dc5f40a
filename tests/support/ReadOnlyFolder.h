#pragma once

// A folder that the calling thread cannot write to, for the life of the object, also when the
// tests run as root. Root writes whatever the mode says, because of the capability that
// overrides file modes; Linux keeps capabilities per thread, so the calling thread drops that
// one from its effective set (keeping it permitted) and takes it back at the end. Other
// threads of the test program, and the folder's other users, are not affected. A read-only
// bind mount would show the same to the library, but needs a mount namespace of its own.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace velto::testing {

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        struct stat status {};
        if (::stat(folder_.c_str(), &status) != 0) throw std::runtime_error("no such folder");
        mode_ = status.st_mode & 07777;
        ::chmod(folder_.c_str(), mode_ & ~mode_t(0222));
        setModeOverride(false);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder() {
        setModeOverride(true);
        ::chmod(folder_.c_str(), mode_);
    }

  private:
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

    std::filesystem::path folder_;
    mode_t mode_ = 0700;
};

}  // namespace velto::testing
