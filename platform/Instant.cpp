/*
 * Turns the system clock's current reading into an Instant.
 */
#include "platform/Instant.h"

#include <chrono>

namespace velto {

Instant Instant::now() {
    using namespace std::chrono;
    auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // Dividing as double keeps the fraction of a second.
    return fromUnixSeconds(double(sinceEpoch.count()) / 1e9);
}

}  // namespace velto
