/*
 * Runs CaptureLease::acquire against real files to check who gets the lock, what the lock file
 * then holds and how a refusal is reported. The fixture's lock path lies two folders below a
 * temporary root, and neither folder exists until a test or an acquire makes it. Competing holders
 * are either a helper process that keeps the lease or a second acquire in the test's own process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureError.h"
#include "capture/CaptureLease.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_lease_test {

using testing::readFile;
using Kind = CaptureError::Kind;
using testing::ChildProcess;
using testing::errorKindOf;
using testing::modeOf;

const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();
// Parsed from lower case, while the record must hold upper case, so the first test also pins the
// case in which the ID is written.
const Uuid kSession = *Uuid::parse("6f1c2e59-0c1b-4c8a-9e3b-2d5a7b0c1d2e");

class CaptureLeaseTest : public ::testing::Test {
  protected:
    // Members initialise in declaration order: temp must stay ahead of folder, and folder ahead of
    // url.
    testing::TempDirectory temp;
    std::filesystem::path folder = temp / "data" / "Velto Capture";
    std::filesystem::path url = folder / "capture.lock";

    // Waits for the child's "held" line before returning; without that, a test's own acquire could
    // win the race against the child's start.
    ChildProcess holdInChild() {
        ChildProcess child = ChildProcess::start(kChild, {"hold", url.string(), kSession.string()});
        EXPECT_EQ(child.readLine(), "held");
        return child;
    }
    // The random session differs from kSession, so a refused attempt that still rewrote the record
    // would show up when a test compares the file's text.
    std::optional<Kind> acquisitionFailure() {
        return errorKindOf<CaptureError>([&] { CaptureLease::acquire(url, Uuid::random()); });
    }
};

TEST_F(CaptureLeaseTest, TheFirstAcquisitionCreatesTheFolderAndAPrivateFileWithOneOwnerRecord) {
    Instant before = Instant::now();
    std::unique_ptr<CaptureLease> lease = CaptureLease::acquire(url, kSession);
    Instant after = Instant::now();

    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(modeOf(url), 0600u);
    std::string record = readFile(url);
    EXPECT_FALSE(record.ends_with("\n"));
    // None of the four values contains a space, so a space could only come from formatting.
    EXPECT_EQ(record.find(' '), std::string::npos) << "compact";
    nlohmann::json owner = nlohmann::json::parse(record);
    EXPECT_EQ(owner.size(), 4u);
    EXPECT_EQ(owner["protocolVersion"], 1);
    EXPECT_EQ(owner["processID"], ::getpid());
    EXPECT_EQ(owner["sessionID"], "6F1C2E59-0C1B-4C8A-9E3B-2D5A7B0C1D2E");
    double acquiredAt = owner["acquiredAt"].get<double>();
    EXPECT_GE(acquiredAt, before.secondsSinceReferenceDate);
    EXPECT_LE(acquiredAt, after.secondsSinceReferenceDate);
}

TEST_F(CaptureLeaseTest, AnExistingFileBecomesPrivateAndHoldsOnlyTheNewRecord) {
    std::filesystem::create_directories(folder);
    // Filler far longer than one record: a write that did not truncate would leave x's after the
    // closing brace and fail the ends_with check.
    std::ofstream(url) << std::string(4096, 'x');
    std::filesystem::permissions(url, std::filesystem::perms(0644));

    std::unique_ptr<CaptureLease> lease = CaptureLease::acquire(url, kSession);

    EXPECT_EQ(modeOf(url), 0600u);
    std::string record = readFile(url);
    EXPECT_TRUE(record.starts_with("{") && record.ends_with("}")) << record;
    EXPECT_EQ(nlohmann::json::parse(record)["sessionID"], kSession.string());
}

TEST_F(CaptureLeaseTest, WhileAnotherProcessHoldsItTheLeaseIsInUseAndTheRecordUntouched) {
    ChildProcess child = holdInChild();
    std::string childRecord = readFile(url);
    EXPECT_EQ(nlohmann::json::parse(childRecord)["processID"], child.pid());

    EXPECT_EQ(acquisitionFailure(), Kind::captureInUse);
    EXPECT_EQ(readFile(url), childRecord);

    child.writeLine("release");
    EXPECT_EQ(child.readLine(), "released");
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_NO_THROW(CaptureLease::acquire(url, kSession));
}

TEST_F(CaptureLeaseTest, AKilledHolderLeavesNoLockBehind) {
    ChildProcess child = holdInChild();
    // SIGKILL cannot be caught, so the child runs no cleanup and the lock has to vanish with the
    // process.
    child.kill(SIGKILL);
    EXPECT_EQ(child.exitCode(), -SIGKILL);
    EXPECT_NO_THROW(CaptureLease::acquire(url, kSession));
}

TEST_F(CaptureLeaseTest, WithinOneProcessASecondAcquisitionIsRefusedUntilRelease) {
    std::unique_ptr<CaptureLease> lease = CaptureLease::acquire(url, kSession);
    std::string record = readFile(url);
    EXPECT_EQ(acquisitionFailure(), Kind::captureInUse);
    EXPECT_EQ(readFile(url), record);

    lease->release();
    lease->release();
    std::unique_ptr<CaptureLease> next = CaptureLease::acquire(url, Uuid::random());
    lease.reset();  // destroying a released lease must not touch the new holder's lock
    EXPECT_EQ(acquisitionFailure(), Kind::captureInUse);
}

TEST_F(CaptureLeaseTest, ReleaseIsSafeFromSeveralThreadsAtOnce) {
    std::unique_ptr<CaptureLease> lease = CaptureLease::acquire(url, kSession);
    std::vector<std::thread> threads;
    // The threads capture lease by reference, so it must outlive the joins below.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { lease->release(); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_NO_THROW(CaptureLease::acquire(url, kSession));
}

TEST_F(CaptureLeaseTest, ALinkOrAFolderAtThePathMakesTheLeaseUnavailable) {
    std::filesystem::create_directories(folder);
    std::filesystem::path target = temp / "target.lock";
    // The target exists and has content, so an acquire that followed the link would succeed or
    // damage it, and either would be noticed.
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, url);
    EXPECT_EQ(acquisitionFailure(), Kind::leaseUnavailable);
    EXPECT_EQ(readFile(target), "keep");

    // Removes the link itself, not its target, which frees the path for the folder case.
    std::filesystem::remove(url);
    std::filesystem::create_directory(url);
    EXPECT_EQ(acquisitionFailure(), Kind::leaseUnavailable);
}

TEST_F(CaptureLeaseTest, ARelativePathIsAnInvalidConfigurationAndTouchesNothing) {
    // Resolves against the working directory, not temp, so the last check looks for a stray folder
    // there.
    std::filesystem::path relative = "Velto Capture Relative Test/capture.lock";
    EXPECT_EQ(errorKindOf<CaptureError>([&] { CaptureLease::acquire(relative, kSession); }),
              Kind::invalidConfiguration);
    EXPECT_FALSE(std::filesystem::exists(relative.parent_path()));
}

TEST_F(CaptureLeaseTest, AFolderThatCannotBeCreatedIsThePlatformsError) {
    // A regular file at "data" cannot be a parent folder, so creating "data/Velto Capture" fails.
    std::ofstream(temp / "data") << "a file where the folder should be";
    EXPECT_THROW(CaptureLease::acquire(url, kSession), FileSystemError);
}

}  // namespace capture_lease_test
}  // namespace velto
