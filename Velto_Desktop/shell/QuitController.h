#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velto {

class DesktopAppDelegate;

// Every way of quitting the app leads here: the Quit command, closing the workspace window
// while no tray icon keeps the app reachable, and the signals SIGTERM, SIGINT and SIGHUP (a
// logout, a terminal closed, `kill`). Each asks the delegate, which asks the workspace model
// whether work must end cleanly first; a recording or a transfer is then finished instead of
// cut off, and the final answer comes later through replyToTermination().
class QuitController : public QObject {
    Q_OBJECT

  public:
    // Routes SIGTERM, SIGINT and SIGHUP into a pipe that a controller reads on the main
    // thread. Call once, early in main: a signal that arrives before the event loop runs waits
    // in the pipe and is handled as a quit request then.
    static void installSignalHandlers();

    // `terminate` ends the application (by default: leave the event loop with status 0).
    explicit QuitController(DesktopAppDelegate& delegate, std::function<void()> terminate = {},
                            QObject* parent = nullptr);

    // Quits now, or waits when the delegate answers that quitting must wait.
    void requestQuit();
    // The answer to a request that had to wait: true quits now, false keeps the app running.
    void replyToTermination(bool terminate);
    // A request is waiting for replyToTermination().
    bool isWaiting() const { return waiting_; }

  private:
    void readSignals();

    DesktopAppDelegate& delegate_;
    std::function<void()> terminate_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool waiting_ = false;
};

}  // namespace velto
