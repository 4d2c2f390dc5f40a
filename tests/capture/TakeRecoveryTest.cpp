// Takes left behind by a process that ended mid-recording: what the journal names is cut back
// to its whole fragments, finalized and handed over, while anything that is not such a take, or
// that a running recorder still holds, is left exactly as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "capture/CaptureLease.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace take_recovery_test {

namespace fs = std::filesystem;

const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();
constexpr int kRate = 16'000;

std::vector<std::int16_t> sine(double seconds) {
    std::vector<std::int16_t> samples(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(16000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate));
    return samples;
}

// A take whose process ended after `seconds` of audio: written as the recorder writes it, but
// never finished (no last fragment, no trailer).
void writeUnfinishedTake(const fs::path& path, double seconds) {
    Folder folder = Folder::open(path.parent_path());
    AacFileWriter writer;
    ASSERT_TRUE(writer.configure({.sampleRate = kRate, .channelCount = 1, .bitRate = 32'000}));
    writer.create(folder, path.filename().string());
    writer.write(sine(seconds));
}  // destroyed unfinished, as a killed process leaves it

void cutTo(const fs::path& path, std::uintmax_t size) {
    fs::resize_file(path, size);
}

std::uint64_t wholeLength(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t length = TakeRecovery::completeFragmentsLength(fd, fs::file_size(path));
    ::close(fd);
    return length;
}

class TakeRecoveryTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    fs::path lease = temp / "data" / "Velto Capture" / "capture.lock";
    fs::path audio = temp / "CS 161_2026-12-14_1103.m4a";
    CaptureSession session{.id = Uuid::random(),
                           .academicClassID = Uuid::random(),
                           .destination = {.name = "CS 161", .courseCode = "CS 161"},
                           .startedAt = Instant::now(),
                           .timeZoneIdentifier = "America/Los_Angeles"};

    void journal() { TakeJournal(lease).enter(session, audio); }
};

TEST_F(TakeRecoveryTest, ATakeTornInItsLastFragmentIsCutBackFinalizedAndStaysInTheJournal) {
    writeUnfinishedTake(audio, 3.5);
    const std::uint64_t whole = fs::file_size(audio);
    // Bytes of a fragment that was being written when the process ended.
    {
        std::string torn = testing::readFile(audio).substr(whole - 600);
        std::ofstream(audio, std::ios::app | std::ios::binary) << torn;
    }
    ASSERT_EQ(wholeLength(audio), whole);
    journal();

    std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(fs::file_size(audio), whole) << "the torn fragment is cut off";
    const RecoveredTake& take = takes[0];
    EXPECT_EQ(take.capture.session, session);
    EXPECT_EQ(take.capture.audioURL, audio);
    EXPECT_EQ(take.capture.sizeBytes, whole);
    EXPECT_EQ(take.capture.sha256, Sha256::hexDigest(testing::readFile(audio)));
    EXPECT_TRUE(fs::exists(take.capture.readyURL));
    // The fragments written before the end hold about three of the three and a half seconds.
    EXPECT_GT(take.durationSeconds, 2.4);
    EXPECT_LT(take.durationSeconds, 3.6);
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "removed once the caller filed it";

    // Asked again (the filing failed): the take is read back from its marker as it stands.
    std::vector<RecoveredTake> again = TakeRecovery::recoverInterrupted(lease);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].capture, take.capture);
}

TEST_F(TakeRecoveryTest, WhatIsNotAWholeTakeIsLeftAsItIsAndLeavesTheJournal) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"ended before its first fragment",
         [](const fs::path& path) { writeUnfinishedTake(path, 0.3); }},
        {"not an MP4 file",
         [](const fs::path& path) { testing::writeFile(path, "not audio at all"); }},
        {"its header torn",
         [](const fs::path& path) {
             writeUnfinishedTake(path, 2.5);
             cutTo(path, 40);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(audio);
        c.make(audio);
        const std::string before = testing::readFile(audio);
        journal();
        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
        EXPECT_EQ(testing::readFile(audio), before);
        EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
    }
}

// A process killed while Stop rewrote its take leaves the take (the fragmented file, or the
// plain one once renamed) and the hidden file the rewrite wrote into. Recovery removes that
// file, whether the rewrite had only begun or written it whole, and finalizes the take; what
// merely shares the name but is not a regular file is not ours and stays.
TEST_F(TakeRecoveryTest, WhatAnInterruptedRewriteLeftBesideATakeIsRemoved) {
    const fs::path plain = temp / AacFileWriter::plainRewriteName(audio.filename().string());
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"begun", [&] { testing::writeFile(plain, ""); }, true},
        {"written whole", [&] { fs::copy_file(audio, plain); }, true},
        {"a link of that name", [&] { fs::create_symlink(audio, plain); }, false},
        {"a folder of that name", [&] { fs::create_directory(plain); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plain);
        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
        writeUnfinishedTake(audio, 2.5);
        c.leave();
        journal();
        ASSERT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_EQ(fs::exists(fs::symlink_status(plain)), !c.removed);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio))) << "the take is finalized";
        TakeJournal(lease).remove(session.id);
    }
    EXPECT_TRUE(fs::is_regular_file(audio));
}

TEST_F(TakeRecoveryTest, AnEntryWhoseAudioIsGoneIsDropped) {
    journal();
    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
}

// Only the take's own folder there without the file means the audio is gone. A folder that
// cannot be reached (a synced folder its client has not mounted yet, a drive unplugged for a
// moment), or another folder at its path (the empty mount point of a drive that is away),
// keeps its take in the journal, untouched, until it is back.
TEST_F(TakeRecoveryTest, AnEntryWhoseFolderCannotBeReachedWaitsForIt) {
    const fs::path synced = temp / "Lectures";
    const fs::path folder = synced / "CS 161";
    const fs::path away = temp / "away";
    struct Case {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    const std::vector<Case> cases = {
        {"its folder away", [&] { fs::rename(folder, away); }, [&] { fs::rename(away, folder); }},
        {"the synced folder above it away", [&] { fs::rename(synced, away); },
         [&] { fs::rename(away, synced); }},
        {"a file where its folder was",
         [&] {
             fs::rename(folder, away);
             testing::writeFile(folder, "not a folder");
         },
         [&] {
             fs::remove(folder);
             fs::rename(away, folder);
         }},
        {"an empty folder where its folder was",
         [&] {
             fs::rename(folder, away);
             fs::create_directory(folder);
         },
         [&] {
             fs::remove(folder);
             fs::rename(away, folder);
         }},
    };
    audio = folder / "CS 161_2026-12-14_1103.m4a";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        writeUnfinishedTake(audio, 2.5);
        const std::string before = testing::readFile(audio);
        journal();

        c.leave();
        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);
        EXPECT_FALSE(TakeRecovery::hasTakesToRecover(lease, {}));
        c.comeBack();
        EXPECT_EQ(testing::readFile(audio), before);

        EXPECT_TRUE(TakeRecovery::hasTakesToRecover(lease, {}));
        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
        TakeJournal(lease).remove(session.id);
        fs::remove_all(synced);
    }
}

// An entry written before the journal recorded the take's folder is read as it was written;
// without its folder it cannot tell that folder from the empty mount point of a drive that is
// away, so its missing audio is never taken for gone: the entry waits.
TEST_F(TakeRecoveryTest, AnEntryThatNamesNoFolderIsRecoveredButNeverTakenForGone) {
    const JournalledTake written{.session = session, .audioURL = audio};
    const std::string entry = encodeJson(written);
    ASSERT_EQ(entry.find("folder"), std::string::npos);
    createDirectories(TakeJournal(lease).folder());
    testing::writeFile(TakeJournal(lease).folder() / (session.id.string() + ".json"), entry);

    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_EQ(TakeJournal(lease).entries(), std::vector{written});

    writeUnfinishedTake(audio, 2.5);
    ASSERT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
    EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
}

// A folder that goes away while its take is judged (after the recovery found the take there)
// fails the reading, not the audio. Before the take is dropped as unusable its folder is looked
// at again: one that is gone, or is no longer as it was, keeps the take waiting for a later
// pass, which finalizes it.
TEST_F(TakeRecoveryTest, ATakeWhoseFolderGoesAwayWhileItIsJudgedWaits) {
    using namespace std::chrono_literals;
    const fs::path folder = temp / "Drive";
    const fs::path away = temp / "away";
    struct Case {
        const char* name;
        std::function<void()> whileJudged;
        std::function<void()> afterwards;
        std::function<void()> comeBack;
    };
    const std::vector<Case> cases = {
        {"its folder away", [&] { fs::rename(folder, away); }, [] {},
         [&] { fs::rename(away, folder); }},
        {"an empty folder in its place",
         [&] {
             fs::rename(folder, away);
             fs::create_directory(folder);
         },
         [] {},
         [&] {
             fs::remove(folder);
             fs::rename(away, folder);
         }},
        {"its folder away and back",
         [&] {
             // As for any take a recovery meets, the folder last changed a clock tick ago.
             std::this_thread::sleep_for(30ms);
             fs::rename(folder, away);
         },
         [&] { fs::rename(away, folder); }, [] {}},
    };
    audio = folder / "CS 161_2026-12-14_1103.m4a";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        writeUnfinishedTake(audio, 2.5);
        const std::string before = testing::readFile(audio);
        journal();
        const TakeRecovery::AudioCheck judgedWhileAway = [&](const fs::path& path) {
            c.whileJudged();
            std::optional<std::string> problem = TakeRecovery::checkStoppedTake(path);
            c.afterwards();
            return problem;
        };

        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease, judgedWhileAway).empty());
        c.comeBack();
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";
        EXPECT_EQ(testing::readFile(audio), before);
        EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));

        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
        TakeJournal(lease).remove(session.id);
        fs::remove_all(folder);
    }
}

TEST_F(TakeRecoveryTest, NothingIsTouchedWhileAnotherProcessHoldsTheLease) {
    writeUnfinishedTake(audio, 2.5);
    const std::string before = testing::readFile(audio);
    journal();
    testing::ChildProcess holder =
        testing::ChildProcess::start(kChild, {"hold", lease.string(), Uuid::random().string()});
    ASSERT_EQ(holder.readLine(), "held");

    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_EQ(testing::readFile(audio), before);
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);

    holder.writeLine("");
    EXPECT_EQ(holder.readLine(), "released");
    EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
}

}  // namespace take_recovery_test
}  // namespace velto
