#pragma once

// A file system whose modification and change times count whole seconds, as on drives formatted
// FAT or exFAT, ext4 made with 128-byte inodes and many network and FUSE mounts: there two writes
// of one file in the same second leave its times as they were. Made as an ext4 image with
// 128-byte inodes, mounted from a loop device inside the test's own mount namespace
// (OwnMounts.h), so nothing outside the test sees it:
//
//     if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
//     testing::WholeSecondTimesDrive drive(temp / "drive");
//     if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/OwnMounts.h"

namespace velto::testing {

class WholeSecondTimesDrive {
  public:
    // The image goes beside `onto` ("<onto>.img"), sparse; `megabytes` is its size.
    explicit WholeSecondTimesDrive(const std::filesystem::path& onto, int megabytes = 256)
        : onto_(onto), image_(onto.string() + ".img") {
        if (::geteuid() != 0) {
            whyNot_ = "mounting a loop device needs root";
            return;
        }
        for (const char* tool : {"/usr/sbin/mkfs.ext4", "/usr/bin/mount"}) {
            if (::access(tool, X_OK) != 0) {
                whyNot_ = std::string(tool) + " is missing (packages e2fsprogs, mount)";
                return;
            }
        }
        std::filesystem::create_directories(onto_);
        std::ofstream(image_, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(image_, std::uintmax_t(megabytes) << 20);
        if (!run("/usr/sbin/mkfs.ext4", {"-q", "-F", "-I", "128", image_.string()})) return;
        if (!run("/usr/bin/mount", {"-o", "loop", image_.string(), onto_.string()})) return;
        mounted_ = true;
        struct stat made {};
        // Made a moment ago: a whole second, with no part of one.
        if (::stat(onto_.c_str(), &made) != 0 || made.st_mtim.tv_nsec != 0) {
            whyNot_ = "the file system made keeps finer times than whole seconds";
        }
    }
    WholeSecondTimesDrive(const WholeSecondTimesDrive&) = delete;
    WholeSecondTimesDrive& operator=(const WholeSecondTimesDrive&) = delete;
    // Unmounted whatever the test did; the loop device goes with its last mount.
    ~WholeSecondTimesDrive() {
        if (mounted_ && ::umount2(onto_.c_str(), 0) != 0) ::umount2(onto_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove(image_, ignored);
    }

    // Whether the drive is mounted and keeps whole-second times; else whyNot() says what failed.
    bool mounted() const { return mounted_ && whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

  private:
    bool run(const std::string& program, const std::vector<std::string>& arguments) {
        ChildProcess child = ChildProcess::start(program, arguments, true);
        std::string output;
        for (const std::string& line : child.readAllLines()) output += line + " ";
        if (child.exitCode() == 0) return true;
        whyNot_ = program + " failed: " + output;
        return false;
    }

    std::filesystem::path onto_;
    std::filesystem::path image_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace velto::testing
