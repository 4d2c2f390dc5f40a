#pragma once

// A file system whose modification and change times count whole seconds, as on drives formatted
// FAT or exFAT, ext4 made with 128-byte inodes and many network and FUSE mounts: there two writes
// of one file in the same second leave its times as they were. Made as an ext4 image with
// 128-byte inodes, mounted from a loop device inside the test's own mount namespace
// (OwnMounts.h, LoopDrive.h), so nothing outside the test sees it:
//
//     if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
//     testing::WholeSecondTimesDrive drive(temp / "drive");
//     if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/LoopDrive.h"

namespace velto::testing {

class WholeSecondTimesDrive {
  public:
    // The image goes beside `onto` ("<onto>.img"), sparse; `megabytes` is its size.
    explicit WholeSecondTimesDrive(const std::filesystem::path& onto, int megabytes = 256)
        : drive_(onto, FileSystem::ext4WithSmallInodes, megabytes) {
        if (!drive_.mounted()) return;
        struct stat made {};
        // Made a moment ago: a whole second, with no part of one.
        if (::stat(onto.c_str(), &made) != 0 || made.st_mtim.tv_nsec != 0) {
            whyNot_ = "the file system made keeps finer times than whole seconds";
        }
    }

    // Whether the drive is mounted and keeps whole-second times; else whyNot() says what failed.
    bool mounted() const { return drive_.mounted() && whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_.empty() ? drive_.whyNot() : whyNot_; }

  private:
    LoopDrive drive_;
    std::string whyNot_;
};

}  // namespace velto::testing
