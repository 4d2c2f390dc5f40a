#pragma once

#include <QString>

namespace velto {

// The app's one label for a length of time in seconds: minutes and seconds, "62:05", the
// minutes never wrapped into hours so a long lecture still reads as one count. A time that
// is not a number, infinite, or too long for a 64-bit count of seconds reads "Unknown time";
// a negative one counts as none. Used wherever a time of a recording is shown.
QString formatDuration(double seconds);

}  // namespace velto
