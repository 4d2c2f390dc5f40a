// Takes left unfinished by a recording process that ended, found in the journal at start-up:
// filed into the library with one notice naming each, and left for later in a demo library.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace interrupted_takes_test {

namespace fs = std::filesystem;

const Uuid kClassID = fixtures::uuid(11);

class InterruptedTakesTest : public ::testing::Test {
  protected:
    testing::TemporaryLibrary library;
    testing::TempDirectory capture{"velto-interrupted-takes"};
    fs::path lease = capture / "data" / "Velto Capture" / "capture.lock";
    testing::FakeHost host;

    void SetUp() override {
        library.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "CS 161"));
        });
    }

    // An unfinished take of `seconds` of a 440 Hz tone, as a killed recorder leaves it, entered
    // in the journal.
    CaptureSession leaveTake(const std::string& name, double seconds, Instant startedAt,
                             const Uuid& classID = kClassID) {
        const fs::path folder = library.root() / "Recordings" / classID.string();
        fs::create_directories(folder);
        {
            Folder opened = Folder::open(folder);
            AacFileWriter writer;
            EXPECT_TRUE(
                writer.configure({.sampleRate = 16'000, .channelCount = 1, .bitRate = 32'000}));
            writer.create(opened, name);
            std::vector<std::int16_t> samples(std::size_t(seconds * 16'000));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] =
                    std::int16_t(12000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16'000));
            writer.write(samples);
        }
        CaptureSession session{.id = Uuid::random(),
                               .academicClassID = classID,
                               .destination = {.name = "CS 161", .courseCode = "CS 161"},
                               .startedAt = startedAt,
                               .timeZoneIdentifier = "America/Los_Angeles"};
        TakeJournal(lease).enter(session, folder / name);
        return session;
    }

    // The library's recording of the session; null when it has none.
    static const LectureRecording* recordingOf(const WorkspaceModel& model,
                                               const CaptureSession& session) {
        for (const LectureRecording& recording : model.state().recordings)
            if (recording.id == session.id) return &recording;
        return nullptr;
    }

    std::unique_ptr<WorkspaceModel> start(std::vector<std::string> options = {}) {
        auto model = std::make_unique<WorkspaceModel>(host, library.launch(options));
        model->captureHandOff().setLeaseURL(lease);
        model->init();
        return model;
    }
};

TEST_F(InterruptedTakesTest, EachTakeIsFiledAndOneNoticeNamesItsClassStartAndLength) {
    const Instant first{800'000'000};
    const Instant second{800'003'600};
    CaptureSession a = leaveTake("a.m4a", 2.5, first);
    CaptureSession b = leaveTake("b.m4a", 1.5, second);

    auto model = start();
    ASSERT_EQ(model->state().recordings.size(), 2u) << model->errorMessage().value_or("");
    for (const LectureRecording& recording : model->state().recordings) {
        EXPECT_TRUE(recording.id == a.id || recording.id == b.id);
        EXPECT_EQ(recording.classID, kClassID);
        EXPECT_EQ(recording.status.finalizedLocally, "yes");
        ASSERT_TRUE(recording.localAudioPath);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(recording.localAudioPath->str())));
    }
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
    ASSERT_TRUE(model->notice());
    const std::string notice = *model->notice();
    EXPECT_TRUE(notice.starts_with("Recovered 2 interrupted recordings: ")) << notice;
    EXPECT_TRUE(notice.ends_with(". They are saved with your lectures.")) << notice;
    for (Instant instant : {first, second}) {
        EXPECT_NE(notice.find("CS 161 from " + dateLabel(instant).toStdString() + " ("),
                  std::string::npos)
            << notice;
    }
}

TEST_F(InterruptedTakesTest, OneTakeIsNamedWithTheLengthThatWasKept) {
    const Instant startedAt{800'000'000};
    leaveTake("only.m4a", 2.5, startedAt);
    auto model = start();
    ASSERT_EQ(model->state().recordings.size(), 1u);
    ASSERT_TRUE(model->notice());
    // Fragments of about a second: the second and a half after the last whole one is gone.
    const std::string expectedStart = "Recovered an interrupted recording of CS 161 from " +
                                      dateLabel(startedAt).toStdString() + " (";
    EXPECT_TRUE(model->notice()->starts_with(expectedStart)) << *model->notice();
    EXPECT_TRUE(model->notice()->ends_with(" recorded). It is saved with your lectures."));
}

// A take that cannot be finalized at the start (here its folder cannot be written; a full
// disk waits the same way) stays in the journal, says nothing, and is filed by the first poll
// after it can be.
TEST_F(InterruptedTakesTest, ATakeThatCannotBeFinalizedYetIsFiledByALaterPoll) {
    CaptureSession session = leaveTake("waiting.m4a", 2.5, Instant{800'000'000});
    const fs::path audio = library.root() / "Recordings" / kClassID.string() / "waiting.m4a";
    std::unique_ptr<WorkspaceModel> model;
    {
        testing::ReadOnlyFolder readOnly(audio.parent_path());
        model = start();
        EXPECT_TRUE(model->state().recordings.empty());
        model->pollLocalChanges();
        EXPECT_TRUE(model->state().recordings.empty());
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);
        EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
    }
    model->pollLocalChanges();
    ASSERT_EQ(model->state().recordings.size(), 1u) << model->errorMessage().value_or("");
    EXPECT_EQ(model->state().recordings[0].id, session.id);
    EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->starts_with("Recovered an interrupted recording of CS 161"));
}

// A take recorded into a folder that is away for a while (a synced folder its client has not
// mounted yet, a drive unplugged for a moment) waits in the journal and is filed once the
// folder is back; the take beside it is filed meanwhile, and neither is filed twice.
TEST_F(InterruptedTakesTest, ATakeWhoseFolderIsAwayForAWhileIsFiledOnceItIsBack) {
    const Uuid otherClassID = fixtures::uuid(12);
    library.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(otherClassID, std::nullopt, "CS 162"));
    });
    auto model = start();
    // Journalled by a recorder that ended after this app had started.
    CaptureSession away = leaveTake("away.m4a", 2.5, Instant{800'000'000});
    CaptureSession here = leaveTake("here.m4a", 1.5, Instant{800'003'600}, otherClassID);
    const fs::path folder = library.root() / "Recordings" / kClassID.string();
    const fs::path elsewhere = library.root() / "Recordings" / "unmounted";
    auto filed = [&] {
        std::vector<Uuid> ids;
        for (const LectureRecording& recording : model->state().recordings)
            ids.push_back(recording.id);
        return ids;
    };

    fs::rename(folder, elsewhere);
    model->pollLocalChanges();
    EXPECT_EQ(filed(), std::vector<Uuid>{here.id}) << model->errorMessage().value_or("");
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take away is kept";

    fs::rename(elsewhere, folder);
    model->pollLocalChanges();
    EXPECT_EQ(filed(), (std::vector<Uuid>{here.id, away.id})) << model->errorMessage().value_or("");
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
    EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(folder / "away.m4a")));

    model.reset();
    model = start();
    model->pollLocalChanges();
    EXPECT_EQ(filed(), (std::vector<Uuid>{here.id, away.id})) << "each is filed once";
}

// A take whose folder is away when the app starts waits, and the first poll after the folder
// is back files it, whether its recorder had finalized it before the app ended or not.
TEST_F(InterruptedTakesTest, ATakeWhoseFolderWasAwayAtStartIsFiledByAPollOnceItIsBack) {
    const fs::path folder = library.root() / "Recordings" / kClassID.string();
    const fs::path elsewhere = library.root() / "Recordings" / "unmounted";
    std::size_t filedBefore = 0;
    for (bool finalized : {false, true}) {
        const std::string name = finalized ? "finalized.m4a" : "unfinalized.m4a";
        SCOPED_TRACE(name);
        CaptureSession session = leaveTake(name, 2.5, Instant{800'000'000});
        if (finalized) TakeRecovery::salvage(folder / name, session);
        fs::rename(folder, elsewhere);
        auto model = start();
        model->pollLocalChanges();
        EXPECT_EQ(model->state().recordings.size(), filedBefore);
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);

        fs::rename(elsewhere, folder);
        model->pollLocalChanges();
        ASSERT_EQ(model->state().recordings.size(), filedBefore + 1)
            << model->errorMessage().value_or("");
        EXPECT_EQ(model->state().recordings.back().id, session.id);
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
        ASSERT_TRUE(model->notice());
        EXPECT_TRUE(model->notice()->starts_with("Recovered an interrupted recording of CS 161"));
        filedBefore = model->state().recordings.size();
    }
}

// A take recorded onto a drive mounted on its class's folder, the drive unmounted before the
// app starts: the empty mount point answers at the take's path, but it is not the folder the
// take was written in. The take waits, and the first poll after the drive is mounted again
// files it, once.
TEST_F(InterruptedTakesTest, ATakeOnADriveThatIsAwayAtStartWaitsAndIsFiledOnceItIsBack) {
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();

    const fs::path classFolder = library.root() / "Recordings" / kClassID.string();
    testing::BoundDrive drive(capture / "drive", classFolder);
    CaptureSession session = leaveTake("drive.m4a", 2.5, Instant{800'000'000});
    drive.unmount();
    ASSERT_TRUE(fs::is_empty(classFolder)) << "the mount point stays";

    auto model = start();
    model->pollLocalChanges();
    EXPECT_TRUE(model->state().recordings.empty());
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits for its drive";

    drive.mount();
    model->pollLocalChanges();
    ASSERT_EQ(model->state().recordings.size(), 1u) << model->errorMessage().value_or("");
    EXPECT_EQ(model->state().recordings[0].id, session.id);
    EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(classFolder / "drive.m4a")));
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->starts_with("Recovered an interrupted recording of CS 161"));

    model->pollLocalChanges();
    model = start();
    EXPECT_EQ(model->state().recordings.size(), 1u) << "filed once";
}

// What happened to a finished take's audio after its completion marker was written and before
// it was filed: `finish` leaves the take as it was finalized, `change` changes its file.
struct AudioChange {
    const char* name;
    std::function<void(const fs::path& audio)> finish;
    std::function<void(const fs::path& audio, const std::string& written)> change;
};

const std::vector<AudioChange>& audioChanges() {
    static const std::vector<AudioChange> changes = {
        {"cut short", [](const fs::path&) {},
         [](const fs::path& audio, const std::string&) {
             fs::resize_file(audio, fs::file_size(audio) / 2);
         }},
        {"grown", [](const fs::path& audio) { fs::resize_file(audio, fs::file_size(audio) / 2); },
         [](const fs::path& audio, const std::string& written) {
             testing::writeFileBytes(audio, written);
         }},
        {"replaced by other bytes of the same size", [](const fs::path&) {},
         [](const fs::path& audio, const std::string&) {
             std::string bytes = testing::readFileBytes(audio);
             for (std::size_t i = bytes.size() - 64; i < bytes.size(); ++i)
                 bytes[i] = char(bytes[i] ^ 0x5a);
             testing::writeFileBytes(audio, bytes);
         }},
    };
    return changes;
}

// A take whose completion marker was written but which was not filed (its app ended) is filed
// at the next start as its audio now is: playback verifies the size and SHA-256, so a recording
// with the marker's old identity could never be played.
TEST_F(InterruptedTakesTest, AFinishedTakeWhoseAudioChangedIsFiledAtStartAsItsFileNowIs) {
    const fs::path folder = library.root() / "Recordings" / kClassID.string();
    for (const AudioChange& c : audioChanges()) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".m4a";
        const fs::path audio = folder / name;
        CaptureSession session = leaveTake(name, 4.5, Instant{800'000'000});
        const std::string written = testing::readFileBytes(audio);
        c.finish(audio);
        const FinalizedCapture marked = TakeRecovery::salvage(audio, session).capture;
        c.change(audio, written);
        ASSERT_NE(testing::sha256OfFile(audio), marked.sha256);

        auto model = start();
        const LectureRecording* filed = recordingOf(*model, session);
        ASSERT_TRUE(filed) << model->errorMessage().value_or("");
        EXPECT_EQ(filed->sizeBytes, fs::file_size(audio));
        EXPECT_EQ(filed->sha256, Text(testing::sha256OfFile(audio)));
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
    }
}

// The same take, its drive away when the app starts and changed meanwhile, is filed by the first
// poll after the drive is back, as its file then is.
TEST_F(InterruptedTakesTest, AFinishedTakeWhoseAudioChangedWhileAwayIsFiledByAPollAsItsFileNowIs) {
    const fs::path folder = library.root() / "Recordings" / kClassID.string();
    const fs::path elsewhere = library.root() / "Recordings" / "unmounted";
    for (const AudioChange& c : audioChanges()) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".m4a";
        CaptureSession session = leaveTake(name, 4.5, Instant{800'000'000});
        const std::string written = testing::readFileBytes(folder / name);
        c.finish(folder / name);
        const FinalizedCapture marked = TakeRecovery::salvage(folder / name, session).capture;
        fs::rename(folder, elsewhere);
        auto model = start();
        model->pollLocalChanges();
        EXPECT_EQ(recordingOf(*model, session), nullptr);

        c.change(elsewhere / name, written);
        ASSERT_NE(testing::sha256OfFile(elsewhere / name), marked.sha256);
        fs::rename(elsewhere, folder);
        model->pollLocalChanges();
        const LectureRecording* filed = recordingOf(*model, session);
        ASSERT_TRUE(filed) << model->errorMessage().value_or("");
        EXPECT_EQ(filed->sizeBytes, fs::file_size(folder / name));
        EXPECT_EQ(filed->sha256, Text(testing::sha256OfFile(folder / name)));
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
    }
}

// When nothing whole is left of the changed audio the take is handled as any unusable take: no
// recording is filed, and it leaves the journal.
TEST_F(InterruptedTakesTest, AFinishedTakeWithNothingWholeLeftIsNotFiled) {
    const fs::path audio = library.root() / "Recordings" / kClassID.string() / "torn.m4a";
    CaptureSession session = leaveTake("torn.m4a", 2.5, Instant{800'000'000});
    TakeRecovery::salvage(audio, session);
    fs::resize_file(audio, 40);

    auto model = start();
    EXPECT_TRUE(model->state().recordings.empty());
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
    EXPECT_EQ(fs::file_size(audio), 40u) << "left as it is";
}

// The journal is the user's, the library one of several: a take of a class this library does
// not hold is left in the journal, untouched (neither finalized nor read), for the library it
// was recorded for.
TEST_F(InterruptedTakesTest, ATakeOfAnotherLibrarysClassIsLeftForThatLibrary) {
    const Uuid otherClass = fixtures::uuid(99);
    leaveTake("elsewhere.m4a", 2.5, Instant{800'000'000}, otherClass);
    const fs::path audio = library.root() / "Recordings" / otherClass.string() / "elsewhere.m4a";
    const std::string before = testing::readFile(audio);
    auto model = start();
    model->captureHandOff().finalizeWaitingTakes();  // a poll
    EXPECT_TRUE(model->state().recordings.empty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio))) << "not finalized";
    EXPECT_EQ(testing::readFile(audio), before);
}

TEST_F(InterruptedTakesTest, ADemoLibraryLeavesTheTakeForTheStudentsOwnLibrary) {
    CaptureSession session = leaveTake("demo.m4a", 2.5, Instant{800'000'000});
    auto model = start({"--demo"});
    for (const LectureRecording& recording : model->state().recordings)
        EXPECT_NE(recording.id, session.id);
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(library.root() / "Recordings" /
                                                          kClassID.string() / "demo.m4a")));
}

}  // namespace interrupted_takes_test
}  // namespace velto
