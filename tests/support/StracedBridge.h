#pragma once

// The real bridge run under strace, which stops, slows or kills it at chosen system calls,
// counted rather than timed, or writes down which files its calls touched.

#include <cstdlib>
#include <string>
#include <vector>

namespace velto::testing {

inline const std::string kStraceProgram = "/usr/bin/strace";

// strace's arguments: where its output goes and what it does (an -e expression), then (in a
// sanitizer build) the bridge's sanitizer without leak checks, which cannot work under ptrace.
// The traced program and its arguments follow.
inline std::vector<std::string> straceArguments(const std::string& output,
                                                const std::string& what) {
    std::vector<std::string> arguments{"-f", "-qq", "-o", output, "-e", what};
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan) {
        arguments.insert(arguments.end(),
                         {"-E", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"});
    }
    return arguments;
}

}  // namespace velto::testing
