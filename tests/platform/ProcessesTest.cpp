#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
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

// A test program that crashes runs no destructor: the programs it started must end with it, or
// they hold the output CTest reads and the crash shows as a test that ran out of time.
TEST(Processes, AChildStartedByATestProgramEndsWhenThatProgramCrashes) {
    testing::ChildProcess crashing = testing::ChildProcess::fork([](int output) {
        testing::ChildProcess sleeper = testing::ChildProcess::start("/bin/sleep", {"600"});
        const std::string line = std::to_string(sleeper.pid()) + "\n";
        if (::write(output, line.data(), line.size()) != ssize_t(line.size())) return 1;
        ::_exit(3);  // as a crash: the sleeper's destructor never runs
    });
    const std::optional<std::string> sleeperID = crashing.readLine();
    ASSERT_TRUE(sleeperID);
    ASSERT_EQ(crashing.exitCode(), 3);

    const pid_t sleeper = pid_t(std::stoi(*sleeperID));
    // Gone, or a zombie no one reaps (process 1 of a container need not).
    const auto running = [sleeper] {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string id, name, state;
        return stat >> id >> name >> state && state != "Z";
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running()) << "the sleeper " << sleeper << " outlived the program that started it";
    if (running()) ::kill(sleeper, SIGKILL);
}

}  // namespace processes_test
}  // namespace velto
