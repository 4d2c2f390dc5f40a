#pragma once

// A library folder copied the ways students' folders travel (to a new machine, from a backup, by
// a sync client): every file gets a new inode and birth time, while its bytes and, with these
// tools, its modification time stay.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace velto::testing {

enum class FolderTravel { cpA, rsyncA, tar };
inline const FolderTravel kEveryFolderTravel[] = {FolderTravel::cpA, FolderTravel::rsyncA,
                                                  FolderTravel::tar};

inline std::string nameOf(FolderTravel way) {
    switch (way) {
        case FolderTravel::cpA:
            return "cp -a";
        case FolderTravel::rsyncA:
            return "rsync -a";
        case FolderTravel::tar:
            return "tar";
    }
    return "?";
}

namespace folder_travel_detail {

inline void run(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child = ChildProcess::start(program, arguments, true);
    std::string output;
    for (const std::string& line : child.readAllLines()) output += line + "\n";
    ASSERT_EQ(child.exitCode(), 0) << program << " failed: " << output;
}

}  // namespace folder_travel_detail

// Copies the folder `from` to `to`, which must not exist yet, the way `way` copies.
inline void copyFolder(FolderTravel way, const std::filesystem::path& from,
                       const std::filesystem::path& to) {
    using folder_travel_detail::run;
    switch (way) {
        case FolderTravel::cpA:
            return run("/bin/cp", {"-a", from.string(), to.string()});
        case FolderTravel::rsyncA:
            return run("/usr/bin/rsync", {"-a", from.string() + "/", to.string() + "/"});
        case FolderTravel::tar: {
            const std::filesystem::path archive = to.string() + ".tar";
            run("/bin/tar", {"-C", from.string(), "-cf", archive.string(), "."});
            std::filesystem::create_directory(to);
            run("/bin/tar", {"-C", to.string(), "-xpf", archive.string()});
            std::filesystem::remove(archive);
            return;
        }
    }
}

}  // namespace velto::testing
