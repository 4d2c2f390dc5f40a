// The term sheet's state and its write on a real library, with a second writer for the
// changes made while the sheet is open.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Velto_Desktop/editors/model/TermEditing.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace term_editing_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

// The id of the fixture's stored term. A test that puts another term beside it uses a different
// id, so a comparison with this one tells which of the two was kept.
const Uuid kTermID = fixtures::uuid(3);
// A fixed time handed to each sheet in place of the clock, so the default dates can be checked
// exactly.
const Instant kNow{800'000'000};

// Starts each test with one stored term and a ready model. The sheets save through `model_`, while
// `library_` plays the second writer and reads back what was stored. `model_` is declared last so
// that it is destroyed before the host and library it was built with.
class TermEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.terms.push_back(fixtures::term(kTermID)); });
        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        model_->init();
        // A fatal failure here keeps the test body from running, so the tests may use the model's
        // first term without checking for it.
        ASSERT_TRUE(model_->isReady());
    }

    // Refreshes first because the saves go through the model, not through this repository. The
    // terms come back as a copy, which a later refresh leaves alone.
    std::vector<AcademicTerm> storedTerms() {
        library_.repository().refresh();
        return library_.repository().state().terms;
    }
    // Compared before and after a save, this counts writes, which the number of terms alone cannot
    // show.
    std::uint64_t storedRevision() {
        library_.repository().refresh();
        return library_.repository().state().revision;
    }
    // Opens the sheet on the term as the model shows it, not as the file holds it. After a
    // `library_.update`, the model must be refreshed first for the sheet to start from the new
    // values.
    TermEditing editingStored() { return TermEditing(*model_, model_->state().terms.at(0), kNow); }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(TermEditingTest, ANewTermStartsWithTheDefaultsAndIsSavedOnce) {
    TermEditing editing(*model_, std::nullopt, kNow);
    EXPECT_TRUE(editing.isNew());
    EXPECT_EQ(editing.draft.timeZoneID, "America/Los_Angeles");
    EXPECT_FALSE(editing.draft.hasDates);
    EXPECT_EQ(editing.draft.starts, kNow);
    // 7,776,000 seconds is 90 days of 86,400 seconds.
    EXPECT_EQ(editing.draft.ends.secondsSinceReferenceDate,
              kNow.secondsSinceReferenceDate + 7'776'000);
    EXPECT_FALSE(editing.canSave()) << "no name yet";

    editing.draft.name = "  Autumn 2026 \n";
    ASSERT_TRUE(editing.canSave());
    ASSERT_TRUE(testing::saveAndWait(editing));
    std::vector<AcademicTerm> terms = storedTerms();
    ASSERT_EQ(terms.size(), 2u);
    // The spaces and the newline around the typed name are dropped on saving. The new term comes
    // after the fixture's, at index 1.
    EXPECT_EQ(terms[1].name, "Autumn 2026");
    EXPECT_EQ(terms[1].startDate, std::nullopt);
    EXPECT_EQ(model_->state().terms.size(), 2u) << "the model refreshed";

    // Pressed again (the sheet still open after a failed refresh, say): the same term, once.
    editing.draft.name = "Autumn 2026 (corrected)";
    ASSERT_TRUE(testing::saveAndWait(editing));
    terms = storedTerms();
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].name, "Autumn 2026 (corrected)");
}

TEST_F(TermEditingTest, SaveNeedsANameAKnownZoneAsTypedAndOrderedDates) {
    struct Case {
        const char* name;
        const char* zone;
        bool hasDates;
        double endOffset;
        bool canSave;
    };
    // The name is judged after trimming but the zone as typed, so the trailing space in
    // "America/New_York " refuses it. Equal start and end are allowed, and an end one second early
    // matters only while dates are on.
    const Case cases[] = {
        {"Autumn", "America/Los_Angeles", false, 0, true},
        {" \t\n", "America/Los_Angeles", false, 0, false},
        {"Autumn", "America/New_York ", false, 0, false},
        {"Autumn", "Mars/Base", false, 0, false},
        {"Autumn", "", false, 0, false},
        {"Autumn", "UTC", true, 0, true},
        {"Autumn", "UTC", true, -1, false},
        {"Autumn", "UTC", false, -1, true},
    };
    for (const Case& c : cases) {
        TermEditing editing(*model_, std::nullopt, kNow);
        editing.draft.name = c.name;
        editing.draft.timeZoneID = c.zone;
        editing.draft.hasDates = c.hasDates;
        // The start keeps its default, `kNow`, so an offset of -1 puts the end at 799,999,999,
        // just before it.
        editing.draft.ends = Instant{kNow.secondsSinceReferenceDate + c.endOffset};
        EXPECT_EQ(editing.canSave(), c.canSave) << c.name << "|" << c.zone << "|" << c.endOffset;
    }
}

TEST_F(TermEditingTest, DatesLoadOnlyInPairsAndSwitchingThemOffRemovesBoth) {
    TermEditing editing = editingStored();
    EXPECT_TRUE(editing.draft.hasDates);
    EXPECT_EQ(localDate(editing.draft.starts), (LocalDate{2025, 1, 6}));
    editing.draft.hasDates = false;
    ASSERT_TRUE(testing::saveAndWait(editing));
    EXPECT_EQ(storedTerms().at(0).startDate, std::nullopt);
    EXPECT_EQ(storedTerms().at(0).endDate, std::nullopt);

    // The save above removed both dates, so this leaves a term with a start and no end.
    library_.update([](ContextState& state) {
        state.terms.at(0).startDate = LocalDate{2025, 2, 1};
    });
    testing::refreshAndWait(*model_);
    TermEditing onlyStart = editingStored();
    // Half a pair loads as no dates, and saving the untouched sheet then clears the lone start.
    EXPECT_FALSE(onlyStart.draft.hasDates);
    ASSERT_TRUE(testing::saveAndWait(onlyStart));
    EXPECT_EQ(storedTerms().at(0).startDate, std::nullopt);
}

// Midnight on 28 September in Tokyo is still 27 September in UTC, and the evening of 18 December
// in Los Angeles is already the 19th there. Between them, the two zones catch a conversion made in
// UTC at either end.
TEST_F(TermEditingTest, DatesAreStoredAsTheDaysShownInTheSystemZone) {
    for (const char* zoneName : {"Asia/Tokyo", "America/Los_Angeles"}) {
        testing::ScopedEnvironment zone("TZ", std::string(zoneName));
        TermEditing editing = editingStored();
        editing.draft.starts = date({2026, 9, 28});
        // 86,399 seconds after midnight is 23:59:59, the last second that must still be stored as
        // 18 December.
        editing.draft.ends = Instant{date({2026, 12, 18}).secondsSinceReferenceDate + 86'399};
        ASSERT_TRUE(testing::saveAndWait(editing)) << zoneName;
        EXPECT_EQ(storedTerms().at(0).startDate, (LocalDate{2026, 9, 28})) << zoneName;
        EXPECT_EQ(storedTerms().at(0).endDate, (LocalDate{2026, 12, 18})) << zoneName;
    }
}

TEST_F(TermEditingTest, AChangeByAnotherWriterRefusesEverySave) {
    TermEditing editing = editingStored();
    library_.update([](ContextState& state) { state.terms.at(0).name = "Renamed elsewhere"; });
    editing.draft.name = "Mine";
    // The second try shows that a refused save does not adopt the other writer's term as its new
    // starting point, which would let the next press overwrite it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(testing::saveAndWait(editing));
        EXPECT_EQ(model_->errorMessage(),
                  "This term changed while the editor was open. Reopen it before applying these "
                  "changes.");
        // Cleared so that the next pass checks a message its own save produced.
        model_->setErrorMessage(std::nullopt);
    }
    EXPECT_EQ(storedTerms().at(0).name, "Renamed elsewhere");
}

// Unlike a changed term, a missing one is no conflict: the save adds it again under its old id,
// after the term that took its place.
TEST_F(TermEditingTest, ATermRemovedMeanwhileIsAddedBackAtTheEnd) {
    TermEditing editing = editingStored();
    library_.update([](ContextState& state) {
        state.terms.clear();
        state.terms.push_back(fixtures::term(fixtures::uuid(4), "Other"));
    });
    editing.draft.name = "Back again";
    ASSERT_TRUE(testing::saveAndWait(editing));
    const std::vector<AcademicTerm> terms = storedTerms();
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].id, kTermID);
    EXPECT_EQ(terms[1].name, "Back again");
}

// Save pressed twice while its write runs writes one term; a write that fails (no lock can be
// taken) stores nothing and says why, and Save again once it can stores the term once.
TEST_F(TermEditingTest, SavePressedTwiceOrAfterAFailureStoresOneTerm) {
    const std::filesystem::path lock = library_.root() / "transaction.lock";
    TermEditing editing(*model_, std::nullopt, kNow);
    editing.draft.name = "Winter 2027";
    std::filesystem::remove(lock);
    // A directory at the lock's path cannot be opened as a lock file, so the save fails before it
    // stores anything. Whatever file was there has to be removed first.
    std::filesystem::create_directory(lock);
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(), "The library transaction lock could not be acquired.");
    std::filesystem::remove(lock);
    model_->setErrorMessage(std::nullopt);
    EXPECT_EQ(storedTerms().size(), 1u) << "nothing stored";

    const std::uint64_t revision = storedRevision();
    // Two presses give a single result, and the revision below rises by one, so the second press
    // started no write of its own.
    EXPECT_EQ(testing::saveTwiceAndWait(editing, *model_), std::vector<bool>{true});
    EXPECT_EQ(storedRevision(), revision + 1) << "one write";
    EXPECT_EQ(model_->state().terms.size(), 2u);

    editing.draft.name = "Winter 2027 (quarter)";
    ASSERT_TRUE(testing::saveAndWait(editing));
    const std::vector<AcademicTerm> terms = storedTerms();
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].name, "Winter 2027 (quarter)");
    EXPECT_EQ(model_->state().terms.at(1).name, "Winter 2027 (quarter)");
}

// The name corrected while the write runs: the write lands as pressed, and the sheet stays open
// with the correction, which the next save stores over it.
TEST_F(TermEditingTest, AnEditWhileTheWriteRunsWaitsInTheOpenSheetForTheNextSave) {
    TermEditing editing(*model_, std::nullopt, kNow);
    editing.draft.name = "Autumn";
    // False here means that the sheet stays open, not that the write failed: no error is set, and
    // "Autumn" is stored.
    EXPECT_EQ(
        testing::saveThenEditAndWait(editing, *model_, [&] { editing.draft.name = "Autumn 2026"; }),
        false);
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_EQ(storedTerms().back().name, "Autumn");
    EXPECT_TRUE(testing::saveAndWait(editing));
    ASSERT_EQ(storedTerms().size(), 2u);
    EXPECT_EQ(storedTerms().back().name, "Autumn 2026");
}

TEST(TermEditingWithoutLibraryTest, SavingRefusesAndWritesNothing) {
    FakeHost host;
    // `init` is not called, so the model has no library open. The name is filled in below so that
    // the refusal cannot come from an empty one.
    WorkspaceModel model(host, testing::testLaunch({}));
    TermEditing editing(model, std::nullopt, kNow);
    editing.draft.name = "Autumn";
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model.errorMessage(), "The library is unavailable.");
}

}  // namespace term_editing_test
}  // namespace velto
