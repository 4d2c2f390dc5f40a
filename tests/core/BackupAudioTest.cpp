/*
 * Exercises RecordingAudioBackup on real files in a temporary folder: exporting audio into a
 * backup, checking size bounds and manifest lists, and bringing audio back into a library. The
 * helpers build recordings whose size and SHA-256 digest match given bytes, and the fixture puts
 * those bytes at an outside path or in the library's managed folder. Tests then damage the file,
 * the path or the declared values and look at the error and at what is left on disk. On the way
 * back, stage fills a staging folder from the backup and install moves its audio on, so they run
 * in that order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/ContextRepositoryError.h"
#include "core/LectureAudioBackup.h"
#include "platform/Sha256.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace backup_audio_test {

using testing::readFile;
namespace fs = std::filesystem;
using Kind = ContextRepositoryError::Kind;
using Scope = RecordingAudioBackup::Scope;
using fixtures::uuid;
using testing::modeOf;

// The parts accept any bytes: audio is identified by size and digest only.
std::string fakeAudio(char fill, std::size_t size) {
    return std::string(size, fill);
}

// Opening the stream truncates, so a second call on the same path replaces the content. Several
// tests rely on this to change a file after its size and digest were recorded.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Size and digest are both computed from the bytes, so the recording verifies against a file with
// exactly that content until a test changes one of them. Nothing is written to disk here.
LectureRecording recordingOf(std::uint64_t n, std::string_view bytes, std::string filename,
                             std::optional<fs::path> localPath = std::nullopt) {
    // The second id is the one tests compare, so n = 4 gives a recording with id uuid(4). Adding
    // 1000 to the third keeps it apart from the small numbers used for n.
    LectureRecording recording = fixtures::recording(uuid(3), uuid(n), uuid(n + 1000)).recording;
    recording.filename = Text(filename);
    recording.sizeBytes = bytes.size();
    recording.sha256 = Sha256::hexDigest(bytes);
    if (localPath) recording.localAudioPath = Text(localPath->string());
    return recording;
}

// Compares the whole error with ==, not just its type. An exception of another type is not caught
// here and is left to GoogleTest, which fails the test.
template <class Action>
void expectRepositoryError(const ContextRepositoryError& expected, Action&& action) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

// The members are public because case lambdas call them through a BackupAudioTest&. The class that
// TEST_F derives could not reach protected members through a reference to its base.
class BackupAudioTest : public ::testing::Test {
  public:
    // A backup folder being built, a library folder, and audio files somewhere on disk.
    fs::path backup() const { return temp_.path() / "backup"; }
    fs::path library() const { return temp_.path() / "library"; }
    fs::path elsewhere() const { return temp_.path() / "elsewhere"; }

    // The backup starts without "audio" and the library without "recording-audio", so a test can
    // tell whether an export or install created them.
    void SetUp() override {
        fs::create_directory(backup());
        fs::create_directory(library());
        fs::create_directory(elsewhere());
    }

    // A recording whose audio lies at an outside path (as captured on this machine).
    LectureRecording linkedRecording(std::uint64_t n, std::string_view bytes,
                                     std::string filename) {
        // The file takes the recording's name, so two calls with the same filename write to one
        // file and the later bytes win.
        fs::path path = elsewhere() / filename;
        writeFile(path, bytes);
        return recordingOf(n, bytes, filename, path);
    }

    // A recording whose audio the library manages in "recording-audio".
    LectureRecording managedRecording(std::uint64_t n, std::string_view bytes,
                                      std::string filename) {
        // create_directories accepts an existing folder, so one test can make several managed
        // recordings.
        fs::create_directories(library() / "recording-audio");
        LectureRecording recording = recordingOf(n, bytes, filename);
        // The path is derived from the digest, so recordingOf has to run first. Recordings with
        // equal bytes get the same path and share one file.
        std::string path = RecordingAudioBackup::managedAudioPath(library(), recording.sha256);
        writeFile(path, bytes);
        recording.localAudioPath = Text(path);
        return recording;
    }

    testing::TempDirectory temp_;
};

TEST_F(BackupAudioTest, OmitTakesNothingAndCreatesNoFolder) {
    std::vector<LectureRecording> recordings{linkedRecording(1, "abc", "a.m4a")};
    // The recording has matching audio on disk, so the empty result comes from the scope and not
    // from a file that fails to verify.
    EXPECT_TRUE(RecordingAudioBackup::exportAudio(recordings, backup(), Scope::omit()).empty());
    EXPECT_FALSE(fs::exists(backup() / "audio"));
}

TEST_F(BackupAudioTest, LinkedCopiesEachDigestOnceWithPrivateModes) {
    const std::string shared = fakeAudio('s', 700'000);  // spans two copy chunks
    std::vector<LectureRecording> recordings{
        linkedRecording(1, shared, "monday.m4a"),
        recordingOf(2, "", "no-audio.m4a"),
        linkedRecording(3, shared, "monday-again.m4a"),
        linkedRecording(4, "tuesday", "tuesday.m4a"),
    };
    // Recording 2 has no local path and drops out without an error; the other three come back in
    // input order. Recordings 1 and 3 are both listed although their shared bytes are stored once.
    auto included = RecordingAudioBackup::exportAudio(recordings, backup(), Scope::linked());
    ASSERT_EQ(included.size(), 3u);
    EXPECT_EQ(included[0].id, uuid(1));
    EXPECT_EQ(included[1].id, uuid(3));
    EXPECT_EQ(included[2].id, uuid(4));

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(backup() / "audio")) {
        ++files;
        EXPECT_EQ(modeOf(entry.path()), 0600u);
    }
    // Two digests give two files: one for the bytes shared by recordings 1 and 3, one for
    // "tuesday".
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(modeOf(backup() / "audio"), 0700u);
    // The name in the backup comes from the digest, not from the recording's filename, so
    // "monday.m4a" and "monday-again.m4a" can lead to the same file.
    EXPECT_EQ(readFile(backup() / "audio" / (Sha256::hexDigest(shared) + ".m4a")), shared);
}

TEST_F(BackupAudioTest, LinkedWithoutLocalAudioCreatesNoFolder) {
    // No path means there is nothing to copy. A path that is set but leads to no file is an error
    // instead, as the "missing file" case of the next test shows.
    std::vector<LectureRecording> recordings{recordingOf(1, "abc", "a.m4a")};
    EXPECT_TRUE(RecordingAudioBackup::exportAudio(recordings, backup(), Scope::linked()).empty());
    EXPECT_FALSE(fs::exists(backup() / "audio"));
}

// One bad recording fails the whole linked export, unlike managed recovery, which skips it. The
// error carries the recording's filename, not its path: the link case still expects "Vorlesung
// Grün.m4a" although its path ends in link.m4a. Empty audio fails too, even though its size and
// digest are right.
TEST_F(BackupAudioTest, LinkedFailsOnAnyAudioThatDoesNotVerify) {
    struct Case {
        const char* name;
        std::function<LectureRecording(BackupAudioTest&)> make;
    };
    const Case cases[] = {
        {"one byte shorter than recorded",
         [](BackupAudioTest& t) {
             LectureRecording r = t.linkedRecording(1, "abcdef", "Vorlesung Grün.m4a");
             // The recorded size stays 6 while the file now holds 5 bytes.
             writeFile(r.localAudioPath->str(), "abcde");
             return r;
         }},
        {"same length, other bytes",
         [](BackupAudioTest& t) {
             LectureRecording r = t.linkedRecording(1, "abcdef", "Vorlesung Grün.m4a");
             // Still six bytes, so the size agrees and it takes the digest to tell the files
             // apart.
             writeFile(r.localAudioPath->str(), "abcdeX");
             return r;
         }},
        {"missing file",
         [](BackupAudioTest& t) {
             LectureRecording r = t.linkedRecording(1, "abcdef", "Vorlesung Grün.m4a");
             fs::remove(r.localAudioPath->str());
             return r;
         }},
        {"symbolic link to the right bytes",
         [](BackupAudioTest& t) {
             LectureRecording r = t.linkedRecording(1, "abcdef", "Vorlesung Grün.m4a");
             fs::path link = t.elsewhere() / "link.m4a";
             fs::create_symlink(r.localAudioPath->str(), link);
             // The link leads to a file with the right size and digest, so the refusal has to come
             // from the path being a link.
             r.localAudioPath = Text(link.string());
             return r;
         }},
        {"relative path",
         [](BackupAudioTest& t) {
             LectureRecording r = t.linkedRecording(1, "abcdef", "Vorlesung Grün.m4a");
             // A relative path is resolved against the working directory of the process, so it
             // names no fixed file.
             r.localAudioPath = Text("elsewhere/Vorlesung Grün.m4a");
             return r;
         }},
        {"empty audio",
         [](BackupAudioTest& t) { return t.linkedRecording(1, "", "Vorlesung Grün.m4a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an empty backup folder, so nothing from an earlier attempt affects the
        // next. The outside folder is kept, as linkedRecording rewrites the audio file in each
        // case.
        fs::remove_all(backup());
        fs::create_directory(backup());
        LectureRecording recording = c.make(*this);
        expectRepositoryError(
            ContextRepositoryError::unavailableBackupAudio("Vorlesung Grün.m4a"),
            [&] { RecordingAudioBackup::exportAudio({recording}, backup(), Scope::linked()); });
    }
}

TEST_F(BackupAudioTest, ManagedRecoverySkipsAudioThatDoesNotVerifyAndRemovesItsPartialCopy) {
    LectureRecording good = managedRecording(1, "good audio", "good.m4a");
    LectureRecording damaged = managedRecording(2, "damaged audio", "damaged.m4a");
    // The new text has the same 13 bytes of length as the old one, so the size check passes and
    // the digest must catch the damage.
    writeFile(damaged.localAudioPath->str(), "DAMAGED audio");
    LectureRecording linkedElsewhere = linkedRecording(3, "outside", "outside.m4a");

    // The damaged recording comes first, so the good one is included only if the export carries on
    // after a failure. The third has matching audio, but it lies outside the managed folder, so
    // this scope leaves it out.
    auto included = RecordingAudioBackup::exportAudio({damaged, good, linkedElsewhere}, backup(),
                                                      Scope::managedRecovery(library()));
    ASSERT_EQ(included.size(), 1u);
    EXPECT_EQ(included[0].id, good.id);
    EXPECT_TRUE(fs::exists(backup() / "audio" / (good.sha256 + ".m4a")));
    EXPECT_FALSE(fs::exists(backup() / "audio" / (damaged.sha256 + ".m4a")));
    EXPECT_FALSE(fs::exists(backup() / "audio" / (linkedElsewhere.sha256 + ".m4a")));
}

TEST_F(BackupAudioTest, ManagedRecoveryWithoutAManagedFolderTakesNothing) {
    // The recording names the right managed path, but nothing has created "recording-audio" yet.
    // That is an empty result, not an error.
    LectureRecording recording = recordingOf(1, "abc", "a.m4a");
    recording.localAudioPath =
        Text(RecordingAudioBackup::managedAudioPath(library(), recording.sha256));
    EXPECT_TRUE(
        RecordingAudioBackup::exportAudio({recording}, backup(), Scope::managedRecovery(library()))
            .empty());
    // A link in place of the folder counts as no folder.
    fs::create_directory(elsewhere() / "real");
    fs::create_directory_symlink(elsewhere() / "real", library() / "recording-audio");
    EXPECT_TRUE(
        RecordingAudioBackup::exportAudio({recording}, backup(), Scope::managedRecovery(library()))
            .empty());
    EXPECT_FALSE(fs::exists(backup() / "audio"));
}

TEST_F(BackupAudioTest, BoundsCountSharedDigestsAndRefuseMismatchedSizes) {
    // Replaces the computed size and digest with declared ones. No file of that size exists, so
    // the bounds are checked on the recordings' values alone. The filename carries n, so the
    // expected error shows which recording was refused: r2.m4a is number 2.
    auto sized = [](std::uint64_t n, std::uint64_t size, char digestFill) {
        LectureRecording r = recordingOf(n, "x", "r" + std::to_string(n) + ".m4a");
        r.sizeBytes = size;
        r.sha256 = std::string(64, digestFill);
        return r;
    };
    // 536,870,912 bytes is 512 × 1024 × 1024, which is still accepted for one recording. One byte
    // more is refused, and so is a size of zero.
    EXPECT_NO_THROW(RecordingAudioBackup::checkBounds({sized(1, 536'870'912, 'a')}));
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("r1.m4a"),
                          [&] { RecordingAudioBackup::checkBounds({sized(1, 536'870'913, 'a')}); });
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("r1.m4a"),
                          [&] { RecordingAudioBackup::checkBounds({sized(1, 0, 'a')}); });
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("r2.m4a"), [&] {
        // One digest cannot stand for two sizes. The first recording declares 10 bytes for it and
        // the second 11, so the error names the second.
        RecordingAudioBackup::checkBounds({sized(1, 10, 'a'), sized(2, 11, 'a')});
    });
    // The same digest length in upper case is refused, while lower case passes above. Digests
    // become file names, where two spellings could mean two files.
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("r1.m4a"),
                          [&] { RecordingAudioBackup::checkBounds({sized(1, 10, 'A')}); });
    // 64 recordings of 512 MiB sharing one digest are exactly 32 GiB; one byte more is refused.
    std::vector<LectureRecording> many;
    // The total counts recordings, not distinct digests: 64 × 536,870,912 is 34,359,738,368 bytes,
    // though an export would store the shared bytes once.
    for (std::uint64_t i = 0; i < 64; ++i) many.push_back(sized(i, 536'870'912, 'b'));
    EXPECT_NO_THROW(RecordingAudioBackup::checkBounds(many));
    // The error names the recording that crosses the limit, not the large ones before it.
    many.push_back(sized(99, 1, 'c'));
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("r99.m4a"),
                          [&] { RecordingAudioBackup::checkBounds(many); });
}

// The other fields keep their defaults, so the tests below turn on the version and the two audio
// lists.
ContextBackupManifest audioManifest(std::vector<Uuid> included, std::vector<Text> omitted) {
    ContextBackupManifest manifest;
    manifest.version = 2;
    manifest.includedAudioRecordingIDs = std::move(included);
    manifest.omittedAudio = std::move(omitted);
    return manifest;
}

// Between them the two lists must account for the recordings: an id for each included one, a
// filename for each omitted one. Names can repeat, so they are counted. With uuid(2) included,
// recordings 1 and 3 need "same.m4a" twice; once is too few.
TEST_F(BackupAudioTest, SelectionsFollowTheManifestsAudioLists) {
    std::vector<LectureRecording> recordings{recordingOf(1, "one", "same.m4a"),
                                             recordingOf(2, "two", "two.m4a"),
                                             recordingOf(3, "three", "same.m4a")};
    auto selected = RecordingAudioBackup::selections(
        audioManifest({uuid(2)}, {"same.m4a", "same.m4a"}), recordings);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].id, uuid(2));

    ContextBackupManifest withoutAudio;
    withoutAudio.version = 1;
    withoutAudio.omittedAudio = {"anything"};  // not compared without audio
    EXPECT_TRUE(RecordingAudioBackup::selections(withoutAudio, recordings).empty());

    struct Case {
        const char* name;
        ContextBackupManifest manifest;
    };
    // An empty list is not the same as no list: version 1 may not carry one, and version 2 must.
    ContextBackupManifest versionOneWithList = withoutAudio;
    versionOneWithList.includedAudioRecordingIDs = std::vector<Uuid>{};
    ContextBackupManifest versionTwoWithoutList =
        audioManifest({}, {"same.m4a", "two.m4a", "same.m4a"});
    // The omitted names cover all three recordings, so the absent list is the one thing wrong with
    // this manifest.
    versionTwoWithoutList.includedAudioRecordingIDs.reset();
    const Case cases[] = {
        {"version 1 with an empty list", versionOneWithList},
        {"version 2 without a list", versionTwoWithoutList},
        {"unknown id", audioManifest({uuid(9)}, {"same.m4a", "two.m4a", "same.m4a"})},
        {"repeated id", audioManifest({uuid(2), uuid(2)}, {"same.m4a", "same.m4a"})},
        {"missing omitted name", audioManifest({uuid(2)}, {"same.m4a"})},
        {"extra omitted name", audioManifest({uuid(2)}, {"same.m4a", "same.m4a", "two.m4a"})},
        {"more ids than recordings", audioManifest({uuid(1), uuid(2), uuid(3), uuid(4)}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRepositoryError(ContextRepositoryError::invalidBackup(),
                              [&] { RecordingAudioBackup::selections(c.manifest, recordings); });
    }

    std::vector<LectureRecording> withLocalPath = recordings;
    // Recordings that come with a backup may not carry a local path. The same manifest and
    // recordings passed above, so the path alone causes the refusal.
    withLocalPath[0].localAudioPath = Text("/tmp/x.m4a");
    expectRepositoryError(ContextRepositoryError::invalidBackup(),
                          [&] { RecordingAudioBackup::selections(withoutAudio, withLocalPath); });
}

TEST_F(BackupAudioTest, StageAndInstallMoveVerifiedAudioIntoTheLibrary) {
    const std::string shared = "shared lecture";
    std::vector<LectureRecording> recordings{linkedRecording(1, shared, "a.m4a"),
                                             linkedRecording(2, shared, "b.m4a")};
    RecordingAudioBackup::exportAudio(recordings, backup(), Scope::linked());
    // With the paths cleared, as in an exported document, stage has to find the audio in the
    // backup by its digest.
    for (auto& r : recordings) r.localAudioPath.reset();

    fs::path staging = library() / ".restore-test";
    fs::create_directory(staging);
    RecordingAudioBackup::stage(recordings, backup(), staging);
    EXPECT_EQ(readFile(staging / "audio" / (recordings[0].sha256 + ".m4a")), shared);

    // The result maps recording ids to paths. Both recordings share a digest, so the one staged
    // file has to serve both entries.
    auto paths = RecordingAudioBackup::install(recordings, staging, library());
    const std::string expected =
        RecordingAudioBackup::managedAudioPath(library(), recordings[0].sha256);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths.at(uuid(1)).str(), expected);
    EXPECT_EQ(paths.at(uuid(2)).str(), expected);
    EXPECT_EQ(readFile(expected), shared);
    EXPECT_EQ(modeOf(library() / "recording-audio"), 0700u);
    // The audio is moved, not copied, so the staging folder no longer holds it.
    EXPECT_FALSE(fs::exists(staging / "audio" / (recordings[0].sha256 + ".m4a")));
}

TEST_F(BackupAudioTest, StageRefusesMissingOrWrongBackupAudio) {
    LectureRecording recording = linkedRecording(1, "lecture", "a.m4a");
    RecordingAudioBackup::exportAudio({recording}, backup(), Scope::linked());
    recording.localAudioPath.reset();
    fs::path staging = library() / ".restore-test";

    fs::create_directory(staging);
    // "LECTURE" has the recorded 7 bytes but another digest. Wrong bytes are reported as
    // unavailable audio with the filename, while a file that is absent, further down, makes the
    // backup invalid.
    writeFile(backup() / "audio" / (recording.sha256 + ".m4a"), "LECTURE");
    expectRepositoryError(ContextRepositoryError::unavailableBackupAudio("a.m4a"),
                          [&] { RecordingAudioBackup::stage({recording}, backup(), staging); });

    // The first attempt failed in this folder, so the second starts with a new one.
    fs::remove_all(staging);
    fs::create_directory(staging);
    fs::remove(backup() / "audio" / (recording.sha256 + ".m4a"));
    expectRepositoryError(ContextRepositoryError::invalidBackup(),
                          [&] { RecordingAudioBackup::stage({recording}, backup(), staging); });
}

TEST_F(BackupAudioTest, InstallRefusesAManagedFolderThatIsALink) {
    LectureRecording recording = recordingOf(1, "lecture", "a.m4a");
    fs::path staging = library() / ".restore-test";
    // The staged audio is placed by hand and matches the recording, so the linked folder is the
    // one reason for install to refuse.
    fs::create_directories(staging / "audio");
    writeFile(staging / "audio" / (recording.sha256 + ".m4a"), "lecture");
    fs::create_directory(elsewhere() / "real");
    fs::create_directory_symlink(elsewhere() / "real", library() / "recording-audio");
    expectRepositoryError(ContextRepositoryError::unsafePath(),
                          [&] { RecordingAudioBackup::install({recording}, staging, library()); });
    // Nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere() / "real"));
}

TEST_F(BackupAudioTest, AFileThatChangesWhileCopiedIsUnavailable) {
    // Large enough that the copy is still running when the file is touched.
    const std::string bytes = fakeAudio('g', 64 * 1024 * 1024);
    LectureRecording recording = linkedRecording(1, bytes, "growing.m4a");
    std::atomic<bool> done{false};
    // Sets the access and modification times to now, about every 200 microseconds, and leaves the
    // bytes alone. Size and digest still match, so the export has to notice the change from the
    // file's metadata.
    std::thread toucher([&] {
        while (!done) {
            struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            ::utimensat(AT_FDCWD, recording.localAudioPath->c_str(), times, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    try {
        RecordingAudioBackup::exportAudio({recording}, backup(), Scope::linked());
        ADD_FAILURE() << "copied a file that changed";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error, ContextRepositoryError::unavailableBackupAudio("growing.m4a"));
    }
    // This must be reached before toucher goes out of scope: destroying a joinable std::thread
    // ends the process, and join would wait forever while done is false. Do not return early
    // above.
    done = true;
    toucher.join();
}

}  // namespace backup_audio_test
}  // namespace velto
