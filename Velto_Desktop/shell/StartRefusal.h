#pragma once

// A launch that cannot make sure it is the only Velto Desktop on its library does not start:
// the student asked for their library's window, not for a second app working on the same
// library beside the first (both polling it, importing its lecture feed, filing recordings),
// and an app that silently does not open would leave them guessing. So the launch says why, in
// an alert and on standard error, and ends once the alert is closed.

#include <string>
#include <string_view>

namespace velto {

inline constexpr std::string_view kCannotCheckSingleInstanceSentence =
    "Velto Desktop did not start, because it cannot make sure that it is the only Velto Desktop "
    "open on this library. Your files have been preserved.";

// Shows the sentence and `reason` (why the check could not be made), waits until the alert is
// closed and returns the exit status. Needs the Qt application; nothing of the library is read.
int refuseToStart(const std::string& reason);

}  // namespace velto
