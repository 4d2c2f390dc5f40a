/*
 * Checks how IngestManager turns a class and a start time into a recording path, using real
 * folders in a temporary directory. One route asks a manager holding the staging folder for a
 * synced path and expects an unusable course code to be refused. The other calls the static
 * localRecordingURL, which turns a free class name into a file stem and puts the file in a folder
 * per class ID. The tests share one fixed start, class ID and session ID under a pinned time zone,
 * so the expected names can be written out in full.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/CaptureError.h"
#include "capture/CaptureModel.h"
#include "capture/IngestManager.h"
#include "capture/RecordingError.h"
#include "platform/Files.h"
#include "platform/Iso8601.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace ingest_manager_test {

using testing::errorKindOf;
using testing::modeOf;

// 14:05 on 28 September 2026 in California (daylight time, UTC-7).
const Instant kStart = *parseInternetDateTime("2026-09-28T21:05:00Z");
const Uuid kClassID = *Uuid::parse("0B3F0E2A-1111-4222-8333-444455556666");
const Uuid kSessionID = *Uuid::parse("6F1C2E59-0C1B-4C8A-9E3B-2D5A7B0C1D2E");
// What follows the stem in a local name: 21:05 UTC less seven hours gives 1405, then comes the
// session ID. A synced name stops after the minute.
const std::string kTimeAndSession = "_2026-09-28_1405_6F1C2E59-0C1B-4C8A-9E3B-2D5A7B0C1D2E.m4a";

// The class name also serves as the course code, so these tests do not show which of the two gives
// the stem.
CaptureSession sessionFor(const std::string& className) {
    return CaptureSession{.id = kSessionID,
                          .academicClassID = kClassID,
                          .destination = {.name = className, .courseCode = className},
                          .startedAt = kStart,
                          .timeZoneIdentifier = "America/Los_Angeles"};
}

class IngestManagerTest : public ::testing::Test {
  protected:
    // File names carry the local minute; without a pinned zone the expected 1405 would depend on
    // the machine.
    testing::ScopedEnvironment zone{"TZ", "America/Los_Angeles"};
    testing::TempDirectory temp;
    std::filesystem::path staging = temp / "home" / "Lectures" / "Incoming";
    std::filesystem::path recordings = temp / "Library" / "Recordings";

    // Makes only the parent: localRecordingURL creates the recordings folder itself but fails when
    // the parent is missing.
    void SetUp() override { std::filesystem::create_directories(recordings.parent_path()); }

    // Runs the real path function, so a call also prepares the class folder, or throws when that
    // folder is refused.
    std::string localName(const std::string& className) {
        return IngestManager::localRecordingURL(recordings, staging, kClassID,
                                                sessionFor(className))
            .filename()
            .string();
    }
};

TEST_F(IngestManagerTest, ASyncedRecordingIsNamedByItsCodeAndLocalMinute) {
    IngestManager manager{.stagingDirectory = staging};
    // White space around the code, the newline included, is trimmed, while the space inside it
    // stays.
    EXPECT_EQ(manager.syncedRecordingPath("  CS 101\n", kStart),
              staging / "CS 101_2026-09-28_1405.m4a");
    EXPECT_TRUE(std::filesystem::is_directory(staging));  // created with its parents
}

TEST_F(IngestManagerTest, ASyncedCodeOutsideTheCourseCharactersOrTooLongIsRefusedAtOnce) {
    IngestManager manager{.stagingDirectory = staging};
    // A code of 224 bytes gives a marker name of exactly 255 bytes.
    std::string longest(224, 'A');
    // The blank code is empty once trimmed, and a tab inside the code is refused although white
    // space at the ends is not. The last code has 225 bytes, one too many: 224 and the 20 of
    // "_2026-09-28_1405.m4a" make 244, which leaves 11 for the marker's addition.
    for (std::string code : {std::string(""), std::string("  "), std::string("CS:101"),
                             std::string("CS\t101"), std::string("CS/101"), longest + "A"}) {
        EXPECT_EQ(errorKindOf<RecordingError>([&] { manager.syncedRecordingPath(code, kStart); }),
                  RecordingError::Kind::invalidCourseCode)
            << code;
    }
    // Has to come before the accepted code below, whose call creates the staging folder.
    EXPECT_FALSE(std::filesystem::exists(staging)) << "nothing is prepared for a refused code";
    EXPECT_EQ(manager.syncedRecordingPath(longest, kStart).filename(),
              longest + "_2026-09-28_1405.m4a");
}

TEST_F(IngestManagerTest, LocalStemsKeepCourseCharactersAndJoinTheRestWithHyphens) {
    // Letters outside ASCII count as course characters, and a name with nothing usable falls back
    // to LECTURE instead of a row of hyphens.
    const std::pair<std::string, std::string> stems[] = {
        {"Data Structures & Algorithms", "Data Structures - Algorithms"},
        {"Intro: AI", "Intro- AI"},
        {"CS 101", "CS 101"},
        {"???", "LECTURE"},
        {"  Linear Algebra\n", "Linear Algebra"},
        {"Über/Straße", "Über-Straße"},
    };
    for (const auto& [name, stem] : stems) {
        EXPECT_EQ(localName(name), stem + kTimeAndSession) << name;
    }
}

TEST_F(IngestManagerTest, LocalStemsAreComposedThenCutTo100BytesOnScalarBoundaries) {
    std::string threeByteCharacters;
    for (int i = 0; i < 60; ++i) threeByteCharacters += "語";
    std::string kept;
    for (int i = 0; i < 33; ++i) kept += "語";  // 99 bytes: a 34th would cross 100
    EXPECT_EQ(localName(threeByteCharacters), kept + kTimeAndSession);

    // "e" followed by a combining acute accent becomes the single "é" before the cut.
    EXPECT_EQ(localName("Cafe\u0301"), "Caf\u00e9" + kTimeAndSession);
    std::string decomposed;
    for (int i = 0; i < 50; ++i) decomposed += "e\u0301";  // 150 bytes, 100 once composed
    std::string composed;
    for (int i = 0; i < 50; ++i) composed += "\u00e9";
    // Cutting first would keep 33 pairs and a bare "e" of the 150 bytes; composing first gives 50
    // characters of 2 bytes, which just fit.
    EXPECT_EQ(localName(decomposed), composed + kTimeAndSession);
}

TEST_F(IngestManagerTest, TheClassFolderIsMadePrivateAndAnExistingRealFolderReused) {
    std::filesystem::path url =
        IngestManager::localRecordingURL(recordings, staging, kClassID, sessionFor("CS 101"));
    std::filesystem::path classFolder = recordings / "0B3F0E2A-1111-4222-8333-444455556666";
    EXPECT_EQ(url.parent_path(), classFolder);
    // Both levels are for the owner alone, not just the class folder.
    EXPECT_EQ(modeOf(recordings), 0700u);
    EXPECT_EQ(modeOf(classFolder), 0700u);
    EXPECT_FALSE(std::filesystem::exists(url)) << "only the folders are prepared";
    // This second call finds both folders in place and must accept them.
    EXPECT_EQ(IngestManager::localRecordingURL(recordings, staging, kClassID, sessionFor("CS 101")),
              url);
}

TEST_F(IngestManagerTest, AClassFolderThatIsALinkIsRefused) {
    std::filesystem::create_directories(recordings);
    std::filesystem::create_directories(temp / "elsewhere");
    // The link leads to a real directory, so a check that followed it would find nothing wrong.
    std::filesystem::create_directory_symlink(temp / "elsewhere", recordings / kClassID.string());
    EXPECT_EQ(errorKindOf<CaptureError>([&] { localName("CS 101"); }),
              CaptureError::Kind::invalidConfiguration);
}

TEST_F(IngestManagerTest, RecordingsInsideTheStagingFolderAreRefused) {
    std::filesystem::create_directories(staging);
    // Never created: the comparison has to ignore case in the path's text, even where the file
    // system tells the two spellings apart.
    std::filesystem::path upperCase = temp / "home" / "LECTURES" / "incoming";
    std::filesystem::create_directories(temp / "links");
    std::filesystem::create_directory_symlink(staging, temp / "links" / "staging");
    for (const std::filesystem::path& folder :
         {staging, staging / "Recordings", upperCase, upperCase / "Recordings",
          temp / "links" / "staging" / "Recordings",
          std::filesystem::path(staging.string() + "/")}) {
        std::optional<CaptureError::Kind> refusal = errorKindOf<CaptureError>([&] {
            IngestManager::localRecordingURL(folder, staging, kClassID, sessionFor("CS 101"));
        });
        EXPECT_EQ(refusal, CaptureError::Kind::invalidConfiguration) << folder;
    }
    EXPECT_STREQ(CaptureError::invalidConfiguration().what(),
                 "Capture requires local staging, catalog and lease paths.");
    // An ancestor of the staging folder is no part of it.
    EXPECT_NO_THROW(IngestManager::localRecordingURL(temp / "home" / "Lectures", staging, kClassID,
                                                     sessionFor("CS 101")));
}

TEST_F(IngestManagerTest, ARelativeFolderOrAMissingParentFails) {
    EXPECT_EQ(errorKindOf<CaptureError>([&] {
                  IngestManager::localRecordingURL("Recordings", staging, kClassID,
                                                   sessionFor("CS 101"));
              }),
              CaptureError::Kind::invalidConfiguration);
    // Unlike the staging folder, the recordings folder is not created with its parents, and the
    // error is the file system's kind rather than a CaptureError.
    EXPECT_THROW(IngestManager::localRecordingURL(temp / "missing" / "Recordings", staging,
                                                  kClassID, sessionFor("CS 101")),
                 FileNotFoundError);
}

}  // namespace ingest_manager_test
}  // namespace velto
