/*
 * Checks the paths that CaptureConfiguration::live() derives from HOME and XDG_DATA_HOME, and how
 * publishedDriveRootID() gets the root folder from the class list. The first test overrides the
 * environment with scoped objects; the fixture's tests write a small JSON list at catalogURL and
 * look at the returned root or the exception. They keep two cases apart: no list gives no root,
 * while a list that is present but unacceptable throws.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "capture/CaptureConfiguration.h"
#include "capture/ClassManifestError.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/Iso8601.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_configuration_test {

using testing::ScopedEnvironment;

TEST(CaptureConfigurationLive, PathsFollowTheHomeAndDataFolders) {
    // Stays in force for the whole test, while each block below sets its own data home.
    ScopedEnvironment home("HOME", "/home/a");
    std::vector<std::filesystem::path> recorders{"/home/a/Applications/Velto Recorder.app",
                                                 "/Applications/Velto Recorder.app"};
    {
        // Without a data home the lease falls back to .local/share under HOME.
        ScopedEnvironment dataHome("XDG_DATA_HOME", std::nullopt);
        CaptureConfiguration live = CaptureConfiguration::live();
        EXPECT_EQ(live.stagingDirectory, "/home/a/Lectures/Incoming");
        EXPECT_EQ(live.catalogURL, "/home/a/Lectures/Classes/classes.json");
        EXPECT_EQ(live.leaseURL, "/home/a/.local/share/Velto Capture/capture.lock");
        EXPECT_EQ(live.legacyBundleURLs, recorders);
    }
    {
        ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/a");
        CaptureConfiguration live = CaptureConfiguration::live();
        // The data home moves the lease, while the lecture folders stay under HOME.
        EXPECT_EQ(live.leaseURL, "/data/a/Velto Capture/capture.lock");
        EXPECT_EQ(live.stagingDirectory, "/home/a/Lectures/Incoming");
    }
    {
        // The XDG base directory specification has relative paths ignored, so the result equals
        // the unset case.
        ScopedEnvironment dataHome("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(CaptureConfiguration::live().leaseURL,
                  "/home/a/.local/share/Velto Capture/capture.lock");
    }
}

class PublishedDriveRootTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    CaptureConfiguration configuration{.catalogURL = temp / "Classes" / "classes.json"};

    // The arguments go into the JSON unescaped: the first two must be valid inside a quoted
    // string, and classes must itself be a JSON array.
    void writeList(const std::string& generatedAt, const std::string& root,
                   const std::string& classes = "[]") {
        std::filesystem::create_directories(configuration.catalogURL.parent_path());
        // The temporary stream truncates an earlier list and closes at the end of the statement,
        // so the text is complete on disk before a test reads it.
        std::ofstream(configuration.catalogURL)
            << R"({"version":1,"source":"google_drive","generated_at":")" << generatedAt
            << R"(","root_folder_id":")" << root << R"(","classes":)" << classes << "}";
    }
};

TEST_F(PublishedDriveRootTest, NoListMeansNoRoot) {
    EXPECT_EQ(configuration.publishedDriveRootID(), std::nullopt);
}

TEST_F(PublishedDriveRootTest, AYearOldListStillNamesItsRoot) {
    // 366 days of 86,400 seconds is 31,622,400 seconds, a full year even across a leap day. The
    // root is still returned, so no age limit applies here.
    Instant yearAgo{Instant::now().secondsSinceReferenceDate - 366 * 86'400.0};
    writeList(formatInternetDateTime(yearAgo), "0AbcRoot");
    EXPECT_EQ(configuration.publishedDriveRootID(), "0AbcRoot");
}

TEST_F(PublishedDriveRootTest, ThePlaceholderRootAndFailingListsThrow) {
    using Kind = ClassManifestError::Kind;
    // A minute ago: the written time has whole seconds, so "now" could lie in the future.
    std::string now =
        formatInternetDateTime(Instant{Instant::now().secondsSinceReferenceDate - 60});
    // The date is fresh and the class array empty, which leaves the root ID as the reason for the
    // refusal.
    writeList(now, "root");
    EXPECT_EQ(
        testing::errorKindOf<ClassManifestError>([&] { configuration.publishedDriveRootID(); }),
        Kind::invalidMetadata);
    // The root is the one accepted above, so the slash in the class name is what fails: one bad
    // class refuses the list even though its root alone was asked for.
    writeList(now, "0AbcRoot", R"([{"name":"A/B"}])");
    EXPECT_EQ(
        testing::errorKindOf<ClassManifestError>([&] { configuration.publishedDriveRootID(); }),
        Kind::invalidClassName);
    // A list dated in the future is stale even without an age limit.
    writeList(formatInternetDateTime(Instant{Instant::now().secondsSinceReferenceDate + 3600}),
              "0AbcRoot");
    EXPECT_EQ(
        testing::errorKindOf<ClassManifestError>([&] { configuration.publishedDriveRootID(); }),
        Kind::staleManifest);
}

TEST_F(PublishedDriveRootTest, ADanglingLinkIsAListThatCannotBeRead) {
    std::filesystem::create_directories(configuration.catalogURL.parent_path());
    // The target is not created. An existence check that follows links would take this for "no
    // list" and return no root, hiding a broken setup.
    std::filesystem::create_symlink(temp / "gone.json", configuration.catalogURL);
    EXPECT_THROW(configuration.publishedDriveRootID(), FileNotFoundError);
}

}  // namespace capture_configuration_test
}  // namespace velto
