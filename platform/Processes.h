#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace velto {

// One running process and the program file it runs.
struct RunningProcess {
    pid_t processID = 0;
    // The path of the running program; a program file deleted or replaced since it was started
    // keeps its old path (without the " (deleted)" the kernel adds).
    std::filesystem::path executable{};

    bool operator==(const RunningProcess&) const = default;
};

// The processes of the current user, this one included, by ascending process identifier, as
// /proc lists them. A process that ends while the list is built, or whose program cannot be
// read (kernel threads, processes that made themselves unreadable), is left out. A /proc that
// cannot be listed throws the platform's FileSystemError.
std::vector<RunningProcess> runningProcessesOfCurrentUser();

}  // namespace velto
