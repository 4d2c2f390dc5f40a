// The reviewed change of a lecture's class against a real library: when "Review Change…" is
// enabled, the confirmation, the save and its three refusals, other writers before the review
// and between review and save, and the history the library keeps of each move; and the order
// and captions of that history.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/lectures/model/LectureLibrary.h"
#include "Velto_Desktop/lectures/model/RecordingAssociationEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/LectureTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace recording_association_editing_test {

using testing::LectureFixture;

// Takes a lecture's class change through its steps: an editing object is opened on a recording,
// selectedClassID is picked, reviewChange fixes that pick, and applyReviewedChange saves it. Each
// step can refuse, and the reason then shows in the model's errorMessage, while a completed save
// shows in its notice. Other writers are played by app.library.update, which changes the library
// behind the model, so the order of update, refresh and review decides which check catches the
// change. The last part checks display order, title and height of the history from plain values,
// with no library.
const std::string kCS101 = "CS 101 \u00B7 Introduction to Computer Science \u00B7 Section 001";
// Expected from two places: the review, when its own refresh finds the change, and the save, when
// the change comes after the review. The comparison is exact, so both have to use the same
// wording.
const std::string kChanged =
    "This lecture's class association or history changed while you were reviewing it. Cancel "
    "and reopen the review before saving.";

// Keeps the order of editing.classes(), so comparing the returned vector checks the sorting as
// well as the label texts.
std::vector<std::string> labelsOf(const RecordingAssociationEditing& editing,
                                  const ContextState& state) {
    std::vector<std::string> labels;
    for (const ClassEnrollment& enrollment : editing.classes())
        labels.push_back(lectureAcademicClassLabel(enrollment.id, state));
    return labels;
}

TEST(RecordingAssociationEditingTest, ReviewIsEnabledOnlyForAnotherValidChoice) {
    LectureFixture app;
    // The selection starts out as the class of the recording passed in, which is why nothing can
    // be reviewed before another pick is made.
    RecordingAssociationEditing editing(app.model, app.recording());
    EXPECT_FALSE(editing.canReview());  // the current class
    editing.selectedClassID = app.otherClassID;
    EXPECT_TRUE(editing.canReview());
    editing.selectedClassID = app.classID;
    EXPECT_FALSE(editing.canReview());
    editing.selectedClassID = std::nullopt;  // Unassigned
    EXPECT_TRUE(editing.canReview());
    editing.selectedClassID = fixtures::uuid(99);  // a class the library does not hold
    EXPECT_FALSE(editing.selectionIsValid());
    EXPECT_FALSE(editing.canReview());
    EXPECT_FALSE(editing.reviewChange());
    // Calling reviewChange on a choice that cannot be reviewed returns false without setting an
    // error, so no alert appears for it.
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
}

TEST(RecordingAssociationEditingTest, EveryClassIsOfferedArchivedOnesTooInLabelOrder) {
    LectureFixture app;
    app.library.update([](ContextState& state) {
        ClassEnrollment archived = fixtures::enrollment(fixtures::uuid(3), std::nullopt, "BIO 9");
        archived.archived = true;
        state.classes.push_back(archived);
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(4), std::nullopt, "BIO 10"));
    });
    // The two classes were written to the library only. The model has to reload before the editing
    // object is built, or the list would come from a state without them.
    testing::refreshAndWait(app.model);
    RecordingAssociationEditing editing(app.model, app.recording());
    const std::string title = " \u00B7 Introduction to Computer Science \u00B7 Section 001";
    // Digits compare as numbers: "BIO 9" comes before "BIO 10", where a plain text comparison
    // would put "BIO 10" first because '1' sorts before '9'. The archived class sorts among the
    // others and its label carries no mark.
    EXPECT_EQ(labelsOf(editing, app.model.state()),
              (std::vector<std::string>{"BIO 9" + title, "BIO 10" + title, "CS 101" + title,
                                        "MATH 20" + title}));
}

TEST(RecordingAssociationEditingTest, MovingToUnassignedTakesTheLectureOutOfItsClassList) {
    LectureFixture app;
    RecordingAssociationEditing editing(app.model, app.recording());
    editing.selectedClassID = std::nullopt;
    ASSERT_TRUE(editing.reviewChange());
    // An empty value stands for a reviewed Unassigned here. It looks the same as no review at all,
    // so the successful reviewChange above is what shows that a review took place.
    EXPECT_EQ(editing.reviewedClassID(), std::nullopt);
    EXPECT_EQ(editing.confirmationMessage(),
              "From: " + kCS101 +
                  "\nTo: Unassigned\n\nSaved citations retain their original class and source "
                  "revision. Recording and publication identities stay unchanged.");
    // A later pick does not change what was reviewed.
    editing.selectedClassID = app.otherClassID;

    // Saves the reviewed Unassigned although selectedClassID now names the other class; the notice
    // and the stored class below both follow the review. No refresh is asked for afterwards, so
    // the save itself must bring the model's state up to date.
    ASSERT_TRUE(editing.applyReviewedChange());
    EXPECT_EQ(app.model.notice(),
              "Lecture association updated. Future browsing uses Unassigned; saved citations "
              "retain their original class and transcript revision.");
    EXPECT_EQ(app.recording().classID, std::nullopt);
    EXPECT_TRUE(listedRecordings(app.model.state(), app.classID, false).empty());
}

TEST(RecordingAssociationEditingTest, TwoMovesLeaveTwoRevisionsAndABookmarkStaysWithTheOldClass) {
    LectureFixture app;
    const Uuid thirdClass = fixtures::uuid(3);
    app.library.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(thirdClass, std::nullopt, "PHYS 7"));
    });
    testing::refreshAndWait(app.model);
    {
        LectureDetail detail(app.model, app.recording(), app.classID,
                             testing::FakeAudioOutput::factory(
                                 std::make_shared<testing::FakeAudioOutput::Controls>()));
        // The bookmark has to exist before the first move, because its citation must name the
        // class the lecture is about to leave.
        detail.bookmark(1);
    }
    ASSERT_EQ(app.model.state().pinnedCitations.size(), 1u);
    const SourceCitation bookmarked = app.model.state().pinnedCitations[0];

    // Each move opens a new editing object on the recording as the previous save left it. One
    // opened before the first save would hold an outdated association and be refused.
    for (const Uuid& target : {app.otherClassID, thirdClass}) {
        RecordingAssociationEditing editing(app.model, app.recording());
        editing.selectedClassID = target;
        ASSERT_TRUE(editing.reviewChange());
        ASSERT_TRUE(editing.applyReviewedChange()) << app.model.errorMessage().value_or("");
    }

    // After the lecture's first assignment, which the library recorded too.
    const LectureRecording moved = app.recording();
    EXPECT_EQ(moved.classID, thirdClass);
    ASSERT_TRUE(moved.associationHistory);
    // One entry for the first assignment plus two for the moves, so the moves are at indexes 1 and
    // 2.
    ASSERT_EQ(moved.associationHistory->size(), 3u);
    const RecordingAssociationRevision& first = moved.associationHistory->at(1);
    const RecordingAssociationRevision& second = moved.associationHistory->at(2);
    EXPECT_EQ(first.fromClassID, app.classID);
    EXPECT_EQ(first.toClassID, app.otherClassID);
    EXPECT_EQ(second.fromClassID, app.otherClassID);
    EXPECT_EQ(second.toClassID, thirdClass);
    // Equal times are allowed, since the two saves can follow each other within one clock step.
    EXPECT_LE(first.changedAt, second.changedAt);
    // A revision retains the citations made under the class being left. The bookmark belongs to
    // the first class, so the first move keeps it; nothing was cited under the second class, so
    // the second move keeps none.
    EXPECT_EQ(first.retainedCitations, std::vector<SourceCitation>{bookmarked});
    EXPECT_TRUE(second.retainedCitations.empty());

    // The bookmark still opens.
    ResolvedPassage passage =
        RetrievalService(*app.model.repository()).resolve(bookmarked, std::nullopt, 65'536);
    EXPECT_NE(passage.text.find("Cue 1 about entropy."), std::string::npos);
    EXPECT_NE(app.model.state().recordingForCitation(bookmarked), nullptr);
}

TEST(RecordingAssociationEditingTest, AnotherWriterBeforeTheReviewDisablesItAndIsRefused) {
    LectureFixture app;
    RecordingAssociationEditing editing(app.model, app.recording());
    // Sets the class directly, without going through a review, as another writer could. The
    // editing object still holds the recording with the old class.
    app.library.update(
        [&](ContextState& state) { state.recordings[0].classID = app.otherClassID; });
    testing::refreshAndWait(app.model);

    EXPECT_FALSE(editing.sourceAssociationIsCurrent());
    editing.selectedClassID = std::nullopt;
    EXPECT_FALSE(editing.canReview());
    // A review started before the model noticed: the refresh inside the review finds it.
    RecordingAssociationEditing stale(app.model, app.recording());
    app.library.update([&](ContextState& state) { state.recordings[0].classID = app.classID; });
    stale.selectedClassID = std::nullopt;
    // The model still has the other class, the one stale was opened with, so the review looks
    // possible. The library already has the first class again, and only the refresh inside
    // reviewChange brings that difference to light.
    EXPECT_TRUE(stale.canReview());
    EXPECT_FALSE(stale.reviewChange());
    EXPECT_EQ(app.model.errorMessage(), kChanged);
}

TEST(RecordingAssociationEditingTest, AnEmptyHistoryIsNotAnAbsentOne) {
    LectureFixture app({.assigned = false});
    LectureRecording opened = app.recording();
    ASSERT_EQ(opened.associationHistory, std::nullopt);
    // An optional holding an empty vector is not equal to an empty optional. The class is the same
    // on both sides, so this difference in history alone makes the association count as changed.
    opened.associationHistory = std::vector<RecordingAssociationRevision>{};
    RecordingAssociationEditing editing(app.model, opened);
    EXPECT_FALSE(editing.sourceAssociationIsCurrent());
}

TEST(RecordingAssociationEditingTest, SavesRefusedInsideTheTransactionWriteNothing) {
    struct Case {
        std::string name;
        // What another writer does between the review and the save.
        std::function<void(LectureFixture&)> meanwhile;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"the lecture moved",
         [](LectureFixture& app) {
             app.library.update(
                 [&](ContextState& state) { state.recordings[0].classID = std::nullopt; });
         },
         kChanged},
        {"the target class is gone",
         [](LectureFixture& app) {
             // Removes the reviewed target, which relies on otherClassID being the last class the
             // fixture stores.
             app.library.update([&](ContextState& state) { state.classes.pop_back(); });
         },
         "The reviewed target class is unavailable. Choose an existing class or Unassigned."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so that one case's outside change cannot affect the next.
        LectureFixture app;
        RecordingAssociationEditing editing(app.model, app.recording());
        editing.selectedClassID = app.otherClassID;
        ASSERT_TRUE(editing.reviewChange());
        c.meanwhile(app);
        // Loads the other writer's change into the snapshot. Without this, the final comparison
        // would report that change as something the refused save had written.
        app.library.repository().refresh();
        const ContextState before = app.library.repository().state();

        EXPECT_FALSE(editing.applyReviewedChange());
        EXPECT_EQ(app.model.errorMessage(), c.sentence);
        EXPECT_EQ(app.model.notice(), std::nullopt);
        app.library.repository().refresh();
        // Compares whole states, so a stray history entry or a raised revision number would show
        // up as well as a changed class.
        EXPECT_EQ(app.library.repository().state(), before);
    }
}

TEST(RecordingAssociationEditingTest, ALectureTheLibraryDoesNotHoldIsUnavailable) {
    LectureFixture app;
    LectureRecording unknown = app.recording();
    // Only this copy gets the new id; the library still holds the lecture under its own.
    unknown.id = fixtures::uuid(77);
    RecordingAssociationEditing editing(app.model, unknown);
    EXPECT_FALSE(editing.sourceAssociationIsCurrent());
    // The save checks again inside its transaction (here: Unassigned, reviewed as none).
    const std::uint64_t revision = app.model.state().revision;
    EXPECT_FALSE(editing.applyReviewedChange());
    EXPECT_EQ(app.model.errorMessage(),
              "The lecture is unavailable. Its existing context has not been changed.");
    app.library.repository().refresh();
    // An unchanged revision number shows that the refused save stored nothing.
    EXPECT_EQ(app.library.repository().state().revision, revision);
}

TEST(RecordingAssociationEditingTest, APendingAlertKeepsTheSheetOpenAfterASave) {
    LectureFixture app;
    RecordingAssociationEditing editing(app.model, app.recording());
    editing.selectedClassID = app.otherClassID;
    ASSERT_TRUE(editing.reviewChange());
    app.model.setErrorMessage("An earlier failure.");
    // False here means that the sheet stays open, not that the save failed: an error message was
    // already waiting. A caller must not take this result as proof that nothing was written.
    EXPECT_FALSE(editing.applyReviewedChange());
    EXPECT_EQ(app.recording().classID, app.otherClassID);  // saved all the same
    EXPECT_EQ(app.model.notice(), std::nullopt);
}

// Varies only the id and the time; the classes and the empty citation list are the same for each
// entry, so nothing else can influence the order.
RecordingAssociationRevision revision(std::uint64_t id, double changedAt) {
    return {fixtures::uuid(id), std::nullopt, fixtures::uuid(1), Instant{changedAt}, {}};
}

TEST(RecordingAssociationEditingTest, HistoryIsNewestFirstWithEqualTimesByIdText) {
    std::vector<RecordingAssociationRevision> stored{revision(0xB, 100), revision(0xA, 300),
                                                     revision(0xC, 300), revision(0x9, 200)};
    std::vector<Uuid> shown;
    for (const auto& each : associationHistoryInDisplayOrder(stored)) shown.push_back(each.id);
    // Times run 300, 300, 200, 100. The two entries at 300 are ordered by id, so the one ending in
    // A comes before the one ending in C.
    EXPECT_EQ(shown, (std::vector<Uuid>{fixtures::uuid(0xA), fixtures::uuid(0xC),
                                        fixtures::uuid(0x9), fixtures::uuid(0xB)}));

    struct Case {
        std::size_t count;
        std::string title;
        // The height grows by 90 per entry and stops at two entries: 1 gives 90, 2 gives 180, and
        // 5 still gives 180.
        int height;
    };
    for (const Case& c : std::vector<Case>{
             {1, "Class Association History \u00B7 1 change(s)", 90},
             {2, "Class Association History \u00B7 2 change(s)", 180},
             {5, "Class Association History \u00B7 5 change(s)", 180},
         }) {
        EXPECT_EQ(associationHistoryTitle(c.count), c.title);
        EXPECT_EQ(associationHistoryHeight(c.count), c.height);
    }
    EXPECT_EQ(retainedCitationsCaption(3),
              "3 existing exact citation(s) retained with their original class and revision.");
}

}  // namespace recording_association_editing_test
}  // namespace velto
