#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Processes.h"

namespace velto {
namespace processes_test {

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

}  // namespace processes_test
}  // namespace velto
