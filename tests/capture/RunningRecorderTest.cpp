#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/CaptureCompatibility.h"
#include "capture/CaptureConfiguration.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

// Running copies of the recorder application: real processes, listed in the test's own process
// table as running a program named like the recorder, so that no other test's programs are seen
// here and none of these is seen by another test.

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
    const std::string recorderProgram = (temp / "bin" / "VeltoRecorder").string();

    // A sleeping process, listed as running the recorder application.
    ChildProcess startSleepingRecorder(const std::string& program) {
        ChildProcess child = ChildProcess::start("/bin/sleep", {"600"});
        listProcess(configuration.processTable, child.pid(), program);
        return child;
    }

    std::vector<pid_t> recordersFound() const {
        std::vector<pid_t> found;
        for (const auto& recorder : CaptureCompatibility::runningRecorders(
                 RecorderSignatureVerifier::live(), configuration.processTable))
            found.push_back(recorder.processID);
        return found;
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
    EXPECT_EQ(checkFailure(RecorderSignatureVerifier::live()), std::nullopt)
        << "nothing runs in the table yet";
    ChildProcess recorder = startSleepingRecorder(recorderProgram);
    RecorderSignatureVerifier live = RecorderSignatureVerifier::live();
    EXPECT_EQ(checkFailure(verifierFor(recorder.pid(), live.signedInfo)),
              runningSentence(recorder.pid()));
}

TEST_F(RunningRecorderTest, ASignedDeclarationDecidesForARunningCopy) {
    ChildProcess recorder = startSleepingRecorder(recorderProgram);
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

// Only the program's file name counts: a copy whose file was deleted while it runs (the kernel
// adds " (deleted)" to its path) is still a recorder; a program of another name is not.
TEST_F(RunningRecorderTest, TheProgramsFileNameMakesARecorder) {
    ChildProcess deleted = startSleepingRecorder(recorderProgram + " (deleted)");
    ChildProcess other = startSleepingRecorder((temp / "bin" / "VeltoRecorderHelper").string());
    EXPECT_EQ(recordersFound(), std::vector<pid_t>{deleted.pid()});
}

TEST_F(RunningRecorderTest, AProgramNamedLikeTheRecorderNeverJudgesItself) {
    ChildProcess recorder = startSleepingRecorder(recorderProgram);
    ChildProcess self =
        ChildProcess::start(kChild, {"recorders", configuration.processTable.string()});
    const pid_t selfID = self.pid();
    listProcess(configuration.processTable, selfID, (temp / "renamed" / "VeltoRecorder").string());
    self.writeLine("");  // listed: it may look
    std::optional<std::string> line = self.readLine();
    EXPECT_EQ(self.exitCode(), 0);
    ASSERT_TRUE(line && line->starts_with("recorders")) << line.value_or("(nothing)");

    std::istringstream listed(line->substr(std::string("recorders").size()));
    std::vector<pid_t> found;
    for (pid_t processID; listed >> processID;) found.push_back(processID);
    EXPECT_EQ(found, std::vector<pid_t>{recorder.pid()}) << *line;
}

}  // namespace running_recorder_test
}  // namespace velto
