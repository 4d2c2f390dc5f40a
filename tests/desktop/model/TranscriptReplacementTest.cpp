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
#include "services/feed/FeedImporter.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace transcript_replacement_test {

using testing::FeedFixture;
using Row = TranscriptReplacementRow;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);
const Uuid kEntryID = fixtures::uuid(20);
const std::string kLecture = "CS101_2025-09-30_0905.m4a";

// The cited entry's citations, by position.
constexpr std::int64_t kCue3 = 0;      // cue 3 of the first accepted transcript
constexpr std::int64_t kMaterial = 1;  // a material passage
constexpr std::int64_t kActivity = 2;  // an earlier entry
constexpr std::int64_t kCue1 = 3;      // cue 1 of the first accepted transcript

// A feed generation whose lecture's accepted transcript came from `job`, with six cues.
FeedFixture generation(int number, const std::string& word) {
    FeedFixture feed("generation-" + std::to_string(number),
                     Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 60.0 * number});
    FeedRecording& recording = feed.addTranscribedRecording(kLecture, testing::feedCues(6, word));
    recording.acceptedJobID = Text("job-" + std::to_string(number));
    feed.attachPayload(recording,
                       encodeJson(FeedFixture::payloadFor(recording, testing::feedCues(6, word))));
    return feed;
}

class TranscriptReplacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ContextRepository& repository = library_.repository();
        testing::addClass(repository, kClassID);
        testing::addClass(repository, kOtherClassID);
        importGeneration(1, "entropy");
        repository.update([](ContextState& state) { state.recordings.at(0).classID = kClassID; });
        const MaterialRevision notes = testing::addTextMaterial(
            repository, kClassID, fixtures::uuid(30), fixtures::uuid(31), "Notes", "Heat");
        ActivityEntry earlier =
            fixtures::activity(kClassID, fixtures::uuid(40), fixtures::uuid(41), "Earlier note")
                .entry;
        earlier = testing::storeEntry(repository, earlier);

        ActivityEntry entry = fixtures::activity(kClassID, kEntryID, fixtures::uuid(21)).entry;
        entry.citations = {
            cueCitation(3),
            testing::wholeCitation(kClassID, notes, "Notes"),
            makeCitation(kClassID, kActivitySourceKind, earlier.id, earlier.revisionID,
                         earlier.content->sha256, SourceLocator::whole(), "Earlier note"),
            cueCitation(1),
        };
        opened_ = testing::storeEntry(repository, entry);
        firstTranscript_ = currentTranscript();

        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        model_->init();
        ASSERT_TRUE(model_->isReady());
    }

    void importGeneration(int number, const std::string& word) {
        const std::filesystem::path folder = library_.folder() / ("Feed" + std::to_string(number));
        generation(number, word).write(folder);
        FeedImporter(library_.repository(), [number] {
            return Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 60.0 * number + 30};
        }).importGeneration(folder);
    }

    // The lecture's current transcript as stored.
    TranscriptRevision currentTranscript() {
        ContextRepository& repository = library_.repository();
        repository.refresh();
        const LectureRecording& recording = repository.state().recordings.at(0);
        for (const TranscriptRevision& revision : repository.state().transcriptRevisions)
            if (revision.id == recording.currentTranscriptRevisionID) return revision;
        throw std::logic_error("no current transcript");
    }

    SourceCitation cueCitation(std::int64_t cue) {
        const TranscriptRevision transcript = currentTranscript();
        return makeCitation(kClassID, kTranscriptSourceKind, transcript.recordingID, transcript.id,
                            transcript.content.sha256, SourceLocator::cues(cue, cue),
                            "Lecture cue " + std::to_string(cue));
    }

    // A newer transcript made current by a later import, caught up by the model.
    void newerTranscript(int number = 2) {
        importGeneration(number, "enthalpy " + std::to_string(number));
        model_->refresh();
        ASSERT_NE(currentTranscript().id, firstTranscript_.id);
    }

    std::unique_ptr<ActivityEditing> correction() {
        auto editing = std::make_unique<ActivityEditing>(*model_, opened_, Instant::now());
        editing->load();
        return editing;
    }

    // Reviews `position` and chooses cue `cue` of the current transcript.
    void choose(ActivityEditing& editing, std::int64_t position, std::int64_t cue) {
        editing.reviewReplacement(position);
        ASSERT_EQ(model_->errorMessage(), std::nullopt);
        ASSERT_TRUE(editing.transcriptReview());
        EXPECT_EQ(editing.transcriptReview()->citationIndex, position);
        editing.chooseReplacement(editing.transcriptReview()->choose(cue));
        EXPECT_FALSE(editing.transcriptReview()) << "the correction sheet closes";
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    ActivityEntry opened_;
    TranscriptRevision firstTranscript_;
};

TEST_F(TranscriptReplacementTest, ANewerTranscriptIsOfferedChosenUndoneAndSaved) {
    EXPECT_TRUE(correction()->transcriptRows().empty()) << "the cited transcript is current";
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    EXPECT_EQ(editing->transcriptRows(),
              (std::vector<Row>{{Row::Kind::offer, kCue3, "Lecture cue 3", {}},
                                {Row::Kind::offer, kCue1, "Lecture cue 1", {}}}))
        << "no row for the material and activity citations";

    choose(*editing, kCue3, 4);
    const Text chosenLabel = editing->replacements().at(kCue3).citation.label;
    EXPECT_EQ(chosenLabel, kLecture + " [00:20–00:24]");
    EXPECT_EQ(editing->transcriptRows().at(0),
              (Row{Row::Kind::pending, kCue3, "Lecture cue 3", chosenLabel}));
    editing->undoReplacement(kCue3);
    EXPECT_EQ(editing->transcriptRows().at(0).kind, Row::Kind::offer);
    choose(*editing, kCue3, 4);

    // Citations attached in the sheet never get a row.
    editing->draft.citations.push_back(opened_.citations.at(kCue1));
    EXPECT_EQ(editing->transcriptRows().size(), 2u);
    editing->draft.citations.pop_back();

    ASSERT_TRUE(editing->save()) << model_->errorMessage().value_or("");
    const ActivityEntry saved = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(saved.version, 2u);
    ASSERT_EQ(saved.citations.size(), 4u);
    EXPECT_EQ(saved.citations[kCue3], editing->draft.citations[kCue3]);
    EXPECT_EQ(saved.citations[kCue3].revisionID, currentTranscript().id);
    EXPECT_EQ(saved.citations[kCue3].locator, SourceLocator::cues(4, 4));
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
    newerTranscript(3);
    EXPECT_FALSE(editing->save());
    EXPECT_EQ(model_->errorMessage(),
              "The entry, lecture class, or accepted transcript changed. Reopen the correction "
              "and review the current cue.");
    EXPECT_EQ(testing::storedEntry(library_.repository(), kEntryID).version, 1u);
    EXPECT_EQ(editing->replacements().size(), 1u) << "still pending";

    // Undone, reviewed again and saved.
    model_->setErrorMessage(std::nullopt);
    editing->undoReplacement(kCue3);
    choose(*editing, kCue3, 0);
    ASSERT_TRUE(editing->save()) << model_->errorMessage().value_or("");
}

TEST_F(TranscriptReplacementTest, ASecondReplacementCitingTheSameCueRefusesBoth) {
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
    choose(*editing, kCue3, 2);
    choose(*editing, kCue1, 2);
    EXPECT_FALSE(editing->save());
    EXPECT_EQ(model_->errorMessage(),
              "This entry already cites the selected cue. Choose another cue or undo this "
              "replacement.");
    const ActivityEntry stored = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(stored.version, 1u);
    EXPECT_EQ(stored.citations, opened_.citations) << "neither was written";
    EXPECT_EQ(editing->replacements().size(), 2u);
    EXPECT_EQ(editing->draft.citations, opened_.citations);
}

TEST_F(TranscriptReplacementTest, NoOfferWithoutACurrentLectureOfTheClass) {
    newerTranscript();
    struct Case {
        const char* name;
        std::function<void(LectureRecording&)> change;
    };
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
        const std::shared_ptr<const ContextState> before = model_->stateSnapshot();
        model_->publishState(std::move(state));
        EXPECT_TRUE(correction()->transcriptRows().empty()) << c.name;
        model_->publishState(before);
    }
    ActivityEditing newEntry(*model_, std::nullopt, Instant::now());
    newEntry.load();
    newEntry.draft.citations = opened_.citations;
    EXPECT_TRUE(newEntry.transcriptRows().empty()) << "a new entry";
}

TEST_F(TranscriptReplacementTest, AReviewOfAChangedEntryOpensNoSheet) {
    newerTranscript();
    std::unique_ptr<ActivityEditing> editing = correction();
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
