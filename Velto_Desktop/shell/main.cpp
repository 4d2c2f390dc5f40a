// Velto Desktop: one running app per library. A later launch on a library that is already open
// hands its request to the running app and ends.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QStyleFactory>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Velto_Desktop/common/ReturnPressesButtons.h"
#include "Velto_Desktop/model/DesktopCommandLine.h"
#include "Velto_Desktop/model/DisplayNeeded.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/shell/DiagnosticsHarness.h"
#include "Velto_Desktop/shell/InstanceChannel.h"
#include "Velto_Desktop/shell/QuitController.h"
#include "Velto_Desktop/shell/StartRefusal.h"
#include "Velto_Desktop/shell/VeltoDesktopApp.h"
#include "Velto_Desktop/shell/VeltoStyle.h"
#include "platform/Error.h"

// The app allocates through jemalloc, backed by transparent huge pages where the system offers
// them. Opening a large library builds a few hundred megabytes of records and copies of the
// stored document before the window can show; with 4 KiB pages the first touch of that memory
// (one page fault per page) cost about as much as decoding the document. The setting is read
// by jemalloc before the first allocation. A sanitizer build links no jemalloc
// (Velto_Desktop/CMakeLists.txt) and leaves the setting out.
//
// One arena for every thread: by default each new thread gets an arena of its own, and the
// kernel finds and clears the arena's first huge page while the thread starts (5-10 ms). Qt hands
// the large fills of a paint to a pool of threads that end after 30 s without work, so the
// first paint of a page after a pause waited that long for them, on the window's thread: the
// open of Agent Connections stalled 23 ms painting where 8 ms do. The app's threads are the
// window's and a few workers, which share one arena without contention worth an arena each.
#ifdef VELTO_DESKTOP_JEMALLOC
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:1";
}
#endif

namespace {

// Answers a command line that asks only for a text, or that the app cannot take, before anything
// else happens: no library is made, no lock or instance channel taken, no window shown. None
// when the app is to start.
std::optional<int> answerCommandLine(const velto::DesktopCommandLine& commandLine) {
    using velto::DesktopCommandLine;
    const auto text = [](std::string_view fixed) {
        // The fixed texts end in a line feed, which the line writer adds itself.
        return fixed.substr(0, fixed.size() - 1);
    };
    if (std::holds_alternative<DesktopCommandLine::Help>(commandLine.request)) {
        velto::writeDiagnosticLine(STDOUT_FILENO, text(velto::kDesktopUsageText));
        return velto::kDesktopExitSuccess;
    }
    if (std::holds_alternative<DesktopCommandLine::Version>(commandLine.request)) {
        velto::writeDiagnosticLine(STDOUT_FILENO, text(velto::kDesktopVersionText));
        return velto::kDesktopExitSuccess;
    }
    if (const auto* usage = std::get_if<DesktopCommandLine::Usage>(&commandLine.request)) {
        velto::writeDiagnosticLine(STDERR_FILENO, "VeltoDesktop: " + usage->reason);
        velto::writeDiagnosticLine(STDERR_FILENO, text(velto::kDesktopUsageText));
        return velto::kDesktopExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::optional<int> answered =
            answerCommandLine(velto::DesktopCommandLine::parse({argv + 1, argv + argc})))
        return *answered;
    // A peer that went away must not end the app: a write to it fails with EPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
    // From here on a termination signal is a quit request like any other.
    velto::QuitController::installSignalHandlers();

    // Read before QApplication, which takes its own options out of argv.
    velto::LaunchEnvironment launch = velto::LaunchEnvironment::fromProcess(argc, argv);
    // Before the library is claimed: a launch that cannot show its window leaves nothing.
    if (velto::lacksDisplay(launch)) {
        velto::writeDiagnosticLine(STDERR_FILENO,
                                   "VeltoDesktop: " + std::string(velto::kNoDisplaySentence));
        return velto::kNoDisplayExit;
    }

    std::optional<velto::InstanceChannel::Claim> instance;
    // Why this launch cannot tell whether an app already runs on its library; it then does not
    // start (StartRefusal.h).
    std::optional<std::string> noChannel;
    try {
        instance = velto::InstanceChannel::claim(launch, velto::linkArguments(launch.arguments));
        if (instance->handedOver()) return 0;
    } catch (const std::exception& error) {
        noChannel = velto::userSentence(error);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Desktop"));
    // Quitting is decided by the quit controller, never by the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    // A diagnostic launch renders the same on every machine.
    if (velto::allowsSyntheticDiagnostics(velto::LaunchOptions(launch.arguments),
                                          velto::chooseLibraryRoot(launch).root,
                                          launch.temporaryFolder)) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QApplication::setStyle(new velto::VeltoStyle);
    // Return and Enter press the button with the keyboard, in every window.
    velto::installReturnPressesButtons();
    if (noChannel) return velto::refuseToStart(*noChannel);

    int status = 0;
    {
        velto::VeltoDesktopApp app(std::move(launch), std::move(instance));
        status = QApplication::exec();
    }
    // The app's tasks ended with it; a cancelled sign-in or check may still be finishing on its
    // worker thread, and the process must not end under it.
    velto::waitForWorkers(std::chrono::seconds(5));
    return status;
}
