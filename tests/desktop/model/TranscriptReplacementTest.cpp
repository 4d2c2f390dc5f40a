// Correcting a history entry whose lecture got a newer accepted transcript through a later
// feed import: the offers, the pending replacements and their application at save.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/editors/model/ActivityEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace transcript_replacement_test {

using Row = TranscriptReplacementRow;
using testing::LectureHistory;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);
const Uuid kEntryID = fixtures::uuid(20);
// These four constants are positions in the entry's citation list, used directly as indexes into
// it, and they also identify a row or a pending replacement.
constexpr std::int64_t kCue3 = LectureHistory::kCue3;
constexpr std::int64_t kMaterial = LectureHistory::kMaterial;
constexpr std::int64_t kActivity = LectureHistory::kActivity;
constexpr std::int64_t kCue1 = LectureHistory::kCue1;

// Holds a library with two classes and one history entry citing a lecture, plus copies of the
// entry and its transcript as they were first. The tests bring in a newer transcript, open a
// correction on the old copy and check what is offered, kept pending or written.
class TranscriptReplacementTest : public ::testing::Test {
  protected:
    // The classes go in before the lecture history that refers to one of them, and the copies are
    // taken before a newer transcript can exist. The model is initialised last, when the library
    // already has its contents.
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        testing::addClass(library_.repository(), kOtherClassID);
        lecture_.emplace(library_.repository(), library_.folder() / "Feed", kClassID, kEntryID);
        opened_ = lecture_->entry();
        firstTranscript_ = lecture_->currentTranscript();
        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        model_->init();
        ASSERT_TRUE(model_->isReady());
    }

    // A newer transcript made current by a later import, caught up by the model.
    void newerTranscript(int number = 2) {
        // The stored change reaches the model only through the refresh, so both belong together. A
        // failed assertion here leaves this helper but not the calling test. The id is compared
        // with the first transcript's, also when a test calls this a second time.
        lecture_->newerTranscript(number);
        testing::refreshAndWait(*model_);
        ASSERT_NE(lecture_->currentTranscript().id, firstTranscript_.id);
    }

    // Each call gives a separate correction that starts from opened_, not from a fresh read of the
    // library. That lets a test change the library or the model behind it and see how an outdated
    // entry is handled.
    std::unique_ptr<ActivityEditing> correction() {
        auto editing = std::make_unique<ActivityEditing>(*model_, opened_, Instant::now());
        editing->load();
        return editing;
    }

    // Reviews `position` and chooses cue `cue` of the current transcript.
    void choose(ActivityEditing& editing, std::int64_t position, std::int64_t cue) {
        // The two numbers count different things: position is an index among the entry's
        // citations, cue an index in the current transcript. An error message left from an earlier
        // step stops this helper, so a test that provoked one must clear it first.
        editing.reviewReplacement(position);
        ASSERT_EQ(model_->errorMessage(), std::nullopt);
        ASSERT_TRUE(editing.transcriptReview());
        EXPECT_EQ(editing.transcriptReview()->citationIndex, position);
        editing.chooseReplacement(editing.transcriptReview()->choose(cue));
        EXPECT_FALSE(editing.transcriptReview()) << "the correction sheet closes";
    }

    // Members are destroyed in reverse order, so the model goes before the lecture history, the
    // host and the library it was built on. Keep it declared after them.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    // Optional because it can only be built in SetUp, after the classes have been added.
    std::optional<LectureHistory> lecture_;
    std::unique_ptr<WorkspaceModel> model_;
    ActivityEntry opened_;
    TranscriptRevision firstTranscript_;
};

TEST_F(TranscriptReplacementTest, ANewerTranscriptIsOfferedChosenUndoneAndSaved) {
    EXPECT_TRUE(correction()->transcriptRows().empty()) << "the cited transcript is current";
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    // The rows follow the order of the citations, cue 3 before cue 1. The last field stays empty
    // while a row is only an offer and takes the new label once a cue is chosen.
    EXPECT_EQ(editing->transcriptRows(),
              (std::vector<Row>{{Row::Kind::offer, kCue3, "Lecture cue 3", {}},
                                {Row::Kind::offer, kCue1, "Lecture cue 1", {}}}))
        << "no row for the material and activity citations";

    choose(*editing, kCue3, 4);
    // Copied, since the undo below removes the replacement it comes from. The label joins the
    // lecture's name and the start and end of the chosen cue: cue 4 gives 00:20–00:24.
    const Text chosenLabel = editing->replacements().at(kCue3).citation.label;
    EXPECT_EQ(chosenLabel, LectureHistory::kLecture + " [00:20–00:24]");
    EXPECT_EQ(editing->transcriptRows().at(0),
              (Row{Row::Kind::pending, kCue3, "Lecture cue 3", chosenLabel}));
    editing->undoReplacement(kCue3);
    EXPECT_EQ(editing->transcriptRows().at(0).kind, Row::Kind::offer);
    choose(*editing, kCue3, 4);

    // Citations attached in the sheet never get a row.
    editing->draft.citations.push_back(opened_.citations.at(kCue1));
    // The list now has five citations, the last one a copy that cites the old transcript, yet the
    // rows remain the two that belong to the opened entry.
    EXPECT_EQ(editing->transcriptRows().size(), 2u);
    // Taken out again so that the save below writes four citations, differing from the opened ones
    // only at the replaced position.
    editing->draft.citations.pop_back();

    ASSERT_TRUE(testing::saveAndWait(*editing)) << model_->errorMessage().value_or("");
    const ActivityEntry saved = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(saved.version, 2u);
    ASSERT_EQ(saved.citations.size(), 4u);
    // The save puts the replacement into the draft as well, so the draft and the stored entry
    // agree afterwards. Until then the replacement is held apart from the draft.
    EXPECT_EQ(saved.citations[kCue3], editing->draft.citations[kCue3]);
    EXPECT_EQ(saved.citations[kCue3].revisionID, lecture_->currentTranscript().id);
    EXPECT_EQ(saved.citations[kCue3].locator, SourceLocator::cues(4, 4));
    // Cue 1 still had an open offer. An offer nobody acted on does not hold up the save, and its
    // citation goes on pointing to the old transcript.
    for (std::int64_t kept : {kMaterial, kActivity, kCue1})
        EXPECT_EQ(saved.citations[kept], opened_.citations[kept]) << kept;
    const std::vector<ActivityRevision> revisions =
        testing::storedRevisions(library_.repository(), kEntryID);
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].citations, opened_.citations) << "the earlier revision keeps its cue";
}

TEST_F(TranscriptReplacementTest, ATranscriptArrivingAfterTheChoiceRefusesTheSave) {
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    choose(*editing, kCue3, 0);
    // The pending choice was made in transcript 2, and transcript 3 is now current. The save has
    // to notice this, because the same cue index may stand for other words there.
    newerTranscript(3);
    EXPECT_FALSE(testing::saveAndWait(*editing));
    EXPECT_EQ(model_->errorMessage(),
              "The entry, lecture class, or accepted transcript changed. Reopen the correction "
              "and review the current cue.");
    // Version 1 is the entry as first stored, so the refused save wrote nothing. The choice also
    // survives, which leaves it to the user to undo it.
    EXPECT_EQ(testing::storedEntry(library_.repository(), kEntryID).version, 1u);
    EXPECT_EQ(editing->replacements().size(), 1u) << "still pending";

    // Undone, reviewed again and saved.
    model_->setErrorMessage(std::nullopt);
    editing->undoReplacement(kCue3);
    // The new choice is taken from transcript 3, the one now current, so this time the save finds
    // nothing changed. It passes the helper's check only because the error message was cleared
    // above.
    choose(*editing, kCue3, 0);
    ASSERT_TRUE(testing::saveAndWait(*editing)) << model_->errorMessage().value_or("");
}

TEST_F(TranscriptReplacementTest, ASecondReplacementCitingTheSameCueRefusesBoth) {
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    // Both choices are accepted one by one, although they end at the same cue of the same
    // transcript. The clash is found at the save, which then refuses the two together instead of
    // keeping the first.
    choose(*editing, kCue3, 2);
    choose(*editing, kCue1, 2);
    EXPECT_FALSE(testing::saveAndWait(*editing));
    EXPECT_EQ(model_->errorMessage(),
              "This entry already cites the selected cue. Choose another cue or undo this "
              "replacement.");
    const ActivityEntry stored = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(stored.version, 1u);
    EXPECT_EQ(stored.citations, opened_.citations) << "neither was written";
    EXPECT_EQ(editing->replacements().size(), 2u);
    // The draft still equals the opened entry: a refused save leaves the replacements pending and
    // mixes none of them into the draft.
    EXPECT_EQ(editing->draft.citations, opened_.citations);
}

TEST_F(TranscriptReplacementTest, NoOfferWithoutACurrentLectureOfTheClass) {
    // Without a newer transcript there would be no offers anyway, and the empty lists below would
    // prove nothing.
    newerTranscript();
    struct Case {
        const char* name;
        std::function<void(LectureRecording&)> change;
    };
    // Each case changes one field of the recording, so each condition is shown to be enough by
    // itself to withhold the offers.
    const Case cases[] = {
        {"a retired lecture", [](LectureRecording& lecture) { lecture.retired = true; }},
        {"a lecture of another class",
         [](LectureRecording& lecture) { lecture.classID = kOtherClassID; }},
        {"a lecture without class", [](LectureRecording& lecture) { lecture.classID.reset(); }},
        {"no current transcript",
         [](LectureRecording& lecture) { lecture.currentTranscriptRevisionID.reset(); }},
    };
    for (const Case& c : cases) {
        // Judged on the model's document, as the rows are drawn from it.
        ContextState state = model_->state();
        c.change(state.recordings.at(0));
        // The snapshot keeps the unchanged state alive while the altered copy is published.
        // Publishing it again at the end of the round stops one case from carrying over into the
        // next.
        const std::shared_ptr<const ContextState> before = model_->stateSnapshot();
        model_->publishState(std::move(state));
        EXPECT_TRUE(correction()->transcriptRows().empty()) << c.name;
        model_->publishState(before);
    }
    // Opened with no entry, then given the very citations that produce offers in a correction. The
    // list stays empty because there is no opened entry to correct.
    ActivityEditing newEntry(*model_, std::nullopt, Instant::now());
    newEntry.load();
    newEntry.draft.citations = opened_.citations;
    EXPECT_TRUE(newEntry.transcriptRows().empty()) << "a new entry";
}

TEST_F(TranscriptReplacementTest, AReviewOfAChangedEntryOpensNoSheet) {
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    // Only the title changes, written straight to the library with no refresh of the model by the
    // test. The correction still holds the former entry, and opening the cue list must refuse
    // although neither the citation nor the transcript has changed.
    library_.update([](ContextState& state) {
        for (ActivityEntry& entry : state.activities)
            if (entry.id == kEntryID) entry.title = "Edited elsewhere";
    });
    editing->reviewReplacement(kCue3);
    EXPECT_FALSE(editing->transcriptReview());
    EXPECT_EQ(model_->errorMessage(),
              "The entry, lecture class, or accepted transcript changed. Reopen the correction "
              "and review the current cue.");
}

}  // namespace transcript_replacement_test
}  // namespace velto
