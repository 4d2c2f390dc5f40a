// The recorder engine with fake platform operations and fake recording objects, under a real
// QCoreApplication: reports travel through the event loop as they do in the app.

#include <gtest/gtest.h>

#include <QTimer>
#include <cmath>
#include <fstream>
#include <thread>

#include "capture/AudioRecorder.h"
#include "capture/RecordingError.h"
#include "capture/RecordingManifest.h"
#include "platform/Instant.h"
#include "tests/capture/FakeRecording.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_recorder_test {

using namespace std::chrono_literals;
using Status = AudioRecorder::AuthorizationStatus;
using testing::errorKindOf;
using testing::FakeRecording;
using testing::processEventsUntil;

// Drives the engine through a Dependencies value whose lambdas read and write the fixture. A test
// sets the status, the description flag or the script, starts a recording, and then plays the
// platform's part through the pointers in made. An asynchronous recording ends when the test calls
// finish(), unless its script finishes it on stop. Such reports are queued, so the event loop has
// to run before their effect can be checked. What the engine did is read back from calls,
// markersWritten, sessionsEnded and quitReplies. Each engine is a local of its test, so the
// captured fixture outlives it.
class AudioRecorderTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    testing::ScopedEnvironment zone{"TZ", "America/Los_Angeles"};
    IngestManager ingest{.stagingDirectory = temp / "Lectures" / "Incoming"};

    // The fake platform.
    bool hasDescription = true;
    // Authorized from the start, so tests of other matters can record without asking for
    // permission.
    Status status = Status::authorized;
    int accessRequests = 0;
    // Holds the engine's completion until the test calls it, which leaves room to check the state
    // between question and answer.
    std::function<void(bool)> pendingAccess;
    // Set it before startRecording(), which builds the recording from it. A test may change it
    // between two starts of one engine.
    FakeRecording::Script script;
    std::vector<FakeRecording*> made;  // owned by the engine while it keeps them
    // One log for all recordings of a test, in call order; a test that loops over cases clears it
    // for each round.
    std::vector<std::string> calls;
    std::vector<std::filesystem::path> markersWritten;

    // What the engine told its owner.
    std::vector<std::pair<std::filesystem::path, bool>> sessionsEnded;
    int quitReplies = 0;

    void SetUp() override { testing::coreApplication(); }

    AudioRecorder::Dependencies dependencies() {
        return AudioRecorder::Dependencies{
            .hasMicrophoneUsageDescription = [this] { return hasDescription; },
            .authorizationStatus = [this] { return status; },
            .requestAccess =
                [this](std::function<void(bool)> completion) {
                    ++accessRequests;
                    pendingAccess = std::move(completion);
                },
            .makeRecorder =
                [this](const std::filesystem::path& url, const AudioSettings& settings) {
                    // Checked for every recording made: the engine must ask for the settings of a
                    // default AudioConfig.
                    EXPECT_EQ(settings, AudioConfig{}.recorderSettings());
                    auto recording = std::make_unique<FakeRecording>(url, script, calls);
                    // The raw pointer is taken before the move below, which leaves recording
                    // empty.
                    made.push_back(recording.get());
                    return std::unique_ptr<AudioRecording>(std::move(recording));
                },
            .writeManifest =
                [this](const std::filesystem::path& url) {
                    // Noted before the write, so an attempt counts even if the write throws.
                    markersWritten.push_back(url);
                    // The real marker is written too, so tests can look for it on disk.
                    RecordingManifest::write(url);
                },
            .routesMicrophone = false,
        };
    }

    std::unique_ptr<AudioRecorder> engine() {
        auto recorder = std::make_unique<AudioRecorder>(ingest, dependencies());
        recorder->setOnSessionEnded([this](const std::filesystem::path& url, bool published) {
            sessionsEnded.emplace_back(url, published);
        });
        // A test that must see more at the moment of the reply replaces this callback with its
        // own.
        recorder->setReplyToTermination([this] { ++quitReplies; });
        return recorder;
    }

    // Paths directly under temp, outside the staging directory; only a start without a path
    // records into staging.
    std::filesystem::path file(const std::string& name) { return temp / name; }
};

TEST_F(AudioRecorderTest, AStartWhileRecordingChangesNothing) {
    auto recorder = engine();
    recorder->startRecording(file("a.m4a"));
    // Ignored rather than refused: no exception and no second recording object, although b.m4a is
    // a free name.
    EXPECT_NO_THROW(recorder->startRecording(file("b.m4a")));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(std::filesystem::exists(file("b.m4a")));
    // Ended and finished, so the engine does not leave it to a worker that never ends it.
    recorder->endRecording(true);
    made[0]->finish(true);
}

TEST_F(AudioRecorderTest, PermissionAnswersAndTheirSentences) {
    const std::string missing =
        "Add NSMicrophoneUsageDescription to the app's Info.plist before recording.";
    const std::string required = "Allow microphone access in the system's sound settings.";
    struct Case {
        const char* name;
        bool description;
        Status status;
        std::optional<bool> platformAnswer;  // given when the platform is asked
        bool granted;
        std::optional<std::string> message;
        int asked;
    };
    // The missing description outranks the status: the first row is authorized and still refused,
    // with no request made. Only notDetermined leads to a question, so asked is 1 in the last two
    // rows and 0 elsewhere.
    const Case cases[] = {
        {"no usage description", false, Status::authorized, {}, false, missing, 0},
        {"authorized", true, Status::authorized, {}, true, std::nullopt, 0},
        {"denied", true, Status::denied, {}, false, required, 0},
        {"restricted", true, Status::restricted, {}, false, required, 0},
        {"asked and granted", true, Status::notDetermined, true, true, std::nullopt, 1},
        {"asked and refused", true, Status::notDetermined, false, false, required, 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        hasDescription = item.description;
        status = item.status;
        accessRequests = 0;
        auto recorder = engine();
        std::optional<bool> answer;
        recorder->requestPermission([&](bool granted) { answer = granted; });
        if (item.platformAnswer) {
            EXPECT_FALSE(answer) << "waits for the platform";
            ASSERT_TRUE(pendingAccess);
            pendingAccess(*item.platformAnswer);
        }
        // No event loop runs before this check, so the answer must come within the call itself. An
        // empty optional does not equal false, so a refusal has to be delivered, not merely
        // implied.
        EXPECT_EQ(answer, item.granted);
        EXPECT_EQ(recorder->errorMessage(), item.message);
        EXPECT_EQ(accessRequests, item.asked);

        // A start never asks: anything but an existing authorization refuses it.
        if (item.status != Status::authorized || !item.description) {
            // The row that was asked and granted comes here too. Its status stays notDetermined
            // after the grant, and the start goes by the status, not by the earlier answer. The
            // counter is reset because the question above may have raised it to 1.
            accessRequests = 0;
            EXPECT_ANY_THROW(recorder->startRecording(file("refused.m4a")));
            EXPECT_EQ(recorder->errorMessage(), item.description ? required : missing);
            EXPECT_EQ(accessRequests, 0);
            EXPECT_TRUE(made.empty());
        }
    }
}

TEST_F(AudioRecorderTest, ASyncedStartIsNamedByCourseAndMinuteAndRefusedTwiceInOneMinute) {
    // Not across a minute's end, where the second start would get a new name.
    while (std::fmod(Instant::now().unixSeconds(), 60.0) > 55) std::this_thread::sleep_for(1s);
    auto recorder = engine();
    recorder->setCourseCode("CS 101");
    std::string expected = "CS 101_" + IngestManager::timestamp(Instant::now()) + ".m4a";
    recorder->startRecording();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(ingest.stagingDirectory / expected));
    recorder->endRecording(true);
    made[0]->finish(true);
    // The first recording must be over, since a start during a recording is silently ignored and
    // would not throw.
    ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));

    try {
        recorder->startRecording();
        ADD_FAILURE() << "a second start in the same minute was accepted";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Kind::outputAlreadyExists);
        EXPECT_EQ(std::string(error.what()),
                  "A recording named " + expected +
                      " already exists. Wait until the next minute or use a different course "
                      "code.");
        // The owner finds the same sentence in errorMessage() as in the exception.
        EXPECT_EQ(recorder->errorMessage(), std::string(error.what()));
    }
    EXPECT_EQ(made.size(), 1u) << "no recording object for a refused start";

    // With this code the file name would be a new one, so it is the code itself that is refused
    // and not an existing file.
    recorder->setCourseCode("CS:101");
    EXPECT_EQ(errorKindOf<RecordingError>([&] { recorder->startRecording(); }),
              RecordingError::Kind::invalidCourseCode);
}

TEST_F(AudioRecorderTest, AnExistingMarkerAlsoRefusesTheStart) {
    // Only the marker exists, not the audio. Recording here would put new audio beside a marker
    // that describes another file.
    std::ofstream(RecordingManifest::markerPath(file("lecture.m4a"))) << "{}";
    auto recorder = engine();
    EXPECT_EQ(errorKindOf<RecordingError>([&] { recorder->startRecording(file("lecture.m4a")); }),
              RecordingError::Kind::outputAlreadyExists);
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(std::filesystem::exists(file("lecture.m4a")));
}

TEST_F(AudioRecorderTest, AFailedStartCleansUpAndEndsNoSession) {
    struct Case {
        bool prepares;
        bool records;
        RecordingError::Kind kind;
        std::vector<std::string> calls;
    };
    // record is missing from the first row because a failed prepare ends the attempt there. Both
    // rows still stop and delete the recording.
    const Case cases[] = {
        {false, true, RecordingError::Kind::failedToPrepare, {"prepare", "stop", "delete"}},
        {true, false, RecordingError::Kind::failedToStart, {"prepare", "record", "stop", "delete"}},
    };
    for (const Case& item : cases) {
        script.prepares = item.prepares;
        script.records = item.records;
        calls.clear();
        auto recorder = engine();
        // Both rounds use x.m4a, so a file left behind by the first would turn the second failure
        // into outputAlreadyExists.
        EXPECT_EQ(errorKindOf<RecordingError>([&] { recorder->startRecording(file("x.m4a")); }),
                  item.kind);
        EXPECT_EQ(calls, item.calls);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(recorder->errorMessage(),
                  item.prepares ? "The audio recorder could not start recording."
                                : "The audio recorder could not prepare the output file.");
    }
    // Checked after both rounds: a session that never started is not reported as ended.
    EXPECT_TRUE(sessionsEnded.empty());
}

TEST_F(AudioRecorderTest, EachStartedFileEndsItsSessionOnceWithItsMarker) {
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        script.asynchronous = asynchronous;
        sessionsEnded.clear();
        auto recorder = engine();
        std::filesystem::path audio = file(asynchronous ? "async.m4a" : "sync.m4a");
        recorder->startRecording(audio);
        recorder->endRecording(true);
        // A synchronous file is complete when endRecording() returns. An asynchronous one stays in
        // the finishing state until its recording reports.
        if (asynchronous) {
            EXPECT_TRUE(recorder->isFinishing());
            EXPECT_TRUE(sessionsEnded.empty()) << "complete only when the file is";
            // Uses back() because made still holds the first round's recording at index 0, which
            // belonged to an engine that is gone.
            made.back()->finish(true);
        }
        ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));
        // The condition never holds, so the loop runs for the full 50 ms and a second report of
        // the same ending would have time to arrive.
        processEventsUntil([] { return false; }, 50ms);
        ASSERT_EQ(sessionsEnded.size(), 1u);
        EXPECT_EQ(sessionsEnded[0], std::pair(audio, true));
        EXPECT_TRUE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
        EXPECT_FALSE(recorder->isFinishing());
    }
}

TEST_F(AudioRecorderTest, AnEndWithoutTheMarkerCannotBeTakenBackBeforeCompletion) {
    auto recorder = engine();
    recorder->startRecording(file("lecture.m4a"));
    recorder->endRecording(false);
    // The first end decides. This call asks for the marker and the recording then finishes
    // successfully, yet none is written.
    recorder->endRecording(true);
    made[0]->finish(true);
    ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));
    EXPECT_TRUE(markersWritten.empty());
    EXPECT_EQ(sessionsEnded, (std::vector{std::pair(file("lecture.m4a"), false)}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1) << "never stopped twice";
}

TEST_F(AudioRecorderTest, TheLastFailureReportIsTheOneThatRemains) {
    auto recorder = engine();
    recorder->startRecording(file("lecture.m4a"));
    // From another thread, as the capture's reports come.
    std::thread([&] { made[0]->failEncoding("The disk is full."); }).join();
    // The report is only queued when the thread has joined. Once delivered, it starts the ending
    // by itself, without a call to endRecording().
    ASSERT_TRUE(processEventsUntil([&] { return recorder->isFinishing(); }));
    EXPECT_EQ(recorder->errorMessage(), "The disk is full.");

    std::thread([&] { made[0]->finish(false); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));
    // The unsuccessful finish replaces the earlier sentence about the disk, so the owner sees the
    // latest failure.
    EXPECT_EQ(recorder->errorMessage(),
              "Recording ended unexpectedly. The audio file may be incomplete.");
    EXPECT_TRUE(markersWritten.empty());
    EXPECT_EQ(sessionsEnded, (std::vector{std::pair(file("lecture.m4a"), false)}));
}

TEST_F(AudioRecorderTest, ALateReportFromAnEarlierRecordingChangesNothing) {
    script.asynchronous = false;
    auto recorder = engine();
    recorder->startRecording(file("first.m4a"));
    made[0]->failEncoding("The first recording failed.");  // queued, not yet delivered
    // The event loop has not run since the failure, so the engine cannot depend on the queued
    // report to learn that the marker must be withheld.
    recorder->endRecording(true);
    EXPECT_TRUE(markersWritten.empty()) << "its own failure keeps its marker back";

    // Possible at once because the synchronous first recording is already over, while its failure
    // report is still waiting in the queue.
    recorder->startRecording(file("second.m4a"));
    processEventsUntil([] { return false; }, 100ms);  // the first one's report arrives now
    // A report applied to whichever recording is current would put this one into finishing and set
    // the first one's message.
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(recorder->isFinishing());
    EXPECT_EQ(recorder->errorMessage(), std::nullopt);
    recorder->endRecording(true);
    EXPECT_EQ(markersWritten, std::vector{file("second.m4a")});
}

TEST_F(AudioRecorderTest, TheDurationFollowsTheRecordingAndNeverDecreases) {
    auto recorder = engine();
    recorder->startRecording(file("lecture.m4a"));
    made[0]->time = 2.5;
    ASSERT_TRUE(processEventsUntil([&] { return recorder->duration() == 2.5; }, 3s));
    made[0]->time = 1.0;
    // The loop keeps running while the recording reports 1.0; the duration must stay at the 2.5
    // already shown.
    processEventsUntil([] { return false; }, 1200ms);
    EXPECT_EQ(recorder->duration(), 2.5);
    made[0]->time = 3.25;
    // No event loop runs between the new time and the check, so endRecording() itself must read
    // the 3.25.
    recorder->endRecording(true);
    EXPECT_EQ(recorder->duration(), 3.25) << "taken once more when the recording ends";
    made[0]->finish(true);  // its file is done, so the engine lets go of it
}

TEST_F(AudioRecorderTest, AQuitWaitsForAnAsynchronousRecordingAndItsMarker) {
    auto recorder = engine();
    EXPECT_FALSE(recorder->deferTermination()) << "nothing to wait for";

    script.asynchronous = false;
    recorder->startRecording(file("sync.m4a"));
    // A synchronous file needs no later report to be complete, so the quit does not have to wait
    // for it.
    EXPECT_FALSE(recorder->deferTermination());
    recorder->endRecording(true);

    script.asynchronous = true;
    recorder->startRecording(file("async.m4a"));
    bool markerAtReply = false;
    // Replaces the reply set by engine() and looks for the marker at the moment of the reply. A
    // check made afterwards would also pass if the marker came too late.
    recorder->setReplyToTermination([&] {
        ++quitReplies;
        markerAtReply = std::filesystem::exists(RecordingManifest::markerPath(file("async.m4a")));
    });
    // No endRecording() follows: the deferral and the finished file are enough to bring the marker
    // and then the reply.
    EXPECT_TRUE(recorder->deferTermination());
    processEventsUntil([] { return false; }, 50ms);
    // The reply is held back while the file is unfinished, even though the event loop runs.
    EXPECT_EQ(quitReplies, 0);
    made.back()->finish(true);
    ASSERT_TRUE(processEventsUntil([&] { return quitReplies == 1; }));
    EXPECT_TRUE(markerAtReply);
}

TEST_F(AudioRecorderTest, QuittingFinishesTheRecordingWithoutTheEventLoop) {
    // The fake completes when it is stopped, since the test gets no chance to call finish() while
    // the application quits.
    script.finishesOnStop = true;
    auto recorder = engine();
    recorder->startRecording(file("lecture.m4a"));
    // The application's quit: its event loop ends, then aboutToQuit is emitted.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // Checked straight after exec() without processing further events: the file, the session and
    // the marker must all be settled by the time it returns.
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(sessionsEnded, (std::vector{std::pair(file("lecture.m4a"), true)}));
    EXPECT_TRUE(std::filesystem::exists(RecordingManifest::markerPath(file("lecture.m4a"))));
}

TEST_F(AudioRecorderTest, AnEngineDestroyedWhileRecordingWritesNoMarkerForAnAsynchronousFile) {
    // The recording reports its completion as the engine stops it, but that report is queued and
    // the engine is gone before it could be delivered.
    script.finishesOnStop = true;
    auto recorder = engine();
    recorder->startRecording(file("lecture.m4a"));
    recorder.reset();
    EXPECT_TRUE(markersWritten.empty());
    EXPECT_TRUE(sessionsEnded.empty());
    // Runs the loop once more after the engine's end, so that a report still bound to the
    // destroyed engine would show up here.
    processEventsUntil([] { return false; }, 50ms);  // its queued report goes nowhere
}

}  // namespace audio_recorder_test
}  // namespace velto
