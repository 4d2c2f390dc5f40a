// A second process for the capture client's cross-process tests. It reports on standard
// output, one line per step, flushed at once.
//
//   hold <lease path> <session UUID>   acquires the capture lease, says "held" (or "error "
//                                       and the sentence), waits for a line on standard input,
//                                       releases and says "released"
//   recorders <process table>          waits for a line on standard input, then says
//                                       "recorders" followed by the process identifiers of the
//                                       running recorders it finds in the table, each after a
//                                       blank
//   record <lease path> <staging folder> <recordings folder> <class UUID> <class name>
//                                       records a local take through the capture coordinator
//                                       from the sound server PULSE_SERVER names, says
//                                       "recording" once it runs (or
//                                       "error " and the sentence), then "recorded " and the
//                                       seconds recorded each time the recorder counts more, and
//                                       records until a line on standard input stops it
//                                       ("finished " and the path) or the process is killed
//   recover <lease path>               finalizes the interrupted takes of the journal beside the
//                                       lease and says "recovered <seconds> <path>" for each
//
// The tests also list this program in a process table of their own as the recorder
// application, to see that a program never judges itself.

#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCompatibility.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureLease.h"
#include "capture/TakeRecovery.h"
#include "platform/Instant.h"
#include "platform/audio/SoundServer.h"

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

int listRecorders(const std::string& processTable) {
    std::string wait;
    std::getline(std::cin, wait);
    std::string line = "recorders";
    for (const auto& recorder :
         CaptureCompatibility::runningRecorders(RecorderSignatureVerifier::live(), processTable)) {
        line += " " + std::to_string(recorder.processID);
    }
    report(line);
    return 0;
}

int recordTake(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    CaptureConfiguration configuration{
        .stagingDirectory = argv[3],
        .catalogURL = std::filesystem::path(argv[3]) / "classes.json",
        .leaseURL = argv[2]};
    auto engine = std::make_unique<AudioRecorder>(
        IngestManager{.stagingDirectory = configuration.stagingDirectory},
        AudioRecorder::Dependencies::live());
    std::shared_ptr<CaptureCoordinator> coordinator = CaptureCoordinator::create(
        std::move(engine), configuration, [] {}, [] { return Instant::now(); });
    std::optional<Uuid> classID = Uuid::parse(argv[5]);
    if (!classID) {
        report("error not a class UUID");
        return 64;
    }
    int status = 0;
    coordinator->startLocal(*classID, Text(std::string(argv[6])), argv[4],
                            [&](std::exception_ptr failure) {
                                if (!failure) {
                                    report("recording");
                                    return;
                                }
                                try {
                                    std::rethrow_exception(failure);
                                } catch (const std::exception& error) {
                                    report(std::string("error ") + error.what());
                                }
                                status = 1;
                                application.exit(1);
                            });
    // What the recorder itself counts, as it counts it: a test compares the file with this
    // rather than with its own clock.
    QObject::connect(coordinator.get(), &CaptureCoordinator::durationChanged, &application,
                     [&] { report("recorded " + std::to_string(coordinator->duration())); });
    QObject::connect(coordinator.get(), &CaptureCoordinator::lastFinalizedChanged, &application,
                     [&] {
                         report("finished " + coordinator->lastFinalized()->audioURL.string());
                         application.exit(0);
                     });
    // A line on standard input stops the take.
    std::thread([&] {
        std::string line;
        std::getline(std::cin, line);
        QMetaObject::invokeMethod(&application, [&] { coordinator->stop(); });
    }).detach();
    int code = application.exec();
    return status ? status : code;
}

int recoverTakes(const std::string& leasePath) {
    for (const RecoveredTake& take : TakeRecovery::recoverInterrupted(leasePath)) {
        report("recovered " + std::to_string(take.durationSeconds) + " " +
               take.capture.audioURL.string());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "hold" && argc == 4) return holdLease(argv[2], argv[3]);
        if (command == "recorders" && argc == 3) return listRecorders(argv[2]);
        if (command == "record" && argc == 7) return recordTake(argc, argv);
        if (command == "recover" && argc == 3) return recoverTakes(argv[2]);
        report("usage: capture_child hold <lease path> <session UUID> | recorders <table>");
        return 64;
    } catch (const std::exception& error) {
        report(std::string("failed ") + error.what());
        return 1;
    }
}
