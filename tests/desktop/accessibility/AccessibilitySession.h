#pragma once

// What a desktop session gives assistive technology, private to one test program: an X server,
// a D-Bus session bus with the accessibility bus beside it, and this process connected to the
// latter through libatspi. The apps the tests start inherit the environment that points them
// there, with Qt's accessibility switched on.

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/XServer.h"

namespace velto::testing {

class AccessibilitySession : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = std::make_unique<TempDirectory>("a11y");
        // The bus launcher keeps its socket in the runtime folder.
        set("XDG_RUNTIME_DIR", folder_->path().string());
        // When this is set, Qt's bridge talks to that bus without registering the app.
        set("AT_SPI_BUS_ADDRESS", std::nullopt);
        set("DISPLAY", std::nullopt);

        sessionBus_ = std::make_unique<ChildProcess>(ChildProcess::start(
            "/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}));
        const std::optional<std::string> address = sessionBus_->readLine();
        ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
        set("DBUS_SESSION_BUS_ADDRESS", *address);
        busLauncher_ = std::make_unique<ChildProcess>(
            ChildProcess::start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}));

        display_ = std::make_unique<XServer>();
        ASSERT_FALSE(display_->display().empty()) << "Xvfb did not start";
        set("DISPLAY", display_->display());
        set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

        // libatspi finds the accessibility bus through the session bus set above.
        ASSERT_EQ(atspi_init(), 0) << "libatspi found no accessibility bus";
    }

    void TearDown() override {
        atspi_exit();
        display_.reset();
        for (std::unique_ptr<ChildProcess>* process : {&busLauncher_, &sessionBus_}) {
            if (!*process) continue;
            (*process)->kill(SIGTERM);
            (*process)->wait();
            process->reset();
        }
        variables_.clear();
        folder_.reset();
    }

  private:
    void set(const char* name, const std::optional<std::string>& value) {
        variables_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }

    std::unique_ptr<TempDirectory> folder_;
    std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
    std::unique_ptr<ChildProcess> sessionBus_;
    std::unique_ptr<ChildProcess> busLauncher_;
    std::unique_ptr<XServer> display_;
};

}  // namespace velto::testing
