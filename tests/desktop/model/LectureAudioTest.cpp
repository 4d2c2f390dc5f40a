// The lecture detail's local audio with real audio files, a real library and a fake sound
// output: verifying and linking a chosen file, reloading the linked one, the recording changing
// during verification, leaving the detail meanwhile, and playing from cues.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/LectureTesting.h"

namespace velto {
namespace lecture_audio_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAudioOutput;
using testing::LectureFixture;

// Drives a LectureDetail on top of a workspace model and a library on disk, then compares what the
// detail reports with what the library stored. Choosing or loading a file starts a verification
// that finishes later, so the tests pump events until it ends before checking the outcome. That
// outcome is spread over the model's error message, the playback status, audioIsLoaded and the
// stored localAudioPath, which can disagree: a file may be playable and still not linked. The tone
// file is shared by the whole suite, while the library, the output controls and the detail are
// built anew for each test.
const std::string kDigestMismatch =
    "The selected audio file does not match this recording's SHA-256.";
const std::string kMissingAudio =
    "Audio is unavailable locally. You can continue reading the transcript.";

// A lecture whose audio is a two-second tone (cues at 0, 5 and 10 s, so the last two lie beyond
// it), and a detail of it playing through a fake output.
class LectureAudioTest : public ::testing::Test {
  protected:
    // The tone is written once and shared, so a test that damages or deletes audio must work on
    // its own copy in the library folder.
    static void SetUpTestSuite() {
        folder_ = new testing::TempDirectory("velto-lecture-audio");
        testing::writeSineM4a(audioPath(), 2.0);
    }
    static void TearDownTestSuite() { delete folder_; }
    static fs::path audioPath() { return folder_->path() / "lecture.m4a"; }

    // Takes the recording as it stands at the call. A test that edits the library has to refresh
    // the model first and then call this again, or the detail starts from the old link.
    std::unique_ptr<LectureDetail> makeDetail() {
        return std::make_unique<LectureDetail>(app_.model, app_.recording(), app_.classID,
                                               FakeAudioOutput::factory(controls_));
    }
    // Pumps events because the end of verification is reported through them. A failed assertion
    // here leaves this helper but not the calling test, which goes on to its own checks.
    void waitForVerification(LectureDetail& detail) {
        ASSERT_TRUE(testing::pumpUntil([&] { return !detail.isVerifyingAudio(); }, 10s));
    }
    // The detail after a refresh, as the library view hands it the newer record.
    void follow(LectureDetail& detail) { detail.setRecording(app_.recording()); }

    static testing::TempDirectory* folder_;
    // Reads folder_, which is set by then because the test framework runs SetUpTestSuite before it
    // constructs the first fixture.
    LectureFixture app_{{.audio = audioPath()}};
    // Must be declared before detail_, whose initializer hands it to the output factory. Sharing
    // it lets a test move the fake output's playback forward from outside the detail.
    std::shared_ptr<FakeAudioOutput::Controls> controls_ =
        std::make_shared<FakeAudioOutput::Controls>();
    // Declared last, so it is built after the library and controls it uses and destroyed before
    // them.
    std::unique_ptr<LectureDetail> detail_ = makeDetail();
};

testing::TempDirectory* LectureAudioTest::folder_ = nullptr;

TEST_F(LectureAudioTest, AFileWithOneByteChangedIsRefusedAndNothingIsLinked) {
    const fs::path changed = app_.library.folder() / "changed.m4a";
    std::string bytes = testing::readFileBytes(audioPath());
    // Flipping one bit keeps the file's length, so a size comparison cannot tell the files apart
    // and the refusal has to come from the digest.
    bytes[bytes.size() / 2] ^= 0x01;
    testing::writeFileBytes(changed, bytes);

    // The answer must be queued before chooseAudio, which asks the host for a file during the
    // call.
    app_.host.fileChoices.push_back({changed});
    detail_->chooseAudio();
    const auto panels = app_.host.callsTo("chooseFiles");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].arguments.at(0), "Choose Audio for This Lecture");
    EXPECT_EQ(panels[0].arguments.at(1),
              "Velto verifies the file\u2019s size and SHA-256 before linking it to this lecture.");
    // The call returns while the file is still being checked, so the results below are not ready
    // until the wait ends.
    EXPECT_TRUE(detail_->isVerifyingAudio());
    waitForVerification(*detail_);

    EXPECT_EQ(app_.model.errorMessage(), kDigestMismatch);
    EXPECT_EQ(detail_->playback().status(), kDigestMismatch);
    EXPECT_FALSE(detail_->audioIsLoaded());
    EXPECT_EQ(app_.storedRecording().localAudioPath, std::nullopt);
}

TEST_F(LectureAudioTest, TheRightFileIsLinkedAndANewDetailOffersToLoadIt) {
    app_.host.fileChoices.push_back({audioPath()});
    detail_->chooseAudio();
    waitForVerification(*detail_);
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);
    EXPECT_TRUE(detail_->audioIsLoaded());
    EXPECT_EQ(detail_->playback().status(), "Local audio verified");
    // The link is the chosen file's own path: the audio stays where it is and is not copied into
    // the library.
    EXPECT_EQ(app_.storedRecording().localAudioPath, Text(audioPath().string()));
    // The model refreshed: the record the view gets now has the link.
    follow(*detail_);
    EXPECT_EQ(detail_->recording().localAudioPath, Text(audioPath().string()));

    // A detail made from a linked recording offers the path but loads nothing until asked.
    std::unique_ptr<LectureDetail> reopened = makeDetail();
    EXPECT_FALSE(reopened->audioIsLoaded());
    EXPECT_EQ(reopened->loadableLinkedAudio(), audioPath());
}

TEST_F(LectureAudioTest, LoadingTheLinkedAudioNeverWrites) {
    // Stores the link directly, without a verification, so the test starts from an already linked
    // lecture.
    app_.library.update([](ContextState& state) {
        state.recordings[0].localAudioPath = Text(audioPath().string());
    });
    testing::refreshAndWait(app_.model);
    detail_ = makeDetail();
    // Refreshed before both readings of the revision, so that the two numbers reflect the
    // library's current state and a write during loading would make them differ.
    app_.library.repository().refresh();
    const std::uint64_t revision = app_.library.repository().state().revision;
    detail_->loadLinkedAudio();
    waitForVerification(*detail_);
    EXPECT_TRUE(detail_->audioIsLoaded());
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);
    app_.library.repository().refresh();
    EXPECT_EQ(app_.library.repository().state().revision, revision);
}

TEST_F(LectureAudioTest, ADeletedLinkedFileIsUnavailable) {
    const fs::path copy = app_.library.folder() / "copy.m4a";
    fs::copy_file(audioPath(), copy);
    app_.library.update(
        [&](ContextState& state) { state.recordings[0].localAudioPath = Text(copy.string()); });
    testing::refreshAndWait(app_.model);
    detail_ = makeDetail();
    // Removed after the detail was made, so the detail still holds the path and the failure shows
    // up when loading.
    fs::remove(copy);
    detail_->loadLinkedAudio();
    waitForVerification(*detail_);
    EXPECT_EQ(app_.model.errorMessage(), kMissingAudio);
    EXPECT_EQ(detail_->playback().status(), kMissingAudio);
    EXPECT_FALSE(detail_->audioIsLoaded());
}

TEST_F(LectureAudioTest, OnlyAnAbsolutePathWithoutAZeroByteCanBeLoaded) {
    struct Case {
        std::optional<std::string> stored;
        bool loadable;
    };
    // The length of 12 covers the six characters of "/tmp/a", the zero byte and "b.m4a". Without
    // it the string would end at the zero and become an ordinary absolute path. The last path is
    // not created here: whether a path is loadable depends on its form, not on the file being
    // there.
    for (const Case& c : std::vector<Case>{{std::nullopt, false},
                                           {"relative/lecture.m4a", false},
                                           {"", false},
                                           {std::string("/tmp/a\0b.m4a", 12), false},
                                           {"/tmp/lecture.m4a", true}}) {
        LectureRecording recording = app_.recording();
        recording.localAudioPath = c.stored ? std::optional<Text>(Text(*c.stored)) : std::nullopt;
        detail_->setRecording(recording);
        EXPECT_EQ(detail_->loadableLinkedAudio().has_value(), c.loadable)
            << (c.stored ? *c.stored : "none");
    }
}

TEST_F(LectureAudioTest, ALectureChangedDuringVerificationPlaysButIsNotLinked) {
    app_.host.fileChoices.push_back({audioPath()});
    detail_->chooseAudio();
    // Another process links another file while this one is being read.
    ContextRepository other(app_.library.root());
    // No events are pumped between chooseAudio and this update, so the other link is in the
    // library before this thread handles the verification's result.
    other.update([](ContextState& state) {
        state.recordings[0].localAudioPath = Text("/elsewhere/lecture.m4a");
    });
    waitForVerification(*detail_);

    EXPECT_EQ(app_.model.errorMessage(),
              "This lecture changed during verification. Reopen it to link its audio.");
    EXPECT_EQ(app_.storedRecording().localAudioPath, Text("/elsewhere/lecture.m4a"));
    // The file did match the recording, so it stays usable in this detail even though the other
    // writer's link is kept.
    EXPECT_TRUE(detail_->audioIsLoaded());
    detail_->togglePlayback();
    EXPECT_TRUE(detail_->playback().isPlaying());
}

TEST_F(LectureAudioTest, LeavingDuringVerificationNeitherAlertsNorLinks) {
    app_.host.fileChoices.push_back({audioPath()});
    detail_->chooseAudio();
    ASSERT_TRUE(detail_->isVerifyingAudio());
    detail_->leave();
    EXPECT_FALSE(detail_->isVerifyingAudio());
    // Long enough for the read to end and report.
    testing::pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);
    EXPECT_EQ(app_.storedRecording().localAudioPath, std::nullopt);
    EXPECT_FALSE(detail_->audioIsLoaded());

    // The same when the detail itself goes away.
    app_.host.fileChoices.push_back({audioPath()});
    detail_->chooseAudio();
    // Destroys the detail while its read may still be running, so a late result has to be dropped
    // without reaching the dead object.
    detail_.reset();
    testing::pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);
    EXPECT_EQ(app_.storedRecording().localAudioPath, std::nullopt);
}

TEST_F(LectureAudioTest, CuesPlayFromTheirTimeOnlyInsideTheAudio) {
    // Before the audio is loaded a cue plays nothing.
    detail_->playFromCue(0);
    EXPECT_FALSE(detail_->playback().isPlaying());
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);

    detail_->loadAudio(audioPath(), false);
    waitForVerification(*detail_);
    ASSERT_TRUE(detail_->audioIsLoaded());

    detail_->playFromCue(1);  // at 5 s, beyond the two seconds of audio
    EXPECT_EQ(app_.model.errorMessage(), "This cue time is outside the available local audio.");
    EXPECT_FALSE(detail_->playback().isPlaying());

    // Clears the message of the refused cue, so that the final check speaks for the second cue
    // alone.
    app_.model.setErrorMessage(std::nullopt);
    detail_->playFromCue(0);
    EXPECT_TRUE(detail_->playback().isPlaying());
    EXPECT_EQ(detail_->playback().status(), "Playing verified local audio");
    // Three seconds pass the end of the two-second tone, so playback runs out by itself. The
    // detail learns of it through events, hence the pumping.
    controls_->current->advance(3.0);
    ASSERT_TRUE(testing::pumpUntil([&] { return !detail_->playback().isPlaying(); }, 5s));
    EXPECT_EQ(detail_->playback().status(), "Playback finished");
    EXPECT_EQ(app_.model.errorMessage(), std::nullopt);
}

TEST_F(LectureAudioTest, PlayAndPauseFollowEachOther) {
    detail_->loadAudio(audioPath(), false);
    waitForVerification(*detail_);
    detail_->togglePlayback();
    EXPECT_TRUE(detail_->playback().isPlaying());
    detail_->togglePlayback();
    EXPECT_FALSE(detail_->playback().isPlaying());
    // isPlaying is false both after a pause and at the end of the audio; the status tells them
    // apart.
    EXPECT_EQ(detail_->playback().status(), "Paused");
}

}  // namespace lecture_audio_test
}  // namespace velto
