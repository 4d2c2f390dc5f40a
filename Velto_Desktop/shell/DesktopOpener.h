#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace velto {

// How long the desktop's opener has to report a failure. `xdg-open` without a handler ends
// with an error within a fraction of a second; one that started a browser may stay running for
// as long as the browser does, which counts as opened.
inline constexpr std::chrono::milliseconds kOpenerVerdictWait{2000};

// Hands `target` (a web address or a file URL) to the desktop's opener, `xdg-open` found on
// PATH, as its only argument; no shell ever sees it. True when the opener is still running
// after `wait` or ended with status 0 within it; false when there is no opener, it could not
// be started, or it ended otherwise. An opener still running is left to finish on its own; when
// it ends otherwise than with status 0 after all (a browser slow to fail), `failedLater` is
// called on the main thread.
bool openWithDesktopOpener(const QString& target,
                           std::chrono::milliseconds wait = kOpenerVerdictWait,
                           std::function<void()> failedLater = {});

}  // namespace velto
