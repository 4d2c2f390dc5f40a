#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/Files.h"

namespace velto {

// Whether a file's times are sure to show its next write. A file system stamps a write with the
// kernel's coarse clock, cut to the file system's own step: whole seconds, or two, on FAT
// drives, ext4 made with 128-byte inodes and many network mounts; nanoseconds elsewhere, but
// then only as fine as the clock's tick of a few milliseconds. Two writes within one step leave
// a file's size and times as they were, so a rewrite of the same size in that step looks like no
// change at all. Once that clock has passed the file's times by a step, every later write moves
// a time, since no one but the clock sets the change time.

// That clock now, in nanoseconds since 1970.
std::int64_t fileTimesClockNow();
// For tests of a file system whose clock runs behind this machine's (a network server's): runs
// fileTimesClockNow() ahead of the kernel's by `nanoseconds` from now on.
void runLocalClockAheadForTesting(std::int64_t nanoseconds);

// The clock of the file system that holds `stampFile`, an existing file of ours whose times
// may be set to now: its change time once set, as that file system stamps it. A network file
// system stamps times with its server's clock, which may run seconds behind or ahead of this
// machine's; times on it are judged by that clock. fileTimesClockNow() where the stamp cannot
// be set (no such file, or not ours to touch).
std::int64_t fileSystemClockNow(const std::filesystem::path& stampFile);

// The coarsest step the file system may cut the file's times to, judged from the times
// themselves: the largest power of ten of nanoseconds both are multiples of, and two seconds
// for whole seconds (FAT counts modification times in two-second steps).
std::int64_t timeStepOf(const FileIdentity& file);

// How long from `now` (fileTimesClockNow()) until a write of the file is sure to move one of its
// times; 0 once it is.
std::int64_t nanosecondsUntilTimesSettle(const FileIdentity& file, std::int64_t now);

}  // namespace velto
