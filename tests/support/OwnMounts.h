#pragma once

// Tests that mount file systems (a small disk, a drive that comes and goes, a disk whose times
// count whole seconds) do it in a mount
// namespace of their own: the test runs itself again inside one (unshare -m, as root), where it
// mounts and checks; the outer run only looks at how the inner one ended. A test begins with
//
//     if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// A disk whose file times count whole seconds: an ext4 file system with 128-byte inodes (which
// keep no fractions of a second), made in the image file `image` and mounted at `onto` through a
// loop device, inside this process's mount namespace. A file rewritten in place within one
// second keeps its times there, so only its bytes tell the rewrite apart.
class WholeSecondsDisk {
  public:
    WholeSecondsDisk(const std::filesystem::path& image, std::filesystem::path onto)
        : onto_(std::move(onto)) {
        std::ofstream(image).close();
        std::filesystem::resize_file(image, 16 << 20);
        run("/usr/sbin/mkfs.ext4", {"-q", "-F", "-I", "128", image.string()});
        std::filesystem::create_directories(onto_);
        run("/usr/bin/mount", {"-o", "loop", image.string(), onto_.string()});
    }
    WholeSecondsDisk(const WholeSecondsDisk&) = delete;
    WholeSecondsDisk& operator=(const WholeSecondsDisk&) = delete;
    // The loop device goes with the last unmount (mount sets it to clear itself).
    ~WholeSecondsDisk() { ::umount2(onto_.c_str(), MNT_DETACH); }

  private:
    static void run(const std::string& program, const std::vector<std::string>& args) {
        ChildProcess child = ChildProcess::start(program, args, true);
        std::string output;
        for (const std::string& line : child.readAllLines()) output += line + "\n";
        if (child.exitCode() != 0) throw std::runtime_error(program + " failed: " + output);
    }

    std::filesystem::path onto_;
};

}  // namespace velto::testing
