#pragma once

// What the benchmarks that start the real app share: the programs beside the benchmark, a
// private home and X server for them, and the CPU time a started process has used.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchLibraries.h"
#include "bench/PrivateDisplay.h"
#include "tests/support/TempDirectory.h"

namespace velto::bench {

// A path in the benchmark build, relative to its top folder.
inline std::filesystem::path besideThisProgram(const std::string& relative) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / relative;
}

// The VeltoDesktop of the same build, or the one VELTO_DESKTOP names.
inline std::string desktopProgram() {
    if (const char* given = std::getenv("VELTO_DESKTOP")) return given;
    return besideThisProgram("bin/VeltoDesktop").string();
}

// Home, XDG folders and the runtime folder of the app's socket in one private folder, and the
// private X server; made once for the whole run, on first use.
inline PrivateXServer& privateDisplay() {
    // Short: the app's socket path in the runtime folder must fit a socket address.
    static testing::TempDirectory folder("vlx");
    static PrivateXServer server;
    static const bool prepared = [] {
        usePrivateHome(folder.path());
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        // The programs talk to no desktop session's bus during the measurement.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        return true;
    }();
    (void)prepared;
    return server;
}

// User and system time of a process so far, in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace velto::bench
