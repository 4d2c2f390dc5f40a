// A second process for the capture client's cross-process tests. It reports on standard
// output, one line per step, flushed at once.
//
//   hold <lease path> <session UUID>   acquires the capture lease, says "held" (or "error "
//                                       and the sentence), waits for a line on standard input,
//                                       releases and says "released"
//   recorders                          says "recorders" followed by the process identifiers of
//                                       the running recorders it finds, each after a blank
//
// The tests also start a copy of this program named like the recorder application, to see
// that a program never judges itself.

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "capture/CaptureCompatibility.h"
#include "capture/CaptureLease.h"

using namespace velto;

namespace {

void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int holdLease(const std::string& path, const std::string& sessionID) {
    std::unique_ptr<CaptureLease> lease;
    try {
        lease = CaptureLease::acquire(path, Uuid::parse(sessionID).value());
    } catch (const std::exception& error) {
        report(std::string("error ") + error.what());
        return 1;
    }
    report("held");
    std::string line;
    std::getline(std::cin, line);
    lease->release();
    report("released");
    return 0;
}

int listRecorders() {
    std::string line = "recorders";
    for (const auto& recorder :
         CaptureCompatibility::runningRecorders(RecorderSignatureVerifier::live())) {
        line += " " + std::to_string(recorder.processID);
    }
    report(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "hold" && argc == 4) return holdLease(argv[2], argv[3]);
        if (command == "recorders" && argc == 2) return listRecorders();
        report("usage: capture_child hold <lease path> <session UUID> | recorders");
        return 64;
    } catch (const std::exception& error) {
        report(std::string("failed ") + error.what());
        return 1;
    }
}
