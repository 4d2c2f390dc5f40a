#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/Processes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace processes_test {

std::optional<RunningProcess> listed(pid_t processID) {
    for (const RunningProcess& process : runningProcessesOfCurrentUser())
        if (process.processID == processID) return process;
    return std::nullopt;
}

TEST(Processes, ThisProcessIsListedWithItsProgram) {
    std::vector<RunningProcess> processes = runningProcessesOfCurrentUser();
    auto self = std::find_if(processes.begin(), processes.end(),
                             [](const RunningProcess& p) { return p.processID == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const RunningProcess& a, const RunningProcess& b) {
                                   return a.processID < b.processID;
                               }));
}

// The kernel adds " (deleted)" to the path of a program whose file was removed while it runs;
// the process is listed with the path it was started from.
TEST(Processes, AProgramWhoseFileWasDeletedKeepsItsPath) {
    testing::TempDirectory temp;
    const std::filesystem::path program = temp / "sleeper";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    testing::ChildProcess child = testing::ChildProcess::start(program.string(), {"600"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listed(child.pid()).value_or(RunningProcess{}).executable != program &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until its exec is done
    ASSERT_EQ(listed(child.pid()), (RunningProcess{child.pid(), program}));

    std::filesystem::remove(program);
    EXPECT_EQ(listed(child.pid()), (RunningProcess{child.pid(), program}));
}

}  // namespace processes_test
}  // namespace velto
