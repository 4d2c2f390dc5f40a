#pragma once

// A launch that cannot make sure it is the only Velto Desktop on its library does not start.
// Two apps on one library would both poll it, import the lecture feed and file recordings, and
// the student could not tell which window holds what; an app that simply does not open would
// leave them guessing. So the launch says why, in an alert and on standard error, and ends once
// the alert is closed.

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
