#pragma once

#include <signal.h>

#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace velto::testing {

// An X server of the test's own (Xvfb) on a free display, without a window manager; stopped
// with the object.
class XServer {
  public:
    XServer()
        : process_(ChildProcess::start("/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp",
                                                         "-screen", "0", "1600x1200x24"})) {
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

}  // namespace velto::testing
