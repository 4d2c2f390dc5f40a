#pragma once

// A drive made of an image file: formatted, bound to a loop device and mounted at a folder
// inside the test's own mount namespace (OwnMounts.h), so nothing outside the test sees it. It
// can be taken away and plugged in again as that file system comes back on a real machine,
// where what a file's device and inode numbers were says nothing of what they are now:
//
//     if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
//     testing::LoopDrive drive(temp / "drive", testing::FileSystem::btrfs);
//     if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
//     ...
//     drive.plugInAgain();
//
// Measured on Linux 6.x with Debian 12's tools. A drive plugged in again comes back on another
// loop device: ext4 then shows its files under that device's number (7:0 became 7:1), with the
// same inode numbers and birth times. btrfs shows a number of its own, not the loop device's,
// taken at each mount as the first that no mount holds: the one it let go (0:41 again) unless
// another mount took that meanwhile (0:42). exFAT through FUSE (fuseblk) shows the loop device's
// number and no birth time, and FUSE numbers files in the order they are looked up, from 1 at
// each mount: after a mount, or once the kernel forgot a file (dropped caches; an `ls`, a wait
// and 3,000 new files beside it did not), the same file has another number unless it is looked up
// in the same place of that order. exFAT through FUSE answers renameat2(RENAME_NOREPLACE) with
// EINVAL where nothing is at the new name (EEXIST where something is); a plain rename works.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/OwnMounts.h"

namespace velto::testing {

enum class FileSystem {
    ext4,
    ext4WithSmallInodes,  // 128-byte inodes: times in whole seconds and no birth times
    btrfs,
    exfatThroughFuse,  // the exfat-fuse driver, as a kernel without its own exFAT driver mounts it
};

inline std::string nameOf(FileSystem fileSystem) {
    switch (fileSystem) {
        case FileSystem::ext4:
            return "ext4";
        case FileSystem::ext4WithSmallInodes:
            return "ext4 with 128-byte inodes";
        case FileSystem::btrfs:
            return "btrfs";
        case FileSystem::exfatThroughFuse:
            return "exFAT through FUSE";
    }
    return "?";
}
inline void PrintTo(FileSystem fileSystem, std::ostream* out) {
    *out << nameOf(fileSystem);
}

// How a file system is made and mounted, and the packages that bring its tools.
struct FileSystemTools {
    std::vector<std::string> mkfs;  // the program and its options; the image goes last
    std::string kernelType;         // mount(2)'s type, where the kernel mounts it
    std::string fuseMount;          // the driver's program, where FUSE does
    std::string packages;
};

inline FileSystemTools toolsOf(FileSystem fileSystem) {
    switch (fileSystem) {
        case FileSystem::ext4:
            return {{"/usr/sbin/mkfs.ext4", "-q", "-F"}, "ext4", "", "e2fsprogs"};
        case FileSystem::ext4WithSmallInodes:
            return {{"/usr/sbin/mkfs.ext4", "-q", "-F", "-I", "128"}, "ext4", "", "e2fsprogs"};
        case FileSystem::btrfs:
            return {{"/usr/sbin/mkfs.btrfs", "-q", "-f"}, "btrfs", "", "btrfs-progs"};
        case FileSystem::exfatThroughFuse:
            return {{"/usr/sbin/mkfs.exfat"},
                    "",
                    "/usr/sbin/mount.exfat-fuse",
                    "exfatprogs, exfat-fuse, fuse3"};
    }
    return {};
}

// An image file bound to a loop device, which lets the image go once no one has the device open
// (the loop driver's autoclear): a test that dies leaves no device bound. This handle keeps it
// open, and so bound, until it is dropped.
class LoopDevice {
  public:
    // Binds `image` to the first free loop device; throws, saying why, when none can be had.
    explicit LoopDevice(const std::filesystem::path& image) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) fail("/dev/loop-control");
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (backing < 0) {
            ::close(control);
            fail(image.string());
        }
        // Another process may bind the device between the two calls: then take the next.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            path_ = "/dev/loop" + std::to_string(number);
            const int device = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
            if (device < 0) break;
            struct loop_config config {};
            config.fd = std::uint32_t(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
                fd_ = device;
            } else {
                ::close(device);
            }
        }
        const int error = errno;
        ::close(backing);
        ::close(control);
        if (fd_ < 0) {
            errno = error;
            fail("a free loop device (" + path_ + ")");
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice() { ::close(fd_); }

    const std::string& path() const { return path_; }

  private:
    [[noreturn]] static void fail(const std::string& what) {
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }

    std::string path_;
    int fd_ = -1;
};

class LoopDrive {
  public:
    // The image goes beside `onto` ("<onto>.img"), sparse; `megabytes` is its size (btrfs
    // wants 256 at least).
    LoopDrive(const std::filesystem::path& onto, FileSystem fileSystem, int megabytes = 256)
        : onto_(onto),
          image_(onto.string() + ".img"),
          fileSystem_(fileSystem),
          tools_(toolsOf(fileSystem)) {
        if (::geteuid() != 0) {
            whyNot_ = "mounting a loop device needs root";
            return;
        }
        for (const std::string& tool : {tools_.mkfs.front(), tools_.fuseMount}) {
            if (!tool.empty() && ::access(tool.c_str(), X_OK) != 0) {
                whyNot_ = tool + " is missing (packages " + tools_.packages + ")";
                return;
            }
        }
        if (!tools_.fuseMount.empty() && ::access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot_ = "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
            return;
        }
        std::filesystem::create_directories(onto_);
        std::ofstream(image_, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(image_, std::uintmax_t(megabytes) << 20);
        std::vector<std::string> options(tools_.mkfs.begin() + 1, tools_.mkfs.end());
        options.push_back(image_.string());
        if (!run(tools_.mkfs.front(), options)) return;
        try {
            device_ = std::make_unique<LoopDevice>(image_);
        } catch (const std::exception& error) {
            whyNot_ = std::string("no loop device: ") + error.what();
            return;
        }
        mount();
    }
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;
    // Unmounted whatever the test did; the loop device lets the image go with its last user.
    ~LoopDrive() {
        if (mounted_ && ::umount2(onto_.c_str(), 0) != 0) ::umount2(onto_.c_str(), MNT_DETACH);
        for (const std::filesystem::path& placeholder : placeholders_)
            ::umount2(placeholder.c_str(), MNT_DETACH);
        device_.reset();
        std::error_code ignored;
        std::filesystem::remove(image_, ignored);
    }

    // Whether the drive is mounted; else whyNot() says what failed.
    bool mounted() const { return mounted_ && whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

    // Takes the drive away (every file on it closed) and plugs it in again, as its file system
    // comes back: ext4 and btrfs on another loop device, btrfs after another mount took the
    // number its volume showed, so that its files show another device number; exFAT through
    // FUSE on the same loop device, so that only the inode numbers FUSE hands out anew differ.
    // Throws when the drive cannot be mounted again.
    void plugInAgain() {
        const dev_t shownBefore = shownDevice();
        unmount();
        if (fileSystem_ != FileSystem::exfatThroughFuse) {
            // Bound while the old one still is, so it is another device; the old one goes free.
            device_ = std::make_unique<LoopDevice>(image_);
        }
        for (int attempt = 1;; ++attempt) {
            // btrfs numbers its volume with the first number no mount holds, which is most
            // likely the one it let go: another mount takes that first, as another drive does.
            if (fileSystem_ == FileSystem::btrfs) mountAnotherDrive();
            mount();
            if (!whyNot_.empty()) throw std::runtime_error(whyNot_);
            if (fileSystem_ == FileSystem::exfatThroughFuse || shownDevice() != shownBefore) return;
            if (attempt == 4)
                throw std::runtime_error(nameOf(fileSystem_) + " came back with the same device");
            unmount();
        }
    }

  private:
    void mount() {
        if (!tools_.fuseMount.empty()) {
            // The driver serves the mount from a process of its own, which ends when it is
            // unmounted.
            if (!run(tools_.fuseMount, {device_->path(), onto_.string()})) return;
        } else {
            if (::mount(device_->path().c_str(), onto_.c_str(), tools_.kernelType.c_str(), 0,
                        nullptr) != 0) {
                whyNot_ = "mount " + device_->path() + ": " + std::strerror(errno);
                return;
            }
        }
        mounted_ = true;
    }
    void mountAnotherDrive() {
        placeholders_.push_back(onto_.string() + ".other-drive-" +
                                std::to_string(placeholders_.size()));
        std::filesystem::create_directories(placeholders_.back());
        if (::mount("other-drive", placeholders_.back().c_str(), "tmpfs", 0, "size=64k") != 0)
            throw std::runtime_error("mount tmpfs: " + std::string(std::strerror(errno)));
    }
    void unmount() {
        if (::umount2(onto_.c_str(), 0) != 0)
            throw std::runtime_error("umount " + onto_.string() + ": " + std::strerror(errno));
        mounted_ = false;
    }
    dev_t shownDevice() const {
        struct stat status {};
        if (::stat(onto_.c_str(), &status) != 0)
            throw std::runtime_error("stat " + onto_.string() + ": " + std::strerror(errno));
        return status.st_dev;
    }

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
    FileSystem fileSystem_;
    FileSystemTools tools_;
    std::unique_ptr<LoopDevice> device_;
    // Mounts that stand for other drives plugged in meanwhile, kept while the drive is.
    std::vector<std::filesystem::path> placeholders_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace velto::testing
