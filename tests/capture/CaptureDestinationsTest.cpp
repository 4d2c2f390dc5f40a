// The coordinator's view of the synced class list and the recorder check: the destinations it
// offers, what a synced start accepts as its class, and what blocks capture.

#include <gtest/gtest.h>

#include "capture/ClassManifestStore.h"
#include "tests/capture/CoordinatorTesting.h"

namespace velto {
namespace capture_destinations_test {

using Kind = CaptureError::Kind;
using testing::kCoordinatorNow;
using testing::kTwoClasses;

// Fed in as the recorder check's answer and expected back word for word as issue, status and start
// failure.
const std::string kRecorderSentence =
    "A running Velto Recorder (PID 4242) does not declare the shared capture lease. Leave active "
    "recordings running; complete the idle migration before desktop capture.";

class CaptureDestinationsTest : public testing::CoordinatorTest {
  protected:
    // The sentence the class list as it is now fails with.
    std::string classListSentence() {
        // Loads the same file at the fixture's fixed time with a limit of one day, so the expected
        // sentence comes from the store and follows its wording.
        try {
            ClassManifestStore{.manifestURL = configuration.catalogURL, .maximumAge = 86'400}.load(
                kCoordinatorNow);
        } catch (const std::exception& error) {
            return error.what();
        }
        // Reached when the load did not throw, which means that the calling test set up its list
        // wrongly.
        ADD_FAILURE() << "the class list loads";
        return {};
    }
};

TEST_F(CaptureDestinationsTest, AFreshListGivesItsClassesInFileOrderAndNothingBlocks) {
    // Written before the coordinator is made, since these destinations are expected without a
    // reload.
    writeClassList(kTwoClasses);
    CaptureCoordinator& c = makeCoordinator();
    EXPECT_EQ(c.destinations(),
              (std::vector<CaptureDestination>{
                  {.name = "Data Structures", .courseCode = "CS 101", .driveFolderID = "1AbC-_x"},
                  {.name = "Cell Biology", .courseCode = "BIO 210"}}));
    EXPECT_TRUE(c.catalogIsUsable());
    EXPECT_EQ(c.catalogIssue(), std::nullopt);
    EXPECT_EQ(c.state(), CaptureState::idle);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    EXPECT_EQ(c.duration(), 0);
    EXPECT_EQ(c.activeSession(), std::nullopt);
    EXPECT_EQ(c.lastFinalized(), std::nullopt);
}

TEST_F(CaptureDestinationsTest, TheTestClassIsNeverADestinationByNameOrCode) {
    // The first three entries match by name, differing in case and accents; the fourth has a
    // harmless name and matches by its course code. Data Structures must survive the filter.
    writeClassList(R"([
        {"name":"Velto Test","course_code":"VT 1"},
        {"name":"VELTO TEST","course_code":"VT 2"},
        {"name":"Vëlto Tést","course_code":"VT 3"},
        {"name":"Lab Session","course_code":"velto tést"},
        {"name":"Data Structures","course_code":"CS 101"}])");
    CaptureCoordinator& c = makeCoordinator();
    EXPECT_EQ(
        c.destinations(),
        (std::vector<CaptureDestination>{{.name = "Data Structures", .courseCode = "CS 101"}}));

    // With permission undecided, a start that got past the class check would ask for access and
    // raise accessRequests.
    status = Status::notDetermined;
    for (const char* code : {"VT 1", "VT 2", "VT 3", "velto tést"}) {
        SCOPED_TRACE(code);
        // These codes do stand in the file, so the refusal comes from the filter and not from an
        // unknown code.
        EXPECT_EQ(startSynced(code)->kind, Kind::invalidDestination);
    }
    EXPECT_EQ(accessRequests, 0);
}

TEST_F(CaptureDestinationsTest, AStaleOrMissingListBlocksWithItsSentenceButALocalStartRecords) {
    // Stale goes first because the missing case removes the file that the stale case wrote.
    for (bool stale : {true, false}) {
        SCOPED_TRACE(stale ? "stale" : "missing");
        if (stale) {
            // The list is 172,800 seconds old, twice the limit of 86,400.
            writeClassList(kTwoClasses, 2 * 86'400);
        } else {
            std::filesystem::remove(configuration.catalogURL);
        }
        CaptureCoordinator& c = makeCoordinator();
        // Derived anew in each pass, because a stale and a missing list fail for different
        // reasons.
        std::string listSentence = classListSentence();
        EXPECT_FALSE(c.catalogIsUsable());
        EXPECT_TRUE(c.destinations().empty());
        EXPECT_EQ(c.catalogIssue(), listSentence);
        EXPECT_EQ(c.state(), CaptureState::blocked);
        EXPECT_EQ(c.statusMessage(), listSentence);

        EXPECT_EQ(startSynced("CS 101")->failure, listSentence);
        // A local start names its own class and folder, so it records although the list blocks
        // synced starts.
        std::shared_ptr<testing::StartOutcome> local = startLocal();
        EXPECT_TRUE(local->succeeded()) << local->failure.value_or("");
        EXPECT_EQ(c.state(), CaptureState::recording);
        stopAndFinish();
        // The list is still unusable, yet the finished local recording leaves the state idle
        // rather than blocked.
        EXPECT_EQ(c.state(), CaptureState::idle);
        ASSERT_TRUE(c.lastFinalized());
        EXPECT_EQ(c.lastFinalized()->session.destination,
                  (CaptureDestination{.name = "Data Structures", .courseCode = "Data Structures"}));
        expectEverythingGivenBack();
    }
}

TEST_F(CaptureDestinationsTest, AReloadShowsTheRecordersProblemBeforeTheLists) {
    CaptureCoordinator& c = makeCoordinator();  // no class list
    std::string listSentence = classListSentence();
    // Set after the coordinator exists, so it takes the reload below to bring the problem in.
    recorderProblem = kRecorderSentence;
    c.reloadDestinations();
    EXPECT_EQ(c.compatibilityIssue(), kRecorderSentence);
    // Both problems are kept separately; just the status message has to choose, and the recorder's
    // comes first.
    EXPECT_EQ(c.catalogIssue(), listSentence);
    EXPECT_EQ(c.statusMessage(), kRecorderSentence);
    EXPECT_EQ(c.state(), CaptureState::blocked);

    // The check runs before anything else of a start, a local one included.
    EXPECT_EQ(startLocal()->failure, kRecorderSentence);
    EXPECT_EQ(accessRequests, 0);

    // Both causes are removed before the reload, as either one left over would keep the state
    // blocked.
    recorderProblem.reset();
    writeClassList(kTwoClasses);
    c.reloadDestinations();
    EXPECT_EQ(c.compatibilityIssue(), std::nullopt);
    EXPECT_EQ(c.catalogIssue(), std::nullopt);
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    EXPECT_EQ(c.state(), CaptureState::idle);
}

TEST_F(CaptureDestinationsTest, ASyncedStartMustNameAListedClassWithTheExpectedDriveFolder) {
    writeClassList(kTwoClasses);
    status = Status::notDetermined;
    CaptureCoordinator& c = makeCoordinator();
    struct Case {
        const char* code;
        std::optional<Text> expectedFolder;
        std::optional<Kind> failure;  // none: the start goes on to ask for the microphone
    };
    // No expected folder means no comparison, so CS 101 passes without one. A folder expected for
    // BIO 210, which has none in the list, counts as a change just like a differing ID.
    const Case cases[] = {
        {"CS 101", "1AbC-_x", std::nullopt},
        {"CS 101", std::nullopt, std::nullopt},
        {"BIO 210", std::nullopt, std::nullopt},
        {"CS 101", "1AbC-_y", Kind::destinationChanged},
        {"BIO 210", "1AbC-_x", Kind::destinationChanged},
        {"cs 101", std::nullopt, Kind::invalidDestination},  // the code exactly
        {"MATH 999", std::nullopt, Kind::invalidDestination},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.code) + " / " + item.expectedFolder.value_or("none"));
        // One coordinator serves all the cases, so the count is reset to make each expectation
        // stand alone.
        accessRequests = 0;
        status = Status::notDetermined;  // each start asks anew
        std::shared_ptr<testing::StartOutcome> outcome =
            startSynced(item.code, item.expectedFolder);
        if (item.failure) {
            EXPECT_EQ(outcome->kind, item.failure);
            EXPECT_EQ(accessRequests, 0) << "refused before the microphone is asked for";
            EXPECT_EQ(c.state(), CaptureState::blocked);
            EXPECT_EQ(c.statusMessage(), outcome->failure);
        } else {
            // An accepted start stays open while the microphone question is unanswered.
            EXPECT_FALSE(outcome->finished);
            EXPECT_EQ(accessRequests, 1);
            EXPECT_EQ(c.state(), CaptureState::requestingPermission);
            // Denying access ends the pending start, so the next case begins with nothing in
            // progress.
            answerPermission(false);
            EXPECT_EQ(outcome->kind, Kind::permissionDenied);
        }
        expectEverythingGivenBack();
    }
}

TEST_F(CaptureDestinationsTest, AClassWithoutADriveFolderRecordsWhenNoneIsExpected) {
    writeClassList(kTwoClasses);
    CaptureCoordinator& c = makeCoordinator();
    EXPECT_TRUE(startSynced("BIO 210")->succeeded());
    ASSERT_TRUE(c.activeSession());
    // The destination has no Drive folder, which must not be filled in from elsewhere.
    EXPECT_EQ(c.activeSession()->destination,
              (CaptureDestination{.name = "Cell Biology", .courseCode = "BIO 210"}));
    EXPECT_EQ(engine->courseCode(), "BIO 210");
    // Exactly one output was made, so the index below is valid and no spare file was opened.
    ASSERT_EQ(made.size(), 1u);
    // A synced recording goes into the staging folder, with the course code and an underscore
    // opening its name.
    EXPECT_EQ(made[0]->url().parent_path(), configuration.stagingDirectory);
    EXPECT_TRUE(made[0]->url().filename().string().starts_with("BIO 210_"));
    stopAndFinish();
    EXPECT_EQ(c.state(), CaptureState::idle);
    expectEverythingGivenBack();
}

}  // namespace capture_destinations_test
}  // namespace velto
