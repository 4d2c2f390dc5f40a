// The end of a coordinator's session: the completion marker read back into the finished
// capture, ends without a usable marker, quitting while a session records, and the
// coordinator's lifetime during a session.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <thread>

#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Sha256.h"
#include "tests/capture/CoordinatorTesting.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FileTesting.h"

namespace velto {
namespace capture_session_end_test {

using testing::FakeRecording;
using testing::kCaptureClassID;
using testing::kCoordinatorNow;
using testing::processEventsUntil;

// A status built from this prefix means the audio itself was finalized and only its marker failed.
// The tests add either the fixed refusal or the text of the read error after it.
const std::string kIdentityPrefix = "Audio finalized, but its identity could not be read: ";
const std::string kRejected =
    kIdentityPrefix + "Capture requires local staging, catalog and lease paths.";
// Computed from the bytes the fake recording writes, so the expected digest does not come from a
// marker the code under test produced.
const std::string kDigest = Sha256::hexDigest(FakeRecording::kAudioBytes);

// Puts the values into the JSON text as they are, without escaping, so a file name with a quote or
// backslash would break the document. For "a.m4a", 13 and "ab" it gives
// {"filename":"a.m4a","sha256":"ab","size_bytes":13,"version":1}.
std::string markerJSON(const std::string& filename, std::uint64_t size, const std::string& digest,
                       int version = 1) {
    return R"({"filename":")" + filename + R"(","sha256":")" + digest + R"(","size_bytes":)" +
           std::to_string(size) + R"(,"version":)" + std::to_string(version) + "}";
}

class CaptureSessionEndTest : public testing::CoordinatorTest {
  protected:
    // Records a local session and ends it with the marker that `write` leaves.
    void recordAndEndWith(const std::function<void(const std::filesystem::path&)>& write) {
        // Must be set before the session ends, because the marker is written then. It stays in
        // place for later sessions of the same test until it is replaced. A failed ASSERT below
        // leaves only this helper, so the calling test goes on to its own checks.
        writeMarker = write;
        ASSERT_TRUE(startLocal()->succeeded());
        stopAndFinish();
    }
};

TEST_F(CaptureSessionEndTest, AnAcceptedMarkerPublishesTheFinishedCaptureOfTheSession) {
    CaptureCoordinator& c = makeCoordinator();
    ASSERT_TRUE(startLocal()->succeeded());
    // A copy, because the active session is empty once the capture has been published, and the
    // result is compared with it afterwards.
    const CaptureSession session = *c.activeSession();
    std::filesystem::path audio = made[0]->url();
    // Stopping only begins the finalization. The fake's file stays unfinished until finish() is
    // called, which leaves room to check the state between the two steps.
    c.stop();
    EXPECT_EQ(c.state(), CaptureState::finalizing);
    EXPECT_EQ(c.activeSession(), session) << "the session lasts through the finalization";
    EXPECT_FALSE(leaseIsFree()) << "and so does the lease";
    made[0]->finish(true);
    // The end of the session arrives through the event loop, so events must run before the results
    // can be read.
    ASSERT_TRUE(processEventsUntil([&] { return !c.activeSession(); }));

    EXPECT_EQ(c.state(), CaptureState::idle);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    // Compares the whole capture at once. The expected size and digest come from the known audio
    // bytes and the path from the recording, so a marker that merely agreed with itself would not
    // pass.
    EXPECT_EQ(c.lastFinalized(),
              (FinalizedCapture{.session = session,
                                .filename = audio.filename().string(),
                                .sizeBytes = std::string(FakeRecording::kAudioBytes).size(),
                                .sha256 = kDigest,
                                .audioURL = audio,
                                .readyURL = RecordingManifest::markerPath(audio)}));
    EXPECT_EQ(c.lastFinalized()->session.academicClassID, kCaptureClassID);
    EXPECT_EQ(c.lastFinalized()->session.startedAt, kCoordinatorNow);
    expectEverythingGivenBack();
}

TEST_F(CaptureSessionEndTest, AMarkerThatDoesNotDescribeTheFileIsRefused) {
    CaptureCoordinator& c = makeCoordinator();
    struct Case {
        const char* name;
        std::function<std::string(const std::string& filename)> marker;
    };
    // Each row spoils one member of an otherwise fitting marker. The digest rows separate length
    // from content: a SHA-256 digest has 64 hexadecimal digits, so dropping the first gives 63 and
    // adding "0" gives 65, while replacing the first by "g" keeps 64 and leaves only the character
    // itself to refuse.
    const Case cases[] = {
        {"another file name",
         [](const std::string&) { return markerJSON("other.m4a", 13, kDigest); }},
        {"size 0", [](const std::string& f) { return markerJSON(f, 0, kDigest); }},
        {"63 digits", [](const std::string& f) { return markerJSON(f, 13, kDigest.substr(1)); }},
        {"65 digits", [](const std::string& f) { return markerJSON(f, 13, kDigest + "0"); }},
        {"upper-case digits",
         [](const std::string& f) {
             std::string upper = kDigest;
             // The cast is needed because toupper is undefined for a negative char value.
             for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
             return markerJSON(f, 13, upper);
         }},
        {"not hexadecimal",
         [](const std::string& f) { return markerJSON(f, 13, "g" + kDigest.substr(1)); }},
        {"version 2", [](const std::string& f) { return markerJSON(f, 13, kDigest, 2); }},
    };
    // One coordinator runs all the rows, so from the second row on a session also starts from the
    // blocked state the row before left behind.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        recordAndEndWith([&](const std::filesystem::path& url) {
            std::ofstream(RecordingManifest::markerPath(url))
                << item.marker(url.filename().string());
        });
        EXPECT_EQ(c.state(), CaptureState::blocked);
        // The sentence is the same for each row: the status does not tell which member was wrong.
        EXPECT_EQ(c.statusMessage(), kRejected);
        EXPECT_EQ(c.lastFinalized(), std::nullopt);
        expectEverythingGivenBack();
    }
}

// A marker that cannot be read at the session's end may read later: the take stays in the
// journal, and the recovery finalizes and hands it on. (Audio that changed after its marker is
// the recovery's check; the session's end reads back the marker it has just written.)
TEST_F(CaptureSessionEndTest, AMarkerThatCannotBeReadNowLeavesTheTakeForTheRecovery) {
    CaptureCoordinator& c = makeCoordinator();
    std::filesystem::path audio;
    recordAndEndWith([&](const std::filesystem::path& url) {
        audio = url;
        // Real audio takes the place of the fake's bytes before the session ends. The digest
        // expected from the recovery is therefore that of this file and not kDigest.
        std::filesystem::remove(url);
        testing::writeSineM4a(url, 1.5);
        // The marker is not there when it is read back: the read fails.
    });
    EXPECT_EQ(c.state(), CaptureState::blocked);
    // An ASSERT, since the next line dereferences the message. Only its beginning is compared,
    // because the rest is the text of the read error.
    ASSERT_TRUE(c.statusMessage());
    EXPECT_TRUE(c.statusMessage()->starts_with(kIdentityPrefix)) << *c.statusMessage();
    EXPECT_EQ(c.lastFinalized(), std::nullopt);
    expectEverythingGivenBack();
    // Giving back the lease does not clear the journal: the one entry is what the recovery works
    // from, and it is found through the same lease path.
    ASSERT_EQ(TakeJournal(configuration.leaseURL).entries().size(), 1u) << "kept for the recovery";

    // Called after the session has ended and its lease is free. The id ties the recovered take to
    // the session that failed, and the digest is checked against the file as it stands after the
    // recovery.
    std::vector<RecoveredTake> recovered = TakeRecovery::recoverInterrupted(configuration.leaseURL);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].capture.session.id, sessionIDs.back());
    EXPECT_EQ(recovered[0].capture.sha256, Sha256::hexDigest(testing::readFile(audio)));
}

TEST_F(CaptureSessionEndTest, AMarkerThatCannotBeReadSafelyShowsWhy) {
    CaptureCoordinator& c = makeCoordinator();
    struct Case {
        const char* name;
        // Leaves the marker of the audio file.
        std::function<void(const std::filesystem::path& audio)> place;
    };
    // The content describes the audio correctly, so in the rows that use it only the way the file
    // is stored can cause the refusal.
    auto passing = [](const std::filesystem::path& audio) {
        return markerJSON(audio.filename().string(), 13, kDigest);
    };
    // In the size row 65,536 spaces follow the JSON, so the file exceeds 64 KiB by the length of
    // the JSON. White space after a JSON value is allowed, which leaves the size as the only thing
    // wrong.
    const Case cases[] = {
        // A link is not followed, even to a marker that would pass.
        {"a symbolic link",
         [&](const std::filesystem::path& audio) {
             std::filesystem::path target = audio.string() + ".elsewhere";
             std::ofstream(target) << passing(audio);
             std::filesystem::create_symlink(target, RecordingManifest::markerPath(audio));
         }},
        {"larger than 64 KiB",
         [&](const std::filesystem::path& audio) {
             std::ofstream(RecordingManifest::markerPath(audio))
                 << passing(audio) << std::string(64 * 1024, ' ');
         }},
        {"not JSON",
         [](const std::filesystem::path& audio) {
             std::ofstream(RecordingManifest::markerPath(audio)) << "{";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::filesystem::path marker;
        recordAndEndWith([&](const std::filesystem::path& url) {
            marker = RecordingManifest::markerPath(url);
            item.place(url);
        });
        // Reads the same marker again to learn the reader's own message, then expects the
        // coordinator to show exactly that text after the prefix. This depends on the refused
        // marker still being in place after the session's end.
        std::string reason;
        try {
            RecordingManifest::read(marker);
            // Without this failure a marker that could be read would leave the reason empty and
            // hide what went wrong.
            ADD_FAILURE() << "the marker was read";
        } catch (const std::exception& error) {
            reason = error.what();
        }
        EXPECT_EQ(c.state(), CaptureState::blocked);
        EXPECT_EQ(c.statusMessage(), kIdentityPrefix + reason);
        EXPECT_EQ(c.lastFinalized(), std::nullopt);
        expectEverythingGivenBack();
    }
}

TEST_F(CaptureSessionEndTest, AnEndWithoutAMarkerShowsTheEnginesSentenceOrTheFixedOne) {
    CaptureCoordinator& c = makeCoordinator();

    // The engine's reason: an encoding error ends the recording.
    // The engine deletes its recording objects once they have finished: keep their files.
    ASSERT_TRUE(startLocal()->succeeded());
    std::filesystem::path audio = made.back()->url();
    // The error comes from a thread other than the test's. Joining makes sure it has been reported
    // before events are run, and the coordinator's change of state is then awaited through the
    // event loop.
    std::thread([&] { made.back()->failEncoding("The disk is full."); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return c.state() == CaptureState::finalizing; }));
    // The file itself finishes successfully, yet no marker may appear: the earlier encoding error
    // decides how the session ends.
    made.back()->finish(true);
    ASSERT_TRUE(processEventsUntil([&] { return !c.activeSession(); }));
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(c.statusMessage(), "The disk is full.");
    EXPECT_FALSE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
    expectEverythingGivenBack();

    // No reason: the engine was asked to end without publishing.
    ASSERT_TRUE(startLocal()->succeeded());
    audio = made.back()->url();
    // Goes to the engine directly, past the coordinator, with false for "do not publish". As no
    // error was reported, the coordinator has no sentence from the engine and shows its fixed one.
    engine->endRecording(false);
    made.back()->finish(true);
    ASSERT_TRUE(processEventsUntil([&] { return !c.activeSession(); }));
    EXPECT_EQ(c.state(), CaptureState::blocked);
    EXPECT_EQ(c.statusMessage(),
              "Recording was not finalized successfully; no completion marker was published.");
    EXPECT_EQ(c.lastFinalized(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(audio)) << "the audio stays";
    expectEverythingGivenBack();
}

TEST_F(CaptureSessionEndTest, AMarkerThatCannotBeWrittenShowsOurSentenceOrTheGeneralOne) {
    CaptureCoordinator& c = makeCoordinator();
    const std::string prefix = "Audio was saved, but its completion marker could not be written: ";
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string shown;  // after the prefix
    };
    // The two rows differ in the type thrown: the text of an Error is shown as it is, while a
    // standard library exception is replaced by the general sentence, so the path in it does not
    // reach the user.
    const Case cases[] = {
        {"ours, word for word", [] { throw Error("The disk is full."); }, "The disk is full."},
        // A foreign failure's text speaks of the program's insides (here a path).
        {"a foreign one",
         [] {
             throw std::filesystem::filesystem_error("rename", "/private/marker.tmp",
                                                     std::make_error_code(std::errc::io_error));
         },
         std::string(kUnexpectedFailureSentence)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The exception leaves the marker hook in the middle of the finalization. The session must
        // still end and give back what it held.
        recordAndEndWith([&](const std::filesystem::path&) { item.fail(); });
        EXPECT_EQ(c.state(), CaptureState::blocked);
        EXPECT_EQ(c.statusMessage(), prefix + item.shown);
        EXPECT_EQ(c.lastFinalized(), std::nullopt);
        expectEverythingGivenBack();
    }
}

TEST_F(CaptureSessionEndTest, QuittingWaitsForARecordingAndRepliesAfterItsCaptureIsPublished) {
    CaptureCoordinator& c = makeCoordinator();
    int replies = 0;
    bool publishedAtReply = false;
    c.setReplyToTermination([&] {
        ++replies;
        // Read inside the reply, since a check after the event loop could not tell whether the
        // capture was published before or after the reply.
        publishedAtReply = c.lastFinalized().has_value();
    });
    // A snapshot of the published fields, to show that a quit with nothing to wait for changes
    // none of them.
    const testing::PublishedFields before = testing::PublishedFields::of(c);
    EXPECT_FALSE(c.deferApplicationTermination()) << "nothing records";
    EXPECT_EQ(testing::PublishedFields::of(c), before);

    ASSERT_TRUE(startLocal()->succeeded());
    // True means the quit must wait for the reply. The call has also ended the recording, as the
    // next line shows without a stop() in between.
    EXPECT_TRUE(c.deferApplicationTermination());
    EXPECT_EQ(c.state(), CaptureState::finalizing);
    // Gives an early reply time to show itself while the file is still unfinished.
    testing::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(replies, 0);
    made.back()->finish(true);
    ASSERT_TRUE(processEventsUntil([&] { return replies == 1; }));
    EXPECT_TRUE(publishedAtReply);
    EXPECT_EQ(c.state(), CaptureState::idle) << c.statusMessage().value_or("");
    expectEverythingGivenBack();

    // A recording object that finishes its file at once needs no waiting.
    script.asynchronous = false;
    ASSERT_TRUE(startLocal()->succeeded());
    EXPECT_FALSE(c.deferApplicationTermination());
    EXPECT_EQ(c.state(), CaptureState::recording) << "nothing was ended";
    // The session was left recording, so the test ends it itself. The count stays at 1: a quit
    // that was not deferred gets no reply.
    stopAndFinish();
    EXPECT_EQ(replies, 1);
}

TEST_F(CaptureSessionEndTest, ACoordinatorLetGoDuringASessionLivesUntilTheSessionHasEnded) {
    CaptureCoordinator& c = makeCoordinator();
    std::optional<FinalizedCapture> filed;
    // Copies the capture while the signal is being delivered, because the coordinator may be gone
    // by the time the test looks. With the coordinator as the context object, the connection ends
    // together with it.
    QObject::connect(&c, &CaptureCoordinator::lastFinalizedChanged, &c,
                     [&] { filed = c.lastFinalized(); });
    ASSERT_TRUE(startLocal()->succeeded());
    // A weak pointer watches the coordinator without keeping it alive. After the reset below, the
    // session alone holds it, so the test no longer touches c itself.
    std::weak_ptr<CaptureCoordinator> held = coordinator;
    FakeRecording* recording = made.back();
    coordinator.reset();
    testing::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_FALSE(held.expired()) << "the session keeps its coordinator";

    // The test has let go of its coordinator, so the recording is ended through the engine.
    engine->endRecording(true);
    recording->finish(true);
    // Expiry is the condition waited for: the coordinator must go away by itself once the session
    // is over.
    ASSERT_TRUE(processEventsUntil([&] { return held.expired(); }));
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->session.id, sessionIDs.back());
    EXPECT_FALSE(CaptureCoordinator::isRetained(sessionIDs.back()));
    EXPECT_TRUE(leaseIsFree());
}

}  // namespace capture_session_end_test
}  // namespace velto
