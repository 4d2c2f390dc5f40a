// The history the repository writes itself inside an update: revisions of history entries,
// association revisions of recordings that changed class, and the refusal to alter either.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/RepositoryHistory.h"
#include "core/StateValidation.h"
#include "platform/JsonWriter.h"
#include "tests/support/JsonTesting.h"
#include "tests/support/ValidationFixtures.h"

namespace velto {
namespace history_preparation_test {

using namespace fixtures;

// Holds the document as stored and the document as an update would leave it. A test edits the
// second, runs the preparation steps, then looks at what they added to it or how they refused.
class HistoryPreparation : public ::testing::Test {
  protected:
    // Some tests call this again to drop their edits and start over. The counts are reset after
    // the library is built, so that later counts cover the preparation's own writes.
    void SetUp() override {
        previous = citedLibrary(payloads);
        next = previous;
        payloads.resetCounts();
    }

    // The repository's steps up to and including the immutability check.
    void prepare() {
        // The check comes last so that it sees the document with the revisions added by the two
        // steps before it. A refusal thrown by an earlier step ends the run before the check is
        // reached.
        prepareRecordingAssociations(next, previous);
        prepareActivities(next, previous, payloads.sink());
        preserveImmutableHistory(previous, next);
    }

    std::string refusalOf(const std::function<void()>& action) {
        return repositoryErrorOf(action).reason();
    }

    MemoryPayloads payloads;
    ContextState previous;
    ContextState next;
    CitedIDs ids;
};

// The caller changes nothing but the body. The new version, revision identifier and payload
// reference are all filled in by the preparation, and the appended revision must agree with the
// entry on each of them.
TEST_F(HistoryPreparation, CorrectingAnEntryRecordsANewVersionAndKeepsTheOldOne) {
    next.activities[0].body = "Read chapter 2 instead.";
    prepare();

    const ActivityEntry& entry = next.activities[0];
    EXPECT_EQ(entry.version, 2u);
    EXPECT_NE(entry.revisionID, ids.entryRevision);
    EXPECT_EQ(entry.content, payloadFor("Read chapter 2 instead.", kHistoryBodyMediaType));
    EXPECT_EQ(payloads.read(*entry.content), "Read chapter 2 instead.");

    ASSERT_EQ(next.activityRevisions.size(), 2u);
    // The stored revision is untouched, down to its encoded bytes.
    EXPECT_EQ(encodeJson(next.activityRevisions[0], kDocumentJson),
              encodeJson(previous.activityRevisions[0], kDocumentJson));
    const ActivityRevision& added = next.activityRevisions[1];
    EXPECT_EQ(added.id, entry.revisionID);
    EXPECT_EQ(added.activityID, ids.entry);
    EXPECT_EQ(added.version, 2u);
    EXPECT_EQ(added.body, "Read chapter 2 instead.");
    EXPECT_EQ(added.content, *entry.content);
    EXPECT_EQ(added.citations, entry.citations);
    EXPECT_NO_THROW(validate(next, true, payloads.source()));
}

// The saved version is the larger of the given one and the stored one plus one: with 3 stored, 7
// stays 7, while 2 and 3 both become 4.
TEST_F(HistoryPreparation, VersionOfAChangedEntryRisesAboveTheStoredOne) {
    struct Case {
        std::uint64_t stored, given, saved;
    };
    for (const Case& c : {Case{3, 7, 7}, Case{3, 2, 4}, Case{3, 3, 4}}) {
        SCOPED_TRACE(c.given);
        SetUp();
        previous.activities[0].version = c.stored;
        // Copied after the stored version is set, so that the entry differs from the stored one
        // just in the version given and the title.
        next.activities[0] = previous.activities[0];
        next.activities[0].version = c.given;
        next.activities[0].title = "Corrected";
        prepareActivities(next, previous, payloads.sink());
        EXPECT_EQ(next.activities[0].version, c.saved);
    }
}

// The identifier is replaced by a new one when the caller left the stored one in place, as in the
// correction test above; one the caller already changed is used for both the entry and its
// revision.
TEST_F(HistoryPreparation, CallerChosenRevisionIdIsKeptForAChangedEntry) {
    next.activities[0].title = "Corrected";
    next.activities[0].revisionID = uuid(777);
    prepareActivities(next, previous, payloads.sink());
    EXPECT_EQ(next.activities[0].revisionID, uuid(777));
    EXPECT_EQ(next.activityRevisions.back().id, uuid(777));
}

// The unchanged body is not even written again, which shows as zero writes because the fixture
// reset the counts.
TEST_F(HistoryPreparation, UnchangedEntryWithItsRevisionStoresNothing) {
    prepare();
    EXPECT_EQ(payloads.writes(), 0);
    EXPECT_EQ(next.activityRevisions, previous.activityRevisions);
}

// The stored order is first, second; after the erasure just the second is left, and the rebuilt
// first one goes behind it. It must come back with its old identifier and version, or the
// immutability check would take it for a removed revision.
TEST_F(HistoryPreparation, DeletedRevisionOfAnUnchangedEntryIsMadeAgainAtTheEnd) {
    auto extra = activity(ids.classA, uuid(23), uuid(24), "Second entry.");
    previous.activities.push_back(extra.entry);
    previous.activityRevisions.push_back(extra.revision);
    next = previous;
    next.activityRevisions.erase(next.activityRevisions.begin());

    prepare();  // the rebuilt revision equals the stored one, so nothing changed
    ASSERT_EQ(next.activityRevisions.size(), 2u);
    EXPECT_EQ(next.activityRevisions[1], previous.activityRevisions[0]);
    EXPECT_EQ(next.activities[0].version, 1u);
}

// Two new entries with different identifiers but equal text must refer to the same payload, so the
// store grows by one blob rather than two.
TEST_F(HistoryPreparation, EntriesWithTheSameBodyShareOnePayload) {
    const std::size_t blobsBefore = payloads.blobCount();
    ActivityEntry copy = next.activities[0];
    copy.id = uuid(26);
    copy.revisionID = uuid(27);
    copy.body = "Shared words.";
    next.activities.push_back(copy);
    copy.id = uuid(28);
    copy.revisionID = uuid(29);
    next.activities.push_back(copy);

    prepare();
    EXPECT_EQ(next.activities[1].content, next.activities[2].content);
    EXPECT_EQ(payloads.blobCount(), blobsBefore + 1);
}

// Covers two kinds of revision, a history entry's and a transcript's. A change of one byte in the
// recorded length is enough for the refusal.
TEST_F(HistoryPreparation, ChangingAStoredRevisionIsRefused) {
    next.activityRevisions[0].body = "Rewritten history.";
    EXPECT_EQ(refusalOf([&] { prepare(); }), "an immutable source revision was removed or changed");

    SetUp();
    next.transcriptRevisions[0].content.byteCount += 1;
    EXPECT_EQ(refusalOf([&] { prepare(); }), "an immutable source revision was removed or changed");
}

// Inserting at the front moves the stored material revisions back by one place, so a comparison by
// position would wrongly refuse this update.
TEST_F(HistoryPreparation, ReorderedAndAddedRevisionsAreAccepted) {
    auto extra = material(ids.classA, uuid(12), uuid(13), "Slides");
    next.materials.push_back(extra.material);
    next.materialRevisions.insert(next.materialRevisions.begin(), extra.revision);
    EXPECT_NO_THROW(prepare());
}

// A recording with two transcript citations of class A (one of them twice) and one of class B
// that is not retained when it leaves A.
class RecordingMove : public HistoryPreparation {
  protected:
    // The base class copies the stored document before the citations exist, so the copy has to be
    // made again at the end; otherwise the citations would look like part of the update.
    void SetUp() override {
        HistoryPreparation::SetUp();
        const TranscriptRevision& transcript = previous.transcriptRevisions[0];
        first = transcriptCitation(uuid(70), ids.classA, transcript);
        second = transcriptCitation(uuid(71), ids.classA, transcript);
        // Both class A citations point to the same transcript revision; the different locator
        // keeps them from being equal and merged into one.
        second.locator = SourceLocator::whole();
        ofOtherClass = transcriptCitation(uuid(72), ids.classB, transcript);
        previous.pinnedCitations = {first, second};
        previous.proposals[0].citations = {first};
        previous.proposals[0].contextManifest = {ofOtherClass};
        next = previous;
    }

    SourceCitation first = blankCitation();
    SourceCitation second = blankCitation();
    SourceCitation ofOtherClass = blankCitation();
};

// The move is noticed by comparing the recording's class with the stored one. Citations are
// gathered from the pinned list and the proposals: the first occurs in both but is retained once,
// and the class B citation is left out because it does not belong to the former class.
TEST_F(RecordingMove, MovingARecordingKeepsTheCitationsOfItsFormerClass) {
    next.recordings[0].classID = ids.classB;
    prepare();

    ASSERT_TRUE(next.recordings[0].associationHistory);
    ASSERT_EQ(next.recordings[0].associationHistory->size(), 1u);
    const RecordingAssociationRevision& move = next.recordings[0].associationHistory->front();
    EXPECT_EQ(move.fromClassID, ids.classA);
    EXPECT_EQ(move.toClassID, ids.classB);
    EXPECT_EQ(move.retainedCitations, (std::vector{first, second}));
    EXPECT_GT(move.changedAt.secondsSinceReferenceDate, kSampleInstant.secondsSinceReferenceDate);

    // The retained citations still resolve; the class-B citation does too, directly.
    EXPECT_EQ(next.recordingForCitation(first), &next.recordings[0]);
    // The document's own lookup and the resolver must give the same recording, although it now
    // belongs to another class than the citation.
    EXPECT_EQ(CitationResolver(next).recordingFor(first), &next.recordings[0]);
    EXPECT_NO_THROW(validate(next, false, noPayloadReads()));
}

TEST_F(RecordingMove, MovingBackRecordsTheReverseMoveWithTheOtherClassCitations) {
    next.recordings[0].classID = ids.classB;
    prepare();
    // Makes the first move the stored state. Without this, the recording would be back in its
    // stored class and no second move would be seen.
    previous = next;

    next.recordings[0].classID = ids.classA;
    prepare();
    const auto& history = *next.recordings[0].associationHistory;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].fromClassID, ids.classB);
    EXPECT_EQ(history[1].toClassID, ids.classA);
    EXPECT_EQ(history[1].retainedCitations, (std::vector{ofOtherClass}));
    EXPECT_NE(history[0].id, history[1].id);
}

// Leaving a class for none still retains that class's two citations; coming from none leaves
// nothing to retain.
TEST_F(RecordingMove, GainingOrLosingAClassRetainsNothingWithoutAFormerClass) {
    next.recordings[0].classID.reset();
    prepare();
    // A copy, not a reference: the next preparation appends to this history, which may move its
    // elements.
    const RecordingAssociationRevision lost = next.recordings[0].associationHistory->back();
    EXPECT_EQ(lost.toClassID, std::nullopt);
    EXPECT_EQ(lost.retainedCitations.size(), 2u);

    previous = next;
    next.recordings[0].classID = ids.classB;
    prepare();
    const RecordingAssociationRevision gained = next.recordings[0].associationHistory->back();
    EXPECT_EQ(gained.fromClassID, std::nullopt);
    EXPECT_TRUE(gained.retainedCitations.empty());
}

// A recording has to stay in the document, marked as retired once it is out of use. Its size
// belongs to the identity of its source and may not change.
TEST_F(RecordingMove, RemovingOrReidentifyingARecordingIsRefused) {
    next.recordings.clear();
    EXPECT_EQ(refusalOf([&] { prepare(); }), "recordings must be explicitly retired");

    SetUp();
    next.recordings[0].retired = true;  // the way a recording leaves use
    EXPECT_NO_THROW(prepare());

    SetUp();
    next.recordings[0].sizeBytes += 1;
    EXPECT_EQ(refusalOf([&] { prepare(); }), "recording source identity changed");
}

// The class is left alone in both edits, so the refusal comes from the altered history and not
// from a move. Emptying one stored record and dropping the whole history are refused alike.
TEST_F(RecordingMove, CallerWrittenAssociationHistoryIsRefused) {
    next.recordings[0].classID = ids.classB;
    prepare();
    previous = next;

    next.recordings[0].associationHistory->front().retainedCitations.clear();
    EXPECT_EQ(refusalOf([&] { prepare(); }),
              "recording association history cannot be erased or edited");

    next = previous;
    next.recordings[0].associationHistory.reset();
    EXPECT_EQ(refusalOf([&] { prepare(); }),
              "recording association history cannot be erased or edited");
}

// The updated history holds two moves and the stored one a single move; the added second move is
// accepted because the first still matches.
TEST_F(RecordingMove, ImmutabilityComparesOnlyTheBeginningOfTheHistory) {
    next.recordings[0].classID = ids.classB;
    prepare();
    previous = next;
    next.recordings[0].classID = ids.classA;
    prepare();
    EXPECT_NO_THROW(preserveImmutableHistory(previous, next));

    // Calls the check directly because the full preparation refuses an edited history earlier,
    // with a different reason.
    next.recordings[0].associationHistory->front().changedAt = Instant{0};
    EXPECT_EQ(refusalOf([&] { preserveImmutableHistory(previous, next); }),
              "immutable recording association history changed");
}

}  // namespace history_preparation_test
}  // namespace velto
