#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace velto {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

std::atomic<std::int64_t>& localClockAhead() {
    static std::atomic<std::int64_t> ahead = 0;
    return ahead;
}

}  // namespace

std::int64_t fileTimesClockNow() {
    // The clock the kernel stamps file times with: its real-time clock as of the last tick,
    // which the fine one (CLOCK_REALTIME) runs ahead of by up to a tick.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec +
           localClockAhead().load();
}

void runLocalClockAheadForTesting(std::int64_t nanoseconds) {
    localClockAhead().store(nanoseconds);
}

std::int64_t fileSystemClockNow(const std::filesystem::path& stampFile) {
    const int fd = ::open(stampFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fileTimesClockNow();
    const FileDescriptor stamp(fd);
    struct stat status {};
    // Null times: "now", as the file system holding the file tells it (a network file system
    // asks its server).
    if (::futimens(fd, nullptr) != 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return fileTimesClockNow();
    }
    return std::int64_t(status.st_ctim.tv_sec) * kNanosecondsPerSecond + status.st_ctim.tv_nsec;
}

std::int64_t timeStepOf(const FileIdentity& file) {
    std::int64_t step = 1;
    while (step < kNanosecondsPerSecond && file.modificationNanoseconds % (step * 10) == 0 &&
           file.changeNanoseconds % (step * 10) == 0) {
        step *= 10;
    }
    return step == kNanosecondsPerSecond ? 2 * kNanosecondsPerSecond : step;
}

std::int64_t nanosecondsUntilTimesSettle(const FileIdentity& file, std::int64_t now) {
    // A later write is stamped no earlier than the step `now` falls in; it moves a time once
    // that step begins after the later of the file's two times.
    const std::int64_t latest = std::max(file.modificationNanoseconds, file.changeNanoseconds);
    return std::max<std::int64_t>(0, latest + timeStepOf(file) - now);
}

}  // namespace velto
