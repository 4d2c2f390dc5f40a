/*
 * Lists the current user's processes by walking a folder laid out like /proc. Each entry name is
 * parsed as a process identifier, the owner of its folder is compared with the real user, and its
 * exe link is read. An entry that fails a step is skipped, so a process that ends midway just
 * drops out, while a folder that cannot be opened throws.
 */
#include "platform/Processes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace velto {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<pid_t> processIDNamed(std::string_view name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be one positive number: "self" does not parse and "12ab" stops before
    // its end, so neither counts as a process.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The target of <table>/<pid>/exe; none when the process is gone or not ours to look at.
std::optional<std::filesystem::path> executableOf(const std::filesystem::path& table, pid_t pid) {
    const std::filesystem::path link = table / std::to_string(pid) / "exe";
    std::string target(4096, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink cuts a long target short without an error, so a result that fills all 4096 bytes
    // may be incomplete and is refused.
    if (length <= 0 || std::size_t(length) >= target.size()) return std::nullopt;
    target.resize(std::size_t(length));
    if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
    return target;
}

bool belongsToCurrentUser(const std::filesystem::path& table, pid_t pid) {
    struct stat status {};
    const std::filesystem::path folder = table / std::to_string(pid);
    return ::stat(folder.c_str(), &status) == 0 && status.st_uid == ::getuid();
}

}  // namespace

std::vector<RunningProcess> runningProcessesOfCurrentUser(
    const std::filesystem::path& processTable) {
    std::vector<RunningProcess> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> table(::opendir(processTable.c_str()), ::closedir);
    // Without the list nobody can say which programs run: a failure, not an empty answer.
    if (!table) throwFileSystemError("list", processTable, errno);
    while (const dirent* entry = ::readdir(table.get())) {
        std::optional<pid_t> pid = processIDNamed(entry->d_name);
        if (!pid || !belongsToCurrentUser(processTable, *pid)) continue;
        if (std::optional<std::filesystem::path> executable = executableOf(processTable, *pid)) {
            processes.push_back({.processID = *pid, .executable = std::move(*executable)});
        }
    }
    // readdir promises no order, so the ascending order is made here.
    std::sort(
        processes.begin(), processes.end(),
        [](const RunningProcess& a, const RunningProcess& b) { return a.processID < b.processID; });
    return processes;
}

}  // namespace velto
