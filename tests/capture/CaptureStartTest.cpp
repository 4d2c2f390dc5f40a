// Starting a recording through the coordinator: what refuses a start, the wait for the
// microphone permission, cancellation, the lease, and what a failed start gives back.

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/CaptureLease.h"
#include "tests/capture/CoordinatorTesting.h"
#include "tests/support/ErrorTesting.h"

namespace velto {
namespace capture_start_test {

using Kind = CaptureError::Kind;
using testing::ChildProcess;
using testing::errorKindOf;
using testing::kCaptureClassID;
using testing::kCoordinatorNow;
using testing::kTwoClasses;
using testing::PublishedFields;
using testing::StartOutcome;

// Writes the class list before a test makes its coordinator, so that synced starts can find "CS
// 101" and "BIO 210" by their course codes.
class CaptureStartTest : public testing::CoordinatorTest {
  protected:
    void SetUp() override {
        CoordinatorTest::SetUp();
        writeClassList(kTwoClasses);
    }
};

TEST_F(CaptureStartTest, ASyncedStartRecordsASessionOfTheClassAtTheClocksTime) {
    CaptureCoordinator& c = makeCoordinator();
    std::shared_ptr<StartOutcome> outcome = startSynced("CS 101", Text("1AbC-_x"));
    EXPECT_TRUE(outcome->succeeded()) << outcome->failure.value_or("");
    EXPECT_EQ(c.state(), CaptureState::recording);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    ASSERT_TRUE(c.activeSession());
    const CaptureSession& session = *c.activeSession();
    // Only the course code and the Drive folder were passed to the start. The class id and the
    // name "Data Structures" must therefore come from the class list.
    EXPECT_EQ(session.academicClassID, kCaptureClassID);
    EXPECT_EQ(session.destination,
              (CaptureDestination{
                  .name = "Data Structures", .courseCode = "CS 101", .driveFolderID = "1AbC-_x"}));
    EXPECT_EQ(session.startedAt, kCoordinatorNow);
    EXPECT_EQ(session.timeZoneIdentifier, "America/Los_Angeles");
    EXPECT_TRUE(CaptureCoordinator::isRetained(session.id));

    // The lease names this process and session while the session records.
    EXPECT_EQ(leaseRecordProcess(), ::getpid());
    EXPECT_FALSE(leaseIsFree());

    stopAndFinish();
    expectEverythingGivenBack();
}

TEST_F(CaptureStartTest, ASecondStartWhileTheFirstWaitsForPermissionIsRefusedAndChangesNothing) {
    // With the permission undecided, a start stops in requestingPermission until
    // answerPermission() is called, which holds the first start open for the checks.
    status = Status::notDetermined;
    recorderProblem.reset();
    CaptureCoordinator& c = makeCoordinator();
    std::shared_ptr<StartOutcome> first = startSynced("CS 101");
    ASSERT_EQ(c.state(), CaptureState::requestingPermission);

    PublishedFields before = PublishedFields::of(c);
    // Counted besides the fields, because a signal sent again with an unchanged value would leave
    // the snapshots equal.
    int signalsBefore = signalCount;
    // These refusals come out of the call as exceptions. A start that was let in reports a later
    // failure through its StartOutcome instead.
    EXPECT_EQ(errorKindOf<CaptureError>([&] { startSynced("BIO 210"); }), Kind::captureInUse);
    EXPECT_EQ(errorKindOf<CaptureError>([&] { startLocal(); }), Kind::captureInUse);
    EXPECT_EQ(PublishedFields::of(c), before);
    EXPECT_EQ(signalCount, signalsBefore);
    // The two refused starts asked no question of their own.
    EXPECT_EQ(accessRequests, 1);

    // A reload meanwhile leaves the waiting start's state and status alone.
    recorderProblem = "The recorder is outdated.";
    c.reloadDestinations();
    EXPECT_EQ(c.state(), CaptureState::requestingPermission);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    EXPECT_EQ(c.compatibilityIssue(), std::nullopt);
    // Cleared before the answer, so the waiting start goes on without a recorder problem.
    recorderProblem.reset();

    answerPermission(true);
    EXPECT_TRUE(first->succeeded()) << first->failure.value_or("");
    EXPECT_EQ(c.state(), CaptureState::recording);
    // The first start continues with its own class; the refused "BIO 210" has left no trace in it.
    EXPECT_EQ(c.activeSession()->destination.courseCode, "CS 101");
    stopAndFinish();
    expectEverythingGivenBack();
}

TEST_F(CaptureStartTest, AStartWhileTheLastSessionFinalizesIsRefused) {
    CaptureCoordinator& c = makeCoordinator();
    ASSERT_TRUE(startLocal()->succeeded());
    // Without finish() the session stays in finalizing, which keeps the coordinator occupied for
    // the two attempts below.
    c.stop();
    ASSERT_EQ(c.state(), CaptureState::finalizing);

    PublishedFields before = PublishedFields::of(c);
    EXPECT_EQ(errorKindOf<CaptureError>([&] { startLocal(); }), Kind::captureInUse);
    EXPECT_EQ(errorKindOf<CaptureError>([&] { startSynced("BIO 210"); }), Kind::captureInUse);
    EXPECT_EQ(PublishedFields::of(c), before);

    made.back()->finish(true);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !c.activeSession(); }));
    EXPECT_EQ(c.state(), CaptureState::idle);
    expectEverythingGivenBack();
}

TEST_F(CaptureStartTest, CancellationCountsOnlyOnceThePermissionQuestionIsAnswered) {
    status = Status::notDetermined;
    CaptureCoordinator& c = makeCoordinator();
    struct Case {
        bool granted;
        Kind failure;
    };
    // Both rounds cancel before the answer. Once the answer is in, a grant ends as cancelled,
    // while a refusal ends as permissionDenied: the denial takes precedence over the cancellation.
    for (const Case& item : {Case{true, Kind::cancelled}, Case{false, Kind::permissionDenied}}) {
        SCOPED_TRACE(item.granted ? "granted" : "refused");
        status = Status::notDetermined;
        // The lease file outlives the lease, so it must be removed before each round. Otherwise
        // the check that it does not exist would find an old file and say nothing about this
        // round.
        std::filesystem::remove(configuration.leaseURL);  // left by the last check of it
        CaptureStartHandle handle;
        std::shared_ptr<StartOutcome> outcome = startSynced("CS 101", std::nullopt, &handle);
        handle.cancel();
        EXPECT_FALSE(outcome->finished) << "the start still waits for the answer";
        EXPECT_EQ(c.state(), CaptureState::requestingPermission);

        answerPermission(item.granted);
        EXPECT_EQ(outcome->kind, item.failure);
        EXPECT_EQ(c.state(), CaptureState::blocked);
        // The caller's outcome and the coordinator's status must carry the same sentence.
        EXPECT_EQ(c.statusMessage(), outcome->failure);
        EXPECT_FALSE(std::filesystem::exists(configuration.leaseURL)) << "the lease never taken";
        EXPECT_TRUE(made.empty());
        expectEverythingGivenBack();
    }

    // A handle cancelled after its start has succeeded changes nothing.
    status = Status::authorized;
    CaptureStartHandle handle;
    // With permission already granted the start succeeds within the call, so the cancellation
    // below comes too late to count.
    ASSERT_TRUE(startSynced("CS 101", std::nullopt, &handle)->succeeded());
    handle.cancel();
    EXPECT_EQ(c.state(), CaptureState::recording);
    stopAndFinish();
}

TEST_F(CaptureStartTest, ALeaseHeldByAnotherProcessFailsTheStartAfterPermissionAndHoldsNothing) {
    std::filesystem::create_directories(configuration.leaseURL.parent_path());
    // The holder is a separate process with its own process id, so the lease record can show whose
    // lease it is.
    ChildProcess holder =
        ChildProcess::start(velto::testing::builtPath(VELTO_CAPTURE_CHILD).string(),
                            {"hold", configuration.leaseURL.string(), Uuid::random().string()});
    // Waits for the child's word that it holds the lease. Without it the start could get there
    // first and succeed.
    ASSERT_EQ(holder.readLine(), "held");

    status = Status::notDetermined;
    CaptureCoordinator& c = makeCoordinator();
    std::shared_ptr<StartOutcome> outcome = startSynced("CS 101");
    EXPECT_EQ(c.state(), CaptureState::requestingPermission);
    answerPermission(true);

    // Here captureInUse arrives through the outcome and not as an exception, since the start had
    // already been let in and was waiting for permission.
    EXPECT_EQ(outcome->kind, Kind::captureInUse);
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(c.statusMessage(), sentence(CaptureError::captureInUse()));
    EXPECT_EQ(c.activeSession(), std::nullopt);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(leaseRecordProcess(), holder.pid()) << "the holder's record stays";

    holder.writeLine("release");
    // Waits for the release to be confirmed, so that the attempt below cannot collide with the
    // child.
    ASSERT_EQ(holder.readLine(), "released");
    // Nothing of this process holds the lease: even here it can be taken again.
    EXPECT_NO_THROW(CaptureLease::acquire(configuration.leaseURL, Uuid::random()));
}

TEST_F(CaptureStartTest, AClassRemovedWhileThePermissionQuestionIsOpenFailsAfterTheLease) {
    status = Status::notDetermined;
    CaptureCoordinator& c = makeCoordinator();
    std::shared_ptr<StartOutcome> outcome = startSynced("CS 101");
    // Takes "CS 101" off the list after the start was accepted. The failure after the answer shows
    // that the class is looked up again then and not carried over from the beginning.
    writeClassList(R"([{"name":"Cell Biology","course_code":"BIO 210"}])");
    answerPermission(true);

    EXPECT_EQ(outcome->kind, Kind::invalidDestination);
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(c.statusMessage(), sentence(CaptureError::invalidDestination()));
    // The record keeps the last holder's process id even after the release. It proves that the
    // lease was taken, while expectEverythingGivenBack() below checks that it is not kept.
    EXPECT_EQ(leaseRecordProcess(), ::getpid()) << "the lease was taken";
    EXPECT_TRUE(made.empty());
    // The published list follows the file too: only the one class written during the wait is left.
    EXPECT_EQ(c.destinations().size(), 1u);
    expectEverythingGivenBack();
}

TEST_F(CaptureStartTest, AnEngineThatCannotStartEndsBlockedWithItsSentenceAndNoLease) {
    CaptureCoordinator& c = makeCoordinator();
    // Makes the fake recorder fail while preparing, a step that comes after the session and the
    // lease exist. Both have to be undone.
    script.prepares = false;
    std::shared_ptr<StartOutcome> outcome = startLocal();
    const std::string engineSentence = "The audio recorder could not prepare the output file.";
    EXPECT_EQ(outcome->failure, engineSentence);
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(c.statusMessage(), engineSentence);
    EXPECT_EQ(sessionIDs.size(), 1u) << "the session existed until the engine failed";
    EXPECT_EQ(leaseRecordProcess(), ::getpid());
    expectEverythingGivenBack();

    // Blocked does not forbid the next start.
    script.prepares = true;
    // The same coordinator starts again from blocked, and after a good session the engine's old
    // sentence is gone from the status.
    EXPECT_TRUE(startLocal()->succeeded());
    stopAndFinish();
    EXPECT_EQ(c.state(), CaptureState::idle);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
}

TEST_F(CaptureStartTest, ALocalStartWritesIntoTheClassFolderOutsideTheStagingFolder) {
    CaptureCoordinator& c = makeCoordinator();
    ASSERT_TRUE(startLocal("Data Structures & Algorithms")->succeeded());
    ASSERT_TRUE(c.activeSession());
    const CaptureSession session = *c.activeSession();
    // A local start is given no course code, so the class name serves as both.
    EXPECT_EQ(session.destination,
              (CaptureDestination{.name = "Data Structures & Algorithms",
                                  .courseCode = "Data Structures & Algorithms"}));
    ASSERT_EQ(made.size(), 1u);
    // The folder is named by the class id, so classes with different ids do not share one even if
    // their names match. In the file name "&" becomes "-", while the destination above keeps the
    // name as given; the session id at the end tells apart recordings made in the same minute.
    EXPECT_EQ(made[0]->url(),
              recordings / kCaptureClassID.string() /
                  ("Data Structures - Algorithms_2026-09-28_1405_" + session.id.string() + ".m4a"));
    stopAndFinish();

    // Recordings kept on this computer never go where the transcription server looks.
    std::shared_ptr<StartOutcome> inside = std::make_shared<StartOutcome>();
    // Calls the coordinator directly to choose a folder inside the staging directory. The count of
    // recordings stays at 1, so the refusal comes before a recording object is made.
    c.startLocal(kCaptureClassID, "Data Structures", configuration.stagingDirectory / "Mine",
                 testing::completionInto(inside));
    EXPECT_EQ(inside->kind, Kind::invalidConfiguration);
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(made.size(), 1u);
    expectEverythingGivenBack();
}

}  // namespace capture_start_test
}  // namespace velto
