#pragma once

// What the two halves of the class Drive-folder work (DriveFolders.h) share: the scheduling
// (DriveFolderWork.cpp) and the attempt for one class (DriveFolderLinking.cpp).

#include <chrono>

#include "platform/Error.h"

namespace velto {

// How long a class whose attempt failed waits before its next automatic attempt.
inline constexpr double kDriveFolderRetrySeconds = 300;

// The attempt was cancelled because the library's class or its request no longer matches the
// request the attempt works for (the class was removed, or its request replaced).
class DriveFolderRequestChanged : public CancellationError {};

// The interval of the wake-up armed `remainingSeconds` before the earliest retry time: rounded
// up to whole milliseconds, so that it never wakes before that time; 0 for a time already past.
std::chrono::milliseconds driveFolderRetryInterval(double remainingSeconds);

}  // namespace velto
