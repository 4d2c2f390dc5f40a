#pragma once

// What the benchmarks that start the real app share: the programs beside the benchmark, a
// private home and X server for them, the app started there, and the CPU time and memory a
// started process has used.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/BenchLibraries.h"
#include "bench/PrivateDisplay.h"
#include "tests/support/ChildProcess.h"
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

// The app started on a library, with its window mapped; quit when this goes away.
class RunningApp {
  public:
    explicit RunningApp(const std::filesystem::path& library) {
        WindowMapWatch watch(privateDisplay().display());
        process_.emplace(
            testing::ChildProcess::start(desktopProgram(), {"--profile-root", library.string()}));
        auto mapped = watch.waitForWindow(
            "Velto", std::chrono::steady_clock::now() + std::chrono::seconds(60));
        if (!mapped) throw std::runtime_error("the app's window was not mapped within a minute");
        window_ = mapped->window;
    }
    ~RunningApp() {
        process_->kill(SIGTERM);
        process_->wait();
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    xcb_window_t window() const { return window_; }
    pid_t pid() const { return process_->pid(); }

  private:
    std::optional<testing::ChildProcess> process_;
    xcb_window_t window_ = 0;
};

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

// The resident memory of a process now (VmRSS), in megabytes; 0 once it is gone.
inline double residentMegabytes(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return double(std::stoull(line.substr(6))) / 1024.0;
    }
    return 0;
}

}  // namespace velto::bench
