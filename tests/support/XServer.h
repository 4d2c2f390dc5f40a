#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace velto::testing {

// An X server of the test's own (Xvfb) on a free display, without a window manager, its one
// screen `screen` ("WIDTHxHEIGHT") large; stopped with the object.
class XServer {
  public:
    explicit XServer(const std::string& screen = "1600x1200")
        : process_(ChildProcess::start("/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp",
                                                         "-screen", "0", screen + "x24"})) {
        if (std::optional<std::string> number = process_.readLine()) display_ = ":" + *number;
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        process_.kill(SIGTERM);
        process_.wait();
    }

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

  private:
    ChildProcess process_;
    std::string display_;
};

// A window manager (openbox, which frames windows with a title bar and borders as a desktop's
// does) on the display DISPLAY names; stopped with the object.
class WindowManager {
  public:
    WindowManager() : process_(ChildProcess::start("/usr/bin/openbox", {"--sm-disable"})) {}
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() {
        process_.kill(SIGTERM);
        process_.wait();
    }

    // Waits until it manages the screen: it has named itself on the root window, as window
    // managers do once they are ready. False when that did not happen within `timeout`.
    bool waitUntilManaging(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            ChildProcess query =
                ChildProcess::start("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            const std::optional<std::string> line = query.readLine();
            query.wait();
            if (line && line->find("window id") != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

  private:
    ChildProcess process_;
};

}  // namespace velto::testing
