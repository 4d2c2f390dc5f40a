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

// The folder in which the kernel lists the running processes, one folder per process
// identifier, each with an `exe` link to its program.
inline constexpr const char* kProcessTable = "/proc";

// The processes of the current user, this one included, by ascending process identifier, as
// the process table lists them (the kernel's; tests give a folder of their own laid out like
// it, so that only what they put there is seen). A process that ends while the list is built,
// or whose program cannot be read (kernel threads, processes that made themselves unreadable),
// is left out. A table that cannot be listed throws the platform's FileSystemError.
std::vector<RunningProcess> runningProcessesOfCurrentUser(
    const std::filesystem::path& processTable = kProcessTable);

}  // namespace velto
