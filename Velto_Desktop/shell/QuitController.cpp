#include "Velto_Desktop/shell/QuitController.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "Velto_Desktop/shell/DesktopAppDelegate.h"

namespace velto {

namespace {

// The self-pipe: a signal handler may only do async-signal-safe work, so it writes one byte
// and the main thread does the rest.
int signalPipe[2] = {-1, -1};

void forwardSignal(int signalNumber) {
    int savedError = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a quit request
    errno = savedError;
}

}  // namespace

void QuitController::installSignalHandlers() {
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
}

QuitController::QuitController(DesktopAppDelegate& delegate, std::function<void()> terminate,
                               QObject* parent)
    : QObject(parent), delegate_(delegate), terminate_(std::move(terminate)) {
    // exit() rather than quit(): quit() closes the windows first, and closing the workspace
    // window is itself a quit request.
    if (!terminate_) terminate_ = [] { QCoreApplication::exit(0); };
    if (signalPipe[0] >= 0) {
        signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, &QuitController::readSignals);
    }
}

void QuitController::requestQuit() {
    if (delegate_.applicationShouldTerminate() == DesktopAppDelegate::TerminateReply::later) {
        waiting_ = true;
        return;
    }
    waiting_ = false;
    terminate_();
}

void QuitController::replyToTermination(bool terminate) {
    waiting_ = false;
    if (terminate) terminate_();
}

void QuitController::readSignals() {
    // Several signals in a row are one request.
    unsigned char bytes[64];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    requestQuit();
}

}  // namespace velto
