#include "core/BackgroundFileWork.h"

#include <sys/resource.h>
#include <unistd.h>

namespace velto::detail {

// The nice value of a utility job: below interactive work, above idle work. On Linux the
// priority of one thread is set through its thread id.
constexpr int kUtilityNiceValue = 5;

void lowerThreadPriority() {
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (current < kUtilityNiceValue)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kUtilityNiceValue);
}

}  // namespace velto::detail
