// The capture controls' view model: the status row, the destination picker and its mapping,
// the issue line and the enablement of every button, derived from the class and the
// coordinator; saving a class's destination in a real library; and starting a recording
// through the real coordinator.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/capture/model/CaptureControlsModel.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeCapture.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace capture_controls_model_test {

using Facts = CaptureControlsFacts;
using View = CaptureControlsView;
using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(1);
const CaptureDestination kDataStructures{"Data Structures", "CS 101", "1AbC-_x"};
// This entry has no Drive folder and the next one an empty string. Both are listed in the picker,
// but neither can be recorded to.
const CaptureDestination kNoFolder{"Cell Biology", "BIO 210", std::nullopt};
const CaptureDestination kEmptyFolder{"Physics", "PHYS 7", ""};
// The mapping a class stores for the Data Structures entry: folder first, then course code. Both
// have to agree with the list entry for the mapping to count as saved.
const RecordingDestination kSavedCS{"1AbC-_x", "CS 101"};
const std::string kCatalogIssue = "The class list is missing valid Drive metadata.";
const std::string kRecorderIssue = "Quit Velto Recorder before recording here.";

// Builds the one class these tests use, with a fixed ID. The title differs from the course code so
// that a test can tell which of the two a text was made from.
ClassEnrollment classWith(std::optional<RecordingDestination> destination,
                          const std::string& code = "CS 101") {
    ClassEnrollment enrollment = fixtures::enrollment(kClassID, std::nullopt, code);
    enrollment.title = "Data Structures";
    enrollment.recordingDestination = destination;
    return enrollment;
}

Facts usableCatalog() {
    Facts facts;
    facts.destinations = {kDataStructures, kNoFolder, kEmptyFolder};
    facts.catalogIsUsable = true;
    return facts;
}

// The status message repeats the catalog issue on purpose. That equality is how the view
// recognises a block that comes from the class list alone, so a test that changes one of the two
// texts changes the case.
Facts blockedByCatalog() {
    Facts facts;
    facts.state = CaptureState::blocked;
    facts.catalogIssue = kCatalogIssue;
    facts.statusMessage = kCatalogIssue;
    return facts;
}

std::string orNone(const std::optional<std::string>& text) {
    return text.value_or("(none)");
}

// The rules run in a fixed order. A recording on this computer has no mapping issue, whatever the
// list says. Next comes an unusable list, with its own issue or a general sentence, then a course
// code that is absent or has no folder, and last a saved mapping that differs from the choice.
// "ECON 1" against a usable list stops at the third rule, although the saved mapping differs as
// well.
TEST(CaptureControlsViewTest, TheMappingIssueIsTheFirstRuleThatApplies) {
    struct Case {
        std::string name;
        std::optional<RecordingDestination> saved;
        std::optional<std::string> destinationID;
        Facts facts;
        std::optional<std::string> expected;
    };
    // Default facts describe a list that is not usable and gives no reason, which leads to the
    // general sentence.
    Facts unusableWithoutIssue;
    const std::vector<Case> cases{
        {"recording on this computer", kSavedCS, std::nullopt, blockedByCatalog(), std::nullopt},
        {"unusable list with its issue", kSavedCS, "CS 101", blockedByCatalog(), kCatalogIssue},
        {"unusable list without one", kSavedCS, "CS 101", unusableWithoutIssue,
         "Refresh the recording catalog to use a synced destination."},
        {"a course code the list lacks", kSavedCS, "ECON 1", usableCatalog(),
         "This synced destination is unavailable. Choose another destination or refresh the "
         "catalog."},
        {"no Drive folder", std::nullopt, "BIO 210", usableCatalog(),
         "This synced destination is unavailable. Choose another destination or refresh the "
         "catalog."},
        {"an empty Drive folder", std::nullopt, "PHYS 7", usableCatalog(),
         "This synced destination is unavailable. Choose another destination or refresh the "
         "catalog."},
        {"the saved mapping", kSavedCS, "CS 101", usableCatalog(), std::nullopt},
        {"not saved yet", std::nullopt, "CS 101", usableCatalog(),
         "Save this mapping to record to the selected synced folder."},
        {"another one saved", RecordingDestination{"9ZZ", "CS 101"}, "CS 101", usableCatalog(),
         "Save this mapping to record to the selected synced folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are the class as stored, the course code chosen in the picker (none means
        // this computer), the facts of the coordinator and list, and whether a restore is pending.
        View view = View::of(classWith(c.saved), c.destinationID, c.facts, false);
        EXPECT_EQ(view.mappingIssue, c.expected);
        EXPECT_EQ(view.issue, c.expected) << "the issue line shows it";
    }
}

// The three states between a press on start and the end of saving lock the picker, the refresh and
// the start button. A blocked state does not: here its message is a failed start's, with no issue
// from the recorder or the list, so another attempt stays possible.
TEST(CaptureControlsViewTest, TheStatusRowAndActionFollowTheState) {
    struct Case {
        CaptureState state;
        std::string status;
        std::string symbol;
        bool red;
        View::Action action;
        bool startEnabled;
        bool pickerEnabled;
    };
    const std::vector<Case> cases{
        {CaptureState::idle, "Idle", "mic", false, View::Action::start, true, true},
        {CaptureState::requestingPermission, "Requesting permission", "mic", false,
         View::Action::start, false, false},
        {CaptureState::recording, "Recording", "record.circle.fill", true, View::Action::stop,
         false, false},
        {CaptureState::finalizing, "Finalizing", "mic", false, View::Action::saving, false, false},
        {CaptureState::blocked, "Blocked", "mic", false, View::Action::start, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.state)));
        Facts facts;
        facts.state = c.state;
        // 187.4 seconds are 3 minutes and 7 seconds. The fraction is dropped, giving "03:07".
        facts.duration = 187.4;
        facts.statusMessage = "Recording start was cancelled.";
        View view = View::of(classWith(std::nullopt), std::nullopt, facts, false);
        EXPECT_EQ(view.statusText.toStdString(), c.status);
        EXPECT_EQ(view.statusSymbol, c.symbol);
        EXPECT_EQ(view.statusIsRed, c.red);
        EXPECT_EQ(view.durationText, "03:07");
        EXPECT_EQ(view.action, c.action);
        EXPECT_EQ(view.startEnabled, c.startEnabled);
        EXPECT_EQ(view.pickerEnabled, c.pickerEnabled);
        EXPECT_EQ(view.refreshEnabled, c.pickerEnabled);
        // The busy flag is read from the view itself, so this checks that the issue line agrees
        // with the flag. Which states are busy is covered by the enablement checks above.
        EXPECT_EQ(view.issue, view.busy ? std::nullopt : facts.statusMessage)
            << "hidden while busy";
    }
}

// What became of the last take is said on the card of the class it was recorded for, once
// the library holds it and while nothing records.
TEST(CaptureControlsViewTest, TheLastTakeIsSaidSavedOnceTheLibraryHoldsIt) {
    const Uuid otherClass = fixtures::uuid(2);
    struct Case {
        std::string name;
        CaptureState state;
        // The first ID is the class the take was recorded for and the second the class that holds
        // it. They differ when the library already had the same audio under another class.
        std::optional<FiledTake> take;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases{
        {"not filed (yet)", CaptureState::idle, std::nullopt, std::nullopt},
        {"filed under this class", CaptureState::idle, FiledTake{kClassID, kClassID},
         CaptureControlsModel::kTakeSaved},
        {"kept under the class that already had the audio", CaptureState::idle,
         FiledTake{kClassID, otherClass}, CaptureControlsModel::kTakeKeptElsewhere},
        {"another class's take", CaptureState::idle, FiledTake{otherClass, otherClass},
         std::nullopt},
        {"a take without a class", CaptureState::idle, FiledTake{std::nullopt, std::nullopt},
         std::nullopt},
        {"a new take recording", CaptureState::recording, FiledTake{kClassID, kClassID},
         std::nullopt},
        {"a start that failed since", CaptureState::blocked, FiledTake{kClassID, kClassID},
         CaptureControlsModel::kTakeSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facts facts;
        // The result depends on the state as well as on the take: a recording in progress hides
        // it, while a blocked start leaves it visible because the earlier take is still saved.
        facts.state = c.state;
        facts.filedTake = c.take;
        const View view = View::of(classWith(std::nullopt), std::nullopt, facts, false);
        EXPECT_EQ(view.result ? std::optional(view.result->toStdString()) : std::nullopt, c.result);
    }
}

// The list's block is lifted when three things hold together: the choice is this computer, the
// recorder reports no issue, and the status message is the list's own. The view then reads "Idle"
// although the coordinator's state is blocked. Each later part of the test breaks one of the
// three.
TEST(CaptureControlsViewTest, ABlockByTheClassListAloneLetsARecordingOnThisComputerStart) {
    View local = View::of(classWith(std::nullopt), std::nullopt, blockedByCatalog(), false);
    EXPECT_TRUE(local.localCatalogBlock);
    EXPECT_EQ(local.statusText, "Idle");
    EXPECT_EQ(local.issue, std::nullopt);
    EXPECT_TRUE(local.startEnabled);

    // The recorder's problem is never hidden, and a synced choice is not a local recording.
    Facts recorder = blockedByCatalog();
    // The list's issue and message stay set, so this also shows that the recorder's issue comes
    // first in the issue line.
    recorder.compatibilityIssue = kRecorderIssue;
    View blocked = View::of(classWith(std::nullopt), std::nullopt, recorder, false);
    EXPECT_FALSE(blocked.localCatalogBlock);
    EXPECT_EQ(blocked.statusText, "Blocked");
    EXPECT_EQ(blocked.issue, kRecorderIssue);
    EXPECT_FALSE(blocked.startEnabled);
    View synced = View::of(classWith(kSavedCS), "CS 101", blockedByCatalog(), false);
    EXPECT_FALSE(synced.localCatalogBlock);
    EXPECT_FALSE(synced.startEnabled);

    // A failed start's own message is not the class list's: shown, and start stays possible.
    Facts failed = blockedByCatalog();
    // The list is still unusable, but the message no longer equals its issue, so the state is
    // shown as it is. Start stays enabled because a local recording does not need the list.
    failed.statusMessage = "Recording start was cancelled.";
    View afterFailure = View::of(classWith(std::nullopt), std::nullopt, failed, false);
    EXPECT_FALSE(afterFailure.localCatalogBlock);
    EXPECT_EQ(afterFailure.issue, "Recording start was cancelled.");
    EXPECT_TRUE(afterFailure.startEnabled);
}

TEST(CaptureControlsViewTest, ThePickerKeepsAnUnavailableChoiceVisible) {
    // Flattens each picker entry to "text -> tag", with "# " before a section heading. The local
    // entry and the heading both carry no tag, so the marker is what tells them apart.
    auto texts = [](const View& view) {
        std::vector<std::string> result;
        for (const DestinationEntry& entry : view.pickerEntries) {
            result.push_back((entry.isSection ? "# " : "") + entry.text.toStdString() + " -> " +
                             orNone(entry.tag));
        }
        return result;
    };
    // A course code of nothing but whitespace counts as missing, so the local entry and the
    // button's accessible name fall back to the class title.
    ClassEnrollment blankCode = classWith(RecordingDestination{"1x", "ECON 1"}, " \t");
    // "ECON 1" is not in the list, so it gets an entry of its own between the local one and the
    // synced section. Without it the picker would have no row for its current choice. Entries
    // without a usable folder stay listed under their names.
    View unavailable = View::of(blankCode, "ECON 1", usableCatalog(), false);
    EXPECT_EQ(texts(unavailable),
              (std::vector<std::string>{"Data Structures \u00b7 On this computer -> (none)",
                                        "ECON 1 \u00b7 Unavailable -> ECON 1",
                                        "# Synced folders -> (none)", "Data Structures -> CS 101",
                                        "Cell Biology -> BIO 210", "Physics -> PHYS 7"}));
    EXPECT_EQ(unavailable.caption,
              "Send recordings to the lecture server using this synced folder.");
    EXPECT_EQ(unavailable.startAccessibleName, "Start recording for Data Structures");

    // With no destinations there is no section heading either, and the local entry uses the course
    // code because this class has one.
    View empty = View::of(classWith(std::nullopt), std::nullopt, Facts{}, false);
    EXPECT_EQ(texts(empty), (std::vector<std::string>{"CS 101 \u00b7 On this computer -> (none)"}));
    EXPECT_EQ(empty.caption,
              "Save audio on this computer in this class\u2019s Lectures. Choose a synced folder "
              "to send recordings for transcription.");
    EXPECT_EQ(empty.mappingButton, View::MappingButton::none);
    EXPECT_TRUE(empty.startEnabled);

    // A running session replaces the picker with its destination.
    Facts recording;
    recording.state = CaptureState::recording;
    recording.activeSession =
        CaptureSession{fixtures::uuid(7), kClassID, {"CS 101", "CS 101", std::nullopt}, {}, "UTC"};
    EXPECT_EQ(View::of(classWith(std::nullopt), std::nullopt, recording, false).sessionDestination,
              "CS 101");
}

// Start needs an idle recorder with no issue, no pending restore and, for a synced choice, a saved
// mapping that a usable list confirms. Which mapping button shows and whether it is enabled are
// separate questions: a busy recorder or an unusable choice disables the button without removing
// it.
TEST(CaptureControlsViewTest, EveryButtonIsEnabledOnlyWhenItsActionMayRun) {
    struct Case {
        std::string name;
        std::optional<RecordingDestination> saved;
        std::optional<std::string> destinationID;
        Facts facts;
        bool restorePending;
        View::MappingButton button;
        bool buttonEnabled;
        bool startEnabled;
    };
    Facts recording = usableCatalog();
    recording.state = CaptureState::recording;
    Facts recorder = usableCatalog();
    recorder.compatibilityIssue = kRecorderIssue;
    Facts unusable = blockedByCatalog();
    // Two rows are easy to misread. In "saved, unavailable" the choice equals the saved mapping,
    // yet the save button shows disabled because the list offers no folder to save. In "local
    // chosen with a saved mapping" start is enabled, since one recording can stay on this computer
    // without changing the class's default.
    const std::vector<Case> cases{
        {"another synced folder chosen", std::nullopt, "CS 101", usableCatalog(), false,
         View::MappingButton::saveMapping, true, false},
        {"saved and chosen", kSavedCS, "CS 101", usableCatalog(), false, View::MappingButton::none,
         false, true},
        {"saved, unavailable", RecordingDestination{"1x", "ECON 1"}, "ECON 1", usableCatalog(),
         false, View::MappingButton::saveMapping, false, false},
        {"unusable list", kSavedCS, "CS 101", unusable, false, View::MappingButton::saveMapping,
         false, false},
        {"local chosen with a saved mapping", kSavedCS, std::nullopt, usableCatalog(), false,
         View::MappingButton::makeLocalDefault, true, true},
        {"local default while recording", kSavedCS, std::nullopt, recording, false,
         View::MappingButton::makeLocalDefault, false, false},
        {"save while recording", std::nullopt, "CS 101", recording, false,
         View::MappingButton::saveMapping, false, false},
        {"a restore is pending", kSavedCS, "CS 101", usableCatalog(), true,
         View::MappingButton::none, false, false},
        {"the recorder blocks", std::nullopt, std::nullopt, recorder, false,
         View::MappingButton::none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View view = View::of(classWith(c.saved), c.destinationID, c.facts, c.restorePending);
        EXPECT_EQ(view.mappingButton, c.button);
        EXPECT_EQ(view.mappingButtonEnabled, c.buttonEnabled);
        EXPECT_EQ(view.startEnabled, c.startEnabled);
        // The accessible name is checked for the save button alone, as the other kinds have no
        // mapping to name.
        if (view.mappingButton == View::MappingButton::saveMapping) {
            EXPECT_EQ(view.mappingAccessibleName, "Save recording destination mapping for CS 101");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against a real library and the real coordinator

class CaptureControlsModelTest : public ::testing::Test {
  protected:
    // The order of these members matters. The fake capture takes its folder from the library, so
    // the library is declared first, and the model comes last so that it is destroyed before the
    // host, the capture and the library it works with.
    testing::TemporaryLibrary library_;
    testing::FakeCapture fake_{library_.folder() / "capture"};
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;

    // The class and the class list are written before the model starts, so both are there to be
    // read. The factory is set before capture is initialised so that the coordinator runs on the
    // fake recorder.
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(classWith(std::nullopt)); });
        fake_.writeClassList(R"([{"name":"Data Structures","course_code":"CS 101",)"
                             R"("drive_folder_id":"1AbC-_x"}])");
        model_ = library_.startModel(host_);
        model_->captureHandOff().setFactory(fake_.factory());
        model_->captureHandOff().initializeCapture();
    }

    // Reads the class from the stored library after a reload, to show what was really written.
    ClassEnrollment storedClass() {
        library_.repository().refresh();
        return library_.repository().state().classes.at(0);
    }
    // Reads the class from the model's mirror, which follows the store only after a refresh.
    // Comparing the two helpers shows whether a save also refreshed the model.
    ClassEnrollment mirroredClass() const { return model_->state().classes.at(0); }
};

TEST_F(CaptureControlsModelTest, SavingAndClearingTheMappingWritesTheClassOnce) {
    CaptureControlsModel controls(*model_, mirroredClass());
    EXPECT_EQ(controls.destinationID(), std::nullopt);
    controls.setDestinationID("CS 101");
    // The view turns the chosen course code into a full mapping by taking the folder from the
    // list. That value is what the save button passes on, so it is checked before use.
    ASSERT_EQ(controls.view().selectedMapping, kSavedCS);

    controls.updateMapping(controls.view().selectedMapping);
    EXPECT_EQ(storedClass().recordingDestination, kSavedCS);
    EXPECT_EQ(mirroredClass().recordingDestination, kSavedCS) << "refreshed";
    // The controls are given the refreshed class by hand, in the place of the view that owns them.
    // The mapping issue then disappears because the saved mapping equals the choice.
    controls.setEnrollment(mirroredClass());
    EXPECT_EQ(controls.destinationID(), "CS 101");
    EXPECT_EQ(controls.view().mappingIssue, std::nullopt);

    controls.setDestinationID(std::nullopt);
    ASSERT_EQ(controls.view().mappingButton, View::MappingButton::makeLocalDefault);
    // No mapping means this computer: the stored destination is removed, and the button goes once
    // the controls receive the changed class.
    controls.updateMapping(std::nullopt);
    EXPECT_EQ(storedClass().recordingDestination, std::nullopt);
    controls.setEnrollment(mirroredClass());
    EXPECT_EQ(controls.view().mappingButton, View::MappingButton::none);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(CaptureControlsModelTest, AChangeMadeElsewhereIsNotOverwritten) {
    CaptureControlsModel controls(*model_, mirroredClass());
    controls.setDestinationID("CS 101");
    // Another writer on the same library saves a different destination meanwhile.
    ContextRepository other(library_.root());
    other.update([](ContextState& state) {
        state.classes.at(0).recordingDestination = RecordingDestination{"9ZZ", "CS 101"};
    });
    // The revision after the other writer's save. If it is unchanged after the refused update,
    // nothing was written, not even the same value again.
    const std::uint64_t revision = other.state().revision;

    // The update compares the stored destination with the one the controls were given. They had
    // none and the store now has "9ZZ", so the save is refused with a message.
    controls.updateMapping(controls.view().selectedMapping);
    EXPECT_EQ(model_->errorMessage(),
              "This class\u2019s recording destination changed. Review its current mapping and "
              "try again.");
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().revision, revision) << "nothing written";
    EXPECT_EQ(storedClass().recordingDestination, (RecordingDestination{"9ZZ", "CS 101"}));

    // The refresh brings the other writer's choice, which replaces the one on screen.
    model_->setErrorMessage(std::nullopt);
    testing::refreshAndWait(*model_);
    // The choice on screen is already "CS 101" from the start of the test, so it is first moved
    // away. Otherwise the last check would pass even if the new class had no effect on the choice.
    controls.setDestinationID(std::nullopt);
    controls.setEnrollment(mirroredClass());
    EXPECT_EQ(controls.destinationID(), "CS 101");
}

TEST_F(CaptureControlsModelTest, ALocalStartRecordsIntoTheClassFolderOfTheLibrary) {
    CaptureControlsModel controls(*model_, mirroredClass());
    // A start is queued and not run at once. The second press comes before the first task has
    // changed anything, so the task must check the state again when it runs; the button's state
    // alone cannot prevent a double start.
    controls.start();
    EXPECT_FALSE(model_->captureHandOff().coordinator()->activeSession())
        << "the start runs on the next turn";
    controls.start();  // a second quick press
    ASSERT_TRUE(pumpUntil([&] {
        return model_->captureHandOff().coordinator()->state() == CaptureState::recording;
    }));
    // The condition is never true, so this runs the event loop for the full 50 ms. The second task
    // gets its turn in that time, and counting the recordings earlier could miss one it made.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(fake_.made.size(), 1u) << "one recording";
    EXPECT_EQ(model_->errorMessage(), std::nullopt) << "the second task ended silently";
    EXPECT_EQ(model_->captureHandOff().classID(), kClassID);
    const CaptureSession session = *model_->captureHandOff().coordinator()->activeSession();
    EXPECT_EQ(session.academicClassID, kClassID);
    // A local destination uses the course code for both name and code and has no folder, so it
    // does not depend on the class list.
    EXPECT_EQ(session.destination, (CaptureDestination{"CS 101", "CS 101", std::nullopt}));
    EXPECT_EQ(fake_.made.back()->url().parent_path(),
              library_.root() / "Recordings" / kClassID.string());

    // The take reaches the library once the recorder has finished its file, so the recording is
    // counted after both steps.
    model_->captureHandOff().coordinator()->stop();
    ASSERT_TRUE(fake_.finishRecording());
    EXPECT_EQ(model_->state().recordings.size(), 1u);
}

TEST_F(CaptureControlsModelTest, ASyncedStartWhoseMappingChangedMeanwhileRecordsNothing) {
    library_.update(
        [](ContextState& state) { state.classes.at(0).recordingDestination = kSavedCS; });
    testing::refreshAndWait(*model_);
    CaptureControlsModel controls(*model_, mirroredClass());
    // The button is enabled at the moment of the press, which proves that the later refusal comes
    // from the queued task and not from the view.
    ASSERT_TRUE(controls.view().startEnabled);
    controls.start();
    // Between the press and the task, the mirror takes a change of the mapping (written here
    // through the model's own repository, so that the refresh publishes it at once).
    model_->repository()->update([](ContextState& state) {
        state.classes.at(0).recordingDestination = RecordingDestination{"9ZZ", "CS 101"};
    });
    model_->refresh();
    // The result of the wait is not checked here: if no message arrives in time, the comparison
    // below fails and shows what was there instead.
    pumpUntil([&] { return model_->errorMessage().has_value(); });
    EXPECT_EQ(model_->errorMessage(),
              "Review and save the current synced destination before starting.");
    // No recorder was made and the state is still idle, so the mapping is checked before the
    // coordinator is asked to start.
    EXPECT_TRUE(fake_.made.empty());
    EXPECT_EQ(model_->captureHandOff().coordinator()->state(), CaptureState::idle);
}

TEST_F(CaptureControlsModelTest, APendingRestoreStartsNothing) {
    CaptureControlsModel controls(*model_, mirroredClass());
    controls.start();
    // The restore is chosen while the start is still queued, so the task has to look for it again.
    // The second start below covers a restore that was pending before the press.
    model_->transfers().setRestoreURL(library_.folder() / "backup");  // chosen after the press
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(fake_.made.empty());
    EXPECT_FALSE(controls.view().startEnabled);
    controls.start();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(fake_.made.empty());
    // The hand-off has no class, so a refused start leaves no trace that a later take could be
    // filed under.
    EXPECT_EQ(model_->captureHandOff().classID(), std::nullopt);
}

TEST_F(CaptureControlsModelTest, ASyncedStartWithTheSavedMappingRecordsToTheSyncedFolder) {
    library_.update(
        [](ContextState& state) { state.classes.at(0).recordingDestination = kSavedCS; });
    testing::refreshAndWait(*model_);
    CaptureControlsModel controls(*model_, mirroredClass());
    controls.start();
    ASSERT_TRUE(pumpUntil([&] {
        return model_->captureHandOff().coordinator()->state() == CaptureState::recording;
    }));
    // The session carries the whole list entry, with its name "Data Structures", and not the
    // class's course code as a local recording does.
    EXPECT_EQ(model_->captureHandOff().coordinator()->activeSession()->destination,
              kDataStructures);
    // A synced take is written to the staging folder of the capture configuration and not to the
    // class folder in the library.
    EXPECT_EQ(fake_.made.back()->url().parent_path(), fake_.configuration.stagingDirectory);
    // The recording is ended and finished here so that none is still running when the fixture is
    // torn down.
    model_->captureHandOff().coordinator()->stop();
    ASSERT_TRUE(fake_.finishRecording());
}

}  // namespace capture_controls_model_test
}  // namespace velto
