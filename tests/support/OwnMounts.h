#pragma once

// Tests that mount file systems (a small disk, a drive that comes and goes, a disk whose times
// count whole seconds) do it in a mount namespace of their own: the test runs itself again
// inside one (unshare -m, as root), where it mounts and checks; the outer run only looks at how
// the inner one ended. A test begins with
//
//     if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/ChildProcess.h"

namespace velto::testing {

inline constexpr const char* kInsideOwnMountsVariable = "VELTO_TEST_IN_OWN_MOUNTS";

inline bool insideOwnMounts() {
    return std::getenv(kInsideOwnMountsVariable) != nullptr;
}

// The running test again, in a mount namespace of its own; its output on failure.
inline void runInsideOwnMounts() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    ChildProcess inner =
        ChildProcess::start("/usr/bin/unshare",
                            {"-m", "--propagation", "private", "/usr/bin/env",
                             std::string(kInsideOwnMountsVariable) + "=1", self, filter},
                            true);
    std::string output;
    for (const std::string& line : inner.readAllLines()) output += line + "\n";
    EXPECT_EQ(inner.exitCode(), 0) << output;
    // A test that found what it needs missing (no loop device, say) skips out here too.
    if (output.find("[  SKIPPED ] 1 test") != std::string::npos) GTEST_SKIP() << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A drive: the folder `drive` shown at `onto` while it is mounted (a bind mount, inside this
// process's mount namespace). Unmounted, `onto` is the empty folder a mount point leaves.
class BoundDrive {
  public:
    BoundDrive(std::filesystem::path drive, std::filesystem::path onto)
        : drive_(std::move(drive)), onto_(std::move(onto)) {
        std::filesystem::create_directories(drive_);
        std::filesystem::create_directories(onto_);
        mount();
    }
    BoundDrive(const BoundDrive&) = delete;
    BoundDrive& operator=(const BoundDrive&) = delete;
    ~BoundDrive() {
        if (mounted_) ::umount2(onto_.c_str(), MNT_DETACH);
    }

    void mount() {
        if (::mount(drive_.c_str(), onto_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
        mounted_ = true;
    }
    void unmount() {
        if (::umount2(onto_.c_str(), 0) != 0)
            throw std::runtime_error(std::string("umount: ") + std::strerror(errno));
        mounted_ = false;
    }
    // As a drive pulled out while programs have files open on it: gone from `onto` at once,
    // while those open files still reach it.
    void detach() {
        if (::umount2(onto_.c_str(), MNT_DETACH) != 0)
            throw std::runtime_error(std::string("umount: ") + std::strerror(errno));
        mounted_ = false;
    }

  private:
    std::filesystem::path drive_;
    std::filesystem::path onto_;
    bool mounted_ = false;
};

}  // namespace velto::testing
