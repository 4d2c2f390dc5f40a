#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "capture/CaptureCompatibility.h"
#include "capture/CaptureConfiguration.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

// Real processes named like the recorder application. Other tests may run such processes at
// the same time, so every check here gives any process but its own child a compatible
// declaration, and looks only for its own child in what is found.

namespace velto {
namespace running_recorder_test {

using namespace velto::testing;

const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();

// A verifier that answers for `recorder` what `answer` gives, and for every other process a
// compatible signed declaration. Bundles are all validly signed.
RecorderSignatureVerifier verifierFor(
    pid_t recorder, std::function<std::optional<PropertyListValue>(pid_t)> answer) {
    return RecorderSignatureVerifier{
        .verifyBundle = [](const std::filesystem::path&) { return true; },
        .signedInfo =
            [recorder, answer](pid_t processID) {
                return processID == recorder ? answer(processID) : kCompatibleMetadata();
            },
    };
}

class RunningRecorderTest : public ::testing::Test {
  protected:
    TempDirectory temp;
    CaptureConfiguration configuration = testing::captureConfigurationIn(temp.path());

    // A copy of `program` named VeltoRecorder, in a folder of its own.
    std::filesystem::path recorderCopyOf(const std::filesystem::path& program,
                                         const std::string& folder) {
        std::filesystem::path copy = temp / folder / "VeltoRecorder";
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        return copy;
    }

    // Starts a sleeping recorder and waits until it runs under its new name (exec done).
    ChildProcess startSleepingRecorder() {
        ChildProcess child =
            ChildProcess::start(recorderCopyOf("/bin/sleep", "bin").string(), {"600"});
        EXPECT_TRUE(isListed(child.pid())) << "the recorder never appeared";
        return child;
    }

    static bool isListed(pid_t processID) {
        using namespace std::chrono;
        auto deadline = steady_clock::now() + seconds(10);
        while (steady_clock::now() < deadline) {
            for (const auto& recorder :
                 CaptureCompatibility::runningRecorders(RecorderSignatureVerifier::live())) {
                if (recorder.processID == processID) return true;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    std::optional<std::string> checkFailure(const RecorderSignatureVerifier& verifier) {
        try {
            CaptureCompatibility::check(configuration, verifier);
            return std::nullopt;
        } catch (const CaptureError& error) {
            return error.what();
        }
    }
};

TEST_F(RunningRecorderTest, AnUnsignedRunningCopyBlocksCaptureWithItsPID) {
    ChildProcess recorder = startSleepingRecorder();
    RecorderSignatureVerifier live = RecorderSignatureVerifier::live();
    EXPECT_EQ(checkFailure(verifierFor(recorder.pid(), live.signedInfo)),
              runningSentence(recorder.pid()));
}

TEST_F(RunningRecorderTest, ASignedDeclarationDecidesForARunningCopy) {
    ChildProcess recorder = startSleepingRecorder();
    EXPECT_EQ(
        checkFailure(verifierFor(recorder.pid(), [](pid_t) { return kCompatibleMetadata(); })),
        std::nullopt);
    EXPECT_EQ(checkFailure(verifierFor(recorder.pid(),
                                       [](pid_t) {
                                           return parseXMLPropertyList(
                                               infoPlist("<key>VeltoCaptureProtocolVersion</key>"
                                                         "<integer>1</integer>"));
                                       })),
              runningSentence(recorder.pid()));

    // A compatible, validly signed installed copy does not excuse an incompatible running one.
    installRecorder(configuration.legacyBundleURLs[0], kCompatibleInfo);
    EXPECT_EQ(checkFailure(verifierFor(recorder.pid(), [](pid_t) { return std::nullopt; })),
              runningSentence(recorder.pid()));
}

TEST_F(RunningRecorderTest, ACopyWhoseFileWasDeletedIsStillARecorder) {
    ChildProcess recorder = startSleepingRecorder();
    std::filesystem::remove(temp / "bin" / "VeltoRecorder");
    EXPECT_TRUE(isListed(recorder.pid()));
}

TEST_F(RunningRecorderTest, AProgramNamedLikeTheRecorderNeverJudgesItself) {
    ChildProcess recorder = startSleepingRecorder();
    std::filesystem::path renamed = recorderCopyOf(kChild, "renamed");
    ChildProcess self = ChildProcess::start(renamed.string(), {"recorders"});
    pid_t selfID = self.pid();
    std::optional<std::string> line = self.readLine();
    EXPECT_EQ(self.exitCode(), 0);
    ASSERT_TRUE(line && line->starts_with("recorders")) << line.value_or("(nothing)");

    std::istringstream listed(line->substr(std::string("recorders").size()));
    std::vector<pid_t> found;
    for (pid_t processID; listed >> processID;) found.push_back(processID);
    EXPECT_EQ(std::count(found.begin(), found.end(), selfID), 0) << *line;
    EXPECT_EQ(std::count(found.begin(), found.end(), recorder.pid()), 1) << *line;
}

}  // namespace running_recorder_test
}  // namespace velto
