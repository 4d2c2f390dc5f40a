// The coursework sheet's state and its write through the coursework service, on a real
// library with Canvas imports, a second writer and the system zone set through TZ.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/editors/model/CourseworkEditing.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Calendar.h"
#include "services/library/CourseworkService.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace coursework_editing_test {

using testing::CourseworkLibrary;
using testing::FakeHost;
using testing::kCourseworkClassID;
using testing::kTermlessClassID;

// A whole minute; the sheet drops the seconds of the moment it opens.
const Instant kNow{800'000'040};
// The tests expect this one sentence for a stale version, for an item that is already stored and
// for too many related materials.
const std::string kConflict(kCourseworkConflictSentence);

// Every test gets its own library and a model started on it. Sheets are opened through newItem or
// editing, changed through their draft and saved through the testing helpers. Results are then
// compared with the stored coursework, so a check does not rest on what the sheet itself believes.
class CourseworkEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        // A new sheet takes its class from the model's selection, so a class has to be selected
        // before newItem is called.
        select(kCourseworkClassID);
    }

    // Without an id the welcome page is selected, which carries no class; this is how a test gets
    // a sheet that has none.
    void select(std::optional<Uuid> classID) {
        model_->setSelection(classID ? std::optional(WorkspaceRoute::classDetail(*classID))
                                     : std::optional(WorkspaceRoute::welcome()));
    }
    CourseworkEditing newItem() { return CourseworkEditing(*model_, std::nullopt, kNow); }
    CourseworkEditing editing(const CourseworkItem& item) {
        return CourseworkEditing(*model_, item, kNow);
    }
    // Saves a new item titled `title` with the draft `adjust` leaves, and returns it as stored.
    CourseworkItem saveNew(const std::string& title,
                           const std::function<void(CourseworkEditing&)>& adjust = {}) {
        // The title is set before adjust runs, so adjust can still replace it. A failed save is
        // reported with EXPECT, since the ASSERT macros cannot be used in a function that returns
        // a value. The result is taken from the end of the stored list, where a new item lands.
        CourseworkEditing sheet = newItem();
        sheet.draft.title = title;
        // The default is an empty std::function, and calling that would throw.
        if (adjust) adjust(sheet);
        EXPECT_TRUE(testing::saveAndWait(sheet)) << sheet.feedback().value_or("");
        return library_.storedCoursework().back();
    }

    CourseworkLibrary library_;
    FakeHost host_;
    // Declared last so that it is destroyed before the host and the library it was started with.
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(CourseworkEditingTest, ANewItemBelongsToTheSelectedClassAndStatesTimesInItsTermZone) {
    CourseworkEditing sheet = newItem();
    EXPECT_TRUE(sheet.isNew());
    EXPECT_EQ(sheet.classID(), kCourseworkClassID);
    EXPECT_EQ(sheet.draft.zone, "America/New_York");
    EXPECT_EQ(sheet.draft.kind, "assignment");
    EXPECT_EQ(sheet.draft.status, "not_started");
    EXPECT_EQ(sheet.draft.deadlineMode, DeadlineMode::none);
    EXPECT_EQ(sheet.draft.due, kNow);
    // Opening 59.5 seconds into the minute still gives kNow, so the seconds are cut off and not
    // rounded to the next minute.
    EXPECT_EQ(
        CourseworkEditing(*model_, std::nullopt, Instant{kNow.secondsSinceReferenceDate + 59.5})
            .draft.due,
        kNow);
    EXPECT_TRUE(sheet.draft.title.empty());
    EXPECT_FALSE(sheet.canSave());

    // This class has no term to take a zone from, so the sheet falls back to its default zone.
    select(kTermlessClassID);
    EXPECT_EQ(newItem().draft.zone, "America/Los_Angeles");
    EXPECT_EQ(newItem().classID(), kTermlessClassID);

    // Without a class page the sheet knows no class: nothing to offer, and Save does nothing.
    library_.addMaterials(1);
    // With a material in the library and the model refreshed, the empty list of candidates below
    // comes from the missing class and not from an empty library.
    testing::refreshAndWait(*model_);
    select(std::nullopt);
    CourseworkEditing classless = newItem();
    classless.draft.title = "Essay";
    // The Save rule does not look at the class, so the button is available; it is the save itself
    // that stops, with neither feedback nor an error alert.
    ASSERT_TRUE(classless.canSave());
    EXPECT_TRUE(classless.candidateMaterials().empty());
    EXPECT_FALSE(testing::saveAndWait(classless));
    EXPECT_FALSE(classless.feedback());
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_TRUE(library_.storedCoursework().empty());
}

TEST_F(CourseworkEditingTest, SaveNeedsATitleAndForAnExactTimeAZoneKnownAsTyped) {
    struct Case {
        const char* title;
        DeadlineMode mode;
        const char* zone;
        bool canSave;
    };
    // A title of whitespace counts as empty. The zone is looked up exactly as typed, so one
    // trailing space makes it unknown, but this matters just for a timed deadline: "Mars/Base"
    // passes with a date-only one.
    const Case cases[] = {
        {"Essay", DeadlineMode::timed, "America/New_York", true},
        {" \n\t", DeadlineMode::none, "America/New_York", false},
        {"Essay", DeadlineMode::timed, "Mars/Base", false},
        {"Essay", DeadlineMode::timed, "America/New_York ", false},
        {"Essay", DeadlineMode::dateOnly, "Mars/Base", true},
        {"Essay", DeadlineMode::none, "America/New_York ", true},
    };
    for (const Case& c : cases) {
        CourseworkEditing sheet = newItem();
        sheet.draft.title = c.title;
        sheet.draft.deadlineMode = c.mode;
        sheet.draft.zone = c.zone;
        EXPECT_EQ(sheet.canSave(), c.canSave) << c.title << "|" << c.zone;
    }
}

TEST_F(CourseworkEditingTest, TheFormIsStoredAsTypedAndEmptyChoicesRemoveWhatWasThere) {
    CourseworkItem stored = saveNew(" Essay", [](CourseworkEditing& sheet) {
        sheet.draft.kind = "reading";
        sheet.draft.status = "in_progress";
        sheet.draft.link = " https://canvas.zantic.edu/x ";
        sheet.draft.deadlineMode = DeadlineMode::timed;
        sheet.draft.zone = "Europe/Berlin";
    });
    EXPECT_EQ(stored.title, " Essay") << "the trimming is only for the Save rule";
    EXPECT_EQ(stored.classID, kCourseworkClassID);
    EXPECT_EQ(stored.version, 1u);
    EXPECT_EQ(stored.kind, "reading");
    EXPECT_EQ(stored.status, "in_progress");
    EXPECT_EQ(stored.submissionURL, Text(" https://canvas.zantic.edu/x "));
    // The picker was not touched, so the deadline is the moment the sheet opened, stated in the
    // zone typed into the draft.
    EXPECT_EQ(stored.due, AcademicDeadline::timed(kNow, "Europe/Berlin"));
    EXPECT_FALSE(stored.relatedCitations) << "nothing ticked, nothing before";
    EXPECT_EQ(model_->state().coursework.size(), 1u) << "the model refreshed";

    CourseworkEditing sheet = editing(stored);
    EXPECT_FALSE(sheet.isNew());
    EXPECT_EQ(sheet.draft.link, " https://canvas.zantic.edu/x ");
    // The draft still holds a due instant; the mode alone decides that no deadline is stored. An
    // empty link likewise removes the stored one instead of saving an empty text.
    sheet.draft.deadlineMode = DeadlineMode::none;
    sheet.draft.link = "";
    ASSERT_TRUE(testing::saveAndWait(sheet));
    const CourseworkItem corrected = library_.storedCoursework().at(0);
    EXPECT_EQ(corrected.due, std::nullopt);
    EXPECT_EQ(corrected.submissionURL, std::nullopt);
    // A save from a reopened sheet corrects the item in place: the id stays and the version goes
    // from 1 to 2.
    EXPECT_EQ(corrected.version, 2u);
    EXPECT_EQ(corrected.id, stored.id);
}

TEST_F(CourseworkEditingTest, KindsAndStatusesOutsideTheVocabularyAreKept) {
    CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(40), kCourseworkClassID);
    item.kind = "take_home";
    item.status = "Waiting_for_TA";
    // Puts the item straight into the library, without the sheet or the service, to get values the
    // form does not offer by itself. The model must then refresh to know about it.
    library_.update([&](ContextState& state) { state.coursework.push_back(item); });
    testing::refreshAndWait(*model_);
    CourseworkEditing sheet = editing(item);
    EXPECT_EQ(sheet.draft.kind, "take_home");
    // Only the title changes, so kind and status have to come back letter for letter, including
    // the capitals in the status.
    sheet.draft.title = "Renamed";
    ASSERT_TRUE(testing::saveAndWait(sheet));
    EXPECT_EQ(library_.storedCoursework().at(0).kind, "take_home");
    EXPECT_EQ(library_.storedCoursework().at(0).status, "Waiting_for_TA");
}

TEST_F(CourseworkEditingTest, AnExactTimeIsTheInstantOfTheWallClockInItsOwnZone) {
    // The system zone differs from the item's zone on purpose. 23:59 in Tokyo is 14:59 UTC on the
    // same day; read as Los Angeles time it would be 06:59 UTC on the next day, 16 hours off.
    testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
    // What the "Due" picker hands over for 23:59 on 14 March 2026 with the zone Asia/Tokyo.
    const Instant tokyoEvening = *instantOfWallClockTime({2026, 3, 14, 23, 59, 0}, "Asia/Tokyo");
    CourseworkItem stored = saveNew("Lab report", [&](CourseworkEditing& sheet) {
        sheet.draft.deadlineMode = DeadlineMode::timed;
        sheet.draft.zone = "Asia/Tokyo";
        sheet.pickDue(tokyoEvening);
    });
    EXPECT_EQ(stored.due,
              AcademicDeadline::timed(Instant::fromUnixSeconds(1773500340), "Asia/Tokyo"));

    testing::ScopedEnvironment elsewhere("TZ", std::string("Europe/London"));
    // Reopened under a third system zone, the sheet has to show the wall clock of the zone stored
    // with the item, which is still 23:59 on 14 March.
    CourseworkEditing reopened = editing(stored);
    EXPECT_EQ(reopened.draft.deadlineMode, DeadlineMode::timed);
    EXPECT_EQ(reopened.draft.zone, "Asia/Tokyo");
    EXPECT_EQ(wallClockTimeOf(reopened.draft.due, reopened.draft.zone),
              (WallClockTime{2026, 3, 14, 23, 59, 0}));
}

TEST_F(CourseworkEditingTest, DateOnlyDeadlinesStayTheSameDayWhateverTheSystemZone) {
    // Declared outside the block so that the item outlives the first zone setting.
    CourseworkItem stored;
    {
        // Kiritimati is 14 hours ahead of UTC and Pago Pago 11 hours behind. With 25 hours between
        // them, a day kept as an instant would show as a different date after the move.
        testing::ScopedEnvironment zone("TZ", std::string("Pacific/Kiritimati"));
        stored = saveNew("Reading response", [](CourseworkEditing& sheet) {
            sheet.draft.deadlineMode = DeadlineMode::dateOnly;
            sheet.pickDue(date({2026, 3, 5}));
        });
    }
    EXPECT_EQ(stored.due, AcademicDeadline::dateOnly({2026, 3, 5}));

    // Reopened elsewhere and saved with the picker untouched, every day stays as stored, even
    // one the picker cannot show; an edited item keeps the default zone, not its term's.
    for (const LocalDate day : {LocalDate{2026, 3, 5}, LocalDate{50, 2, 28}}) {
        // Writes the day directly into the stored item, since the year 50 could not be chosen
        // through the picker.
        library_.update([&](ContextState& state) {
            state.coursework.at(0).due = AcademicDeadline::dateOnly(day);
        });
        testing::refreshAndWait(*model_);
        testing::ScopedEnvironment zone("TZ", std::string("Pacific/Pago_Pago"));
        // The sheet is opened after the zone has changed, so its draft instant must be built from
        // the stored day in the new zone for localDate to give that day back.
        CourseworkEditing reopened = editing(library_.storedCoursework().at(0));
        EXPECT_EQ(reopened.draft.deadlineMode, DeadlineMode::dateOnly);
        EXPECT_EQ(localDate(reopened.draft.due), day);
        EXPECT_EQ(reopened.draft.zone, "America/Los_Angeles");
        // The title is the one edit; the due date takes the full way from the stored day into the
        // draft and back without the picker being used.
        reopened.draft.title = "Reading response, again";
        ASSERT_TRUE(testing::saveAndWait(reopened)) << reopened.feedback().value_or("");
        EXPECT_EQ(library_.storedCoursework().at(0).due, AcademicDeadline::dateOnly(day));
    }
}

TEST_F(CourseworkEditingTest, RelatedMaterialsKeepTheRevisionChosenUntilUnticked) {
    const std::vector<Uuid> materials = library_.addMaterials(2);
    library_.reviseMaterial(materials[0]);
    library_.reviseMaterial(materials[0]);  // now at revision 3
    // An imported assignment is a material of the class too, so the sheet offers it after the two
    // added by hand.
    const SourceMaterial canvas = library_.importAssignment();
    testing::refreshAndWait(*model_);

    CourseworkEditing sheet = newItem();
    std::vector<Uuid> offered;
    for (const SourceMaterial* material : sheet.candidateMaterials())
        offered.push_back(material->id);
    EXPECT_EQ(offered, (std::vector<Uuid>{materials[0], materials[1], canvas.id}))
        << "the class's materials in library order";

    CourseworkItem stored = saveNew("Project", [&](CourseworkEditing& draft) {
        draft.draft.selectedMaterials = {materials[0]};
    });
    ASSERT_TRUE(stored.relatedCitations);
    ASSERT_EQ(stored.relatedCitations->size(), 1u);
    // The citation made on saving is fixed to the revision that was current then, here the third.
    const SourceCitation revision3 = stored.relatedCitations->at(0);
    EXPECT_EQ(revision3.label, "Reading 1 · revision 3");

    // The material moves on to a fourth revision. The reopened sheet still shows it ticked, but
    // saving keeps the citation of revision 3; making new citations from the ticks would silently
    // move the item to text the student did not choose.
    library_.reviseMaterial(materials[0]);
    testing::refreshAndWait(*model_);
    CourseworkEditing reopened = editing(stored);
    EXPECT_EQ(reopened.draft.selectedMaterials, (std::set<Uuid>{materials[0]}));
    ASSERT_TRUE(testing::saveAndWait(reopened));
    EXPECT_EQ(library_.storedCoursework().at(0).relatedCitations,
              std::vector<SourceCitation>{revision3});

    CourseworkEditing unticked = editing(library_.storedCoursework().at(0));
    // An item that never had citations stores none at all, while clearing existing ones stores an
    // empty list. Code that reads the field has to accept both.
    unticked.draft.selectedMaterials.clear();
    ASSERT_TRUE(testing::saveAndWait(unticked));
    EXPECT_EQ(library_.storedCoursework().at(0).relatedCitations, std::vector<SourceCitation>{})
        << "unticked citations leave an empty list behind";
}

TEST_F(CourseworkEditingTest, SixtyFourRelatedMaterialsAreAcceptedAndSixtyFiveRefused) {
    const std::vector<Uuid> materials = library_.addMaterials(65);
    testing::refreshAndWait(*model_);
    CourseworkEditing sheet = newItem();
    sheet.draft.title = "Survey";
    // One more than the limit. The refusal comes from the save, and nothing is stored.
    sheet.draft.selectedMaterials = std::set<Uuid>(materials.begin(), materials.end());
    EXPECT_FALSE(testing::saveAndWait(sheet));
    EXPECT_EQ(sheet.feedback(), kConflict);
    EXPECT_TRUE(library_.storedCoursework().empty());

    // The same sheet is used again after the refusal; with one material taken away it holds
    // exactly 64, which is still allowed.
    sheet.draft.selectedMaterials.erase(materials.back());
    ASSERT_TRUE(testing::saveAndWait(sheet)) << sheet.feedback().value_or("");
    EXPECT_EQ(library_.storedCoursework().at(0).relatedCitations->size(), 64u);
}

TEST_F(CourseworkEditingTest, AnItemSavedMeanwhileByApplyingReviewedFactsIsNotOverwritten) {
    const SourceMaterial canvas = library_.importAssignment();
    // Reviewing and then accepting turns the imported assignment into a coursework item that cites
    // its source. The model needs the refresh below because this write goes past it.
    CourseworkService(library_.repository())
        .accept(CourseworkService(library_.repository()).reviewCanvasMaterial(canvas.id));
    testing::refreshAndWait(*model_);
    // Keeps the item as it was when the sheet opened, so that its version can be compared with the
    // one stored later.
    const CourseworkItem opened = library_.storedCoursework().at(0);
    CourseworkEditing sheet = editing(opened);
    EXPECT_EQ(sheet.reviewedSource(), opened.sourceCitation);
    EXPECT_TRUE(sheet.candidateMaterials().empty()) << "the reviewed source is not offered";

    // The assignment is reimported with a new due time and the new facts applied.
    library_.importAssignment("Problem Set 1", Instant::fromUnixSeconds(1792036740),
                              "Prove the master theorem, part two.");
    CourseworkService(library_.repository())
        .accept(CourseworkService(library_.repository()).reviewCanvasMaterial(canvas.id));
    const CourseworkItem applied = library_.storedCoursework().at(0);
    // Makes sure that the second accept really changed the item; without a newer version there
    // would be no conflict for the sheet to detect.
    ASSERT_EQ(applied.version, opened.version + 1);

    sheet.draft.status = "submitted";
    EXPECT_FALSE(testing::saveAndWait(sheet));
    EXPECT_EQ(sheet.feedback(), kConflict);
    EXPECT_EQ(sheet.draft.status, "submitted") << "the form keeps the student's input";
    // Compares the whole item, so a refused save that had changed a single field would show.
    EXPECT_EQ(library_.storedCoursework().at(0), applied);
}

TEST_F(CourseworkEditingTest, ARetryAfterAnUncertainFirstAttemptCannotAddTheItemTwice) {
    CourseworkEditing sheet = newItem();
    sheet.draft.title = "Essay";
    // The first attempt's write landed, but the sheet never learned it did.
    CourseworkService(library_.repository()).save(*sheet.record(), std::nullopt);
    EXPECT_FALSE(testing::saveAndWait(sheet));
    EXPECT_EQ(sheet.feedback(), kConflict);
    EXPECT_EQ(library_.storedCoursework().size(), 1u);

    // A sheet that saw its write succeed goes on from what it stored.
    CourseworkEditing other = newItem();
    other.draft.title = "Quiz prep";
    ASSERT_TRUE(testing::saveAndWait(other));
    // After its first success the same open sheet must treat the item as existing: the second save
    // raises the version to 2 and adds no third item beside the essay.
    other.draft.title = "Quiz preparation";
    ASSERT_TRUE(testing::saveAndWait(other));
    std::vector<CourseworkItem> stored = library_.storedCoursework();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].title, "Quiz preparation");
    EXPECT_EQ(stored[1].version, 2u);
}

// A write that fails (no lock can be taken) says so in the sheet and stores nothing; Save
// pressed twice while the next write runs stores the item once and answers once.
TEST_F(CourseworkEditingTest, AFailedWriteSaysSoAndASecondPressWhileOneRunsWritesNothing) {
    const std::filesystem::path lock = library_.root() / "transaction.lock";
    CourseworkEditing sheet = newItem();
    sheet.draft.title = "Problem Set 2";
    // Puts a directory where the lock file belongs, so that the lock cannot be taken and the write
    // fails before it starts.
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    EXPECT_FALSE(testing::saveAndWait(sheet));
    EXPECT_EQ(sheet.feedback(), "The library transaction lock could not be acquired.");
    // The failure belongs to the sheet, which shows it as feedback; the model's general error
    // alert stays unset.
    EXPECT_FALSE(model_->errorMessage());
    // Takes the empty directory away again, so the next write can get its lock.
    std::filesystem::remove(lock);
    EXPECT_TRUE(library_.storedCoursework().empty());

    // Two presses bring a single answer, and it is true. The success also clears the feedback left
    // by the failed attempt.
    EXPECT_EQ(testing::saveTwiceAndWait(sheet, *model_), std::vector<bool>{true});
    EXPECT_FALSE(sheet.feedback());
    ASSERT_EQ(library_.storedCoursework().size(), 1u);
    EXPECT_EQ(library_.storedCoursework()[0].title.str(), "Problem Set 2");
    // Version 1 shows that the second press did not save the item over itself, which the count of
    // stored items alone would not reveal.
    EXPECT_EQ(library_.storedCoursework()[0].version, 1u);
}

// The title corrected while the write runs: the item lands as pressed, and the sheet stays open
// with the correction, which the next save stores over it.
TEST_F(CourseworkEditingTest, AnEditWhileTheWriteRunsWaitsInTheOpenSheetForTheNextSave) {
    CourseworkEditing sheet = newItem();
    sheet.draft.title = "Problem Set 2";
    // Here false does not mean failure: the write succeeded and there is no feedback, but the
    // sheet may not close while it holds an edit that is not stored.
    EXPECT_EQ(
        testing::saveThenEditAndWait(sheet, *model_, [&] { sheet.draft.title = "Problem Set 2b"; }),
        false);
    EXPECT_FALSE(sheet.feedback());
    ASSERT_EQ(library_.storedCoursework().size(), 1u);
    // The write uses the draft as it was when Save was pressed, so the later "2b" is not mixed
    // into it.
    EXPECT_EQ(library_.storedCoursework()[0].title.str(), "Problem Set 2");
    EXPECT_TRUE(testing::saveAndWait(sheet));
    ASSERT_EQ(library_.storedCoursework().size(), 1u);
    EXPECT_EQ(library_.storedCoursework()[0].title.str(), "Problem Set 2b");
    // The second save builds on the version the first one stored, so it goes through without a
    // conflict and corrects the same item.
    EXPECT_EQ(library_.storedCoursework()[0].version, 2u);
}

}  // namespace coursework_editing_test
}  // namespace velto
