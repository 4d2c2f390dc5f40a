/*
 * Tests replacing an entry's citation of an older transcript with a cue of the current one. The
 * fixture builds a recording with two accepted transcripts and an entry citing both, and offers
 * changes that can happen between review and save. Control runs in three steps: one citation is
 * reviewed, choose turns the review into a replacement, and apply checks that replacement again
 * inside the repository update that saves the entry. The replacement carries its review for that
 * check, and a refused save must leave the stored state as it was.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/retrieval/CitationLink.h"
#include "services/retrieval/TranscriptCitationReview.h"
#include "tests/support/RetrievalTesting.h"

namespace velto::testing {
namespace transcript_citation_review_test {

using fixtures::uuid;
using Correction = TranscriptCorrectionError::Kind;

// The entry's citations, by position.
constexpr std::int64_t kOldFirstCue = 0;   // cue 0 of the older transcript
constexpr std::int64_t kMaterial = 1;      // a passage of a material
constexpr std::int64_t kOldSecondCue = 2;  // cue 1 of the older transcript
constexpr std::int64_t kCurrentCue = 3;    // cue 2 of the current transcript

// A class with a lecture whose accepted transcript was replaced by a newer one, and a note
// that cites both transcripts and a material.
class CorrectionLibrary {
  public:
    const Uuid classID = uuid(1);
    const Uuid otherClassID = uuid(2);
    const Uuid recordingID = uuid(10);
    const Uuid entryID = uuid(20);

    // The steps depend on each other: accept copies older and looks up the stored recording, so
    // both must exist before it runs, and the entry comes last because its citations use the
    // content hashes of both transcripts.
    CorrectionLibrary() {
        library.addClass(classID);
        library.addClass(otherClassID, "CS 102", "Data Structures");
        MaterialRevision notes =
            library.addTextMaterial(classID, uuid(30), uuid(31), "Notes", "Recursion notes");

        auto records = fixtures::recording(classID, recordingID, uuid(11));
        records.recording.filename = "lecture.m4a";
        records.transcript.cues = {cue(0, 4, "Welcome back."), cue(4, 9, "Today: recursion.")};
        records.transcript.duration = 0;
        // The payload is built from the cues, so it is stored after they are set; the copy in
        // older then carries the matching content reference.
        records.transcript.content =
            store(transcriptPayload(records.recording, records.transcript));
        older = records.transcript;
        repository().update([&](ContextState& state) {
            state.recordings.push_back(records.recording);
            state.transcriptRevisions.push_back(records.transcript);
        });
        current = accept(uuid(12), "job-2",
                         {cue(0, 59.9, "Welcome back."), cue(65.5, 130.2, "Today: recursion."),
                          cue(3600, 3661, "Questions.")});

        ActivityEntry entry = fixtures::activity(classID, entryID, uuid(21)).entry;
        entry.content = std::nullopt;
        // The order must match the position constants at the top, by which the tests address these
        // citations.
        entry.citations = {
            cueCitation(older, 0, "lecture.m4a [00:00–00:04]"),
            fixtures::materialCitation(uuid(40), classID, notes),
            cueCitation(older, 1, "lecture.m4a [00:04–00:09]"),
            cueCitation(current, 2, "lecture.m4a [60:00–61:01]"),
        };
        repository().update([&](ContextState& state) { state.activities.push_back(entry); });
    }

    ContextRepository& repository() { return library.repository(); }
    const ContextState& state() const { return library.state(); }

    PayloadReference store(const std::string& payload) {
        return repository().storePayload(payload, std::string(kTranscriptMediaType));
    }

    // A newer accepted transcript of the recording, made current.
    TranscriptRevision accept(Uuid transcriptID, std::string job, std::vector<TranscriptCue> cues) {
        // Starts from older, so fields not set here stay as they were there. The new ID, job and
        // cues go in before the payload is built, since the payload is made from the revision.
        TranscriptRevision revision = older;
        revision.id = transcriptID;
        revision.acceptedJobID = Text(job);
        revision.cues = std::move(cues);
        revision.content = store(transcriptPayload(recording(), revision));
        // Adds the revision and points the recording at it in one update, so no stored state names
        // a current transcript that is not there. The older revision stays, and the entry can go
        // on citing it.
        repository().update([&](ContextState& state) {
            state.transcriptRevisions.push_back(revision);
            LectureRecording& stored = recordingIn(state);
            stored.acceptedJobID = Text(job);
            stored.currentTranscriptRevisionID = transcriptID;
        });
        return revision;
    }

    SourceCitation cueCitation(const TranscriptRevision& transcript, std::int64_t index,
                               std::string label) const {
        // The same index as start and end makes a locator of exactly one cue. The content hash
        // ties the citation to that transcript's stored payload.
        return makeCitation(classID, kTranscriptSourceKind, recordingID, transcript.id,
                            transcript.content.sha256, SourceLocator::cues(index, index), label);
    }

    // Returns a reference into the repository's state, so tests that save afterwards take a copy
    // first. A missing entry throws, so a broken fixture shows up at once.
    const ActivityEntry& entry() const {
        for (const ActivityEntry& entry : state().activities)
            if (entry.id == entryID) return entry;
        throw std::logic_error("no entry");
    }

    const LectureRecording& recording() const {
        for (const LectureRecording& recording : state().recordings)
            if (recording.id == recordingID) return recording;
        throw std::logic_error("no recording");
    }

    // Works on the state passed in, because a change has to be made to the one an update hands
    // out.
    LectureRecording& recordingIn(ContextState& state) const {
        for (LectureRecording& recording : state.recordings)
            if (recording.id == recordingID) return recording;
        throw std::logic_error("no recording");
    }

    // Reads the stored entry at the time of the call, so the review is of its latest revision; a
    // test of an outdated copy has to call reviewTranscriptCitation itself.
    TranscriptCitationReview review(std::int64_t index) {
        return reviewTranscriptCitation(retrieval, entry(), index);
    }

    // What the history editor does on save: the kept replacements, in ascending citation
    // index, applied to its copy of the entry inside the one update that stores it.
    void save(const ActivityEntry& edited,
              const std::vector<TranscriptCitationReplacement>& replacements) {
        repository().update([&](ContextState& state) {
            // The replacements build on each other in one copy, so a later apply sees the
            // citations an earlier one put in. If an apply throws, the exception leaves before the
            // assignment below and the entry is not written.
            ActivityEntry corrected = edited;
            for (const TranscriptCitationReplacement& replacement : replacements)
                replacement.apply(corrected, state);
            for (ActivityEntry& stored : state.activities)
                if (stored.id == corrected.id) stored = corrected;
        });
    }

    // A change of the entry made elsewhere: a new revision of it.
    void editEntryElsewhere() {
        repository().update([&](ContextState& state) {
            for (ActivityEntry& stored : state.activities)
                if (stored.id == entryID) stored.title = "Reading (edited)";
        });
    }

    void moveRecording(std::optional<Uuid> to) {
        repository().update([&](ContextState& state) { recordingIn(state).classID = to; });
    }

    void retireRecording() {
        repository().update([&](ContextState& state) { recordingIn(state).retired = true; });
    }

    RetrievalLibrary library;
    // Members are initialised in the order they are declared, so library must stay above
    // retrieval, which is built from its repository.
    RetrievalService retrieval{library.repository()};
    TranscriptRevision older;
    TranscriptRevision current;
};

template <class Operation>
void expectCorrectionError(Operation&& operation, Correction kind) {
    // Catches only the correction error; an exception of another type passes through and fails the
    // test. The failure after operation() covers the case that nothing was thrown.
    try {
        operation();
        ADD_FAILURE() << "no error was thrown";
    } catch (const TranscriptCorrectionError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

TEST(TranscriptCorrectionErrorTest, SentencesAreTheOnesShown) {
    EXPECT_STREQ(TranscriptCorrectionError::changed().what(),
                 "The entry, lecture class, or accepted transcript changed. Reopen the "
                 "correction and review the current cue.");
    EXPECT_STREQ(TranscriptCorrectionError::duplicate().what(),
                 "This entry already cites the selected cue. Choose another cue or undo this "
                 "replacement.");
    EXPECT_EQ(TranscriptCorrectionError::changed(), TranscriptCorrectionError::changed());
    EXPECT_FALSE(TranscriptCorrectionError::changed() == TranscriptCorrectionError::duplicate());
}

TEST(TranscriptCitationReviewTest, ReviewShowsTheCitedPassageBesideTheCurrentTranscript) {
    CorrectionLibrary library;
    TranscriptCitationReview review = library.review(kOldSecondCue);

    EXPECT_EQ(review.citationIndex, kOldSecondCue);
    EXPECT_EQ(review.id(), kOldSecondCue);
    EXPECT_EQ(review.original.citation, library.entry().citations[kOldSecondCue]);
    EXPECT_NE(review.original.text.str().find("Today: recursion."), std::string::npos);
    EXPECT_EQ(review.recordingName, Text("lecture.m4a"));
    EXPECT_EQ(review.current, library.current);
    EXPECT_EQ(review.entryID, library.entryID);
    EXPECT_EQ(review.entryRevisionID, library.entry().revisionID);
    EXPECT_FALSE(review.associationRevisionID);

    // A class move and back is history the review remembers.
    library.moveRecording(library.otherClassID);
    // The move back is needed, since a recording in another class cannot be reviewed. The review
    // then holds the ID of the last entry in the history.
    library.moveRecording(library.classID);
    TranscriptCitationReview later = library.review(kOldSecondCue);
    ASSERT_TRUE(later.associationRevisionID);
    EXPECT_EQ(*later.associationRevisionID, library.recording().associationHistory->back().id);
}

TEST(TranscriptCitationReviewTest, ChoosingACueCitesItInTheCurrentTranscript) {
    CorrectionLibrary library;
    const TranscriptCitationReview review = library.review(kOldFirstCue);

    // Times are cut to whole seconds, not rounded, and minutes run on past an hour: 59.9 gives
    // 00:59, 130.2 gives 02:10 and 3,661 seconds give 61:01.
    const std::vector<std::pair<std::int64_t, std::string>> labels = {
        {0, "lecture.m4a [00:00–00:59]"},
        {1, "lecture.m4a [01:05–02:10]"},
        {2, "lecture.m4a [60:00–61:01]"},
    };
    for (const auto& [index, label] : labels) {
        SCOPED_TRACE(label);
        TranscriptCitationReplacement replacement = review.choose(index);
        EXPECT_EQ(replacement.review, review);
        EXPECT_EQ(replacement.citation, library.cueCitation(library.current, index, label));
        // The identity is worked out from class, source, revision, content hash and locator; the
        // label takes no part.
        EXPECT_EQ(
            replacement.citation.id,
            citationIdentity(library.classID, "transcript", library.recordingID, library.current.id,
                             library.current.content.sha256, SourceLocator::cues(index, index)));
        EXPECT_EQ(review.choose(index), replacement);
    }
    // The current transcript has cues 0 to 2. An index outside them raises the service error, not
    // the correction error.
    for (std::int64_t outside : {std::int64_t(-1), std::int64_t(3)}) {
        EXPECT_EQ(serviceErrorOf([&] { review.choose(outside); }),
                  ContextServiceError::Kind::invalidCitation);
    }
}

TEST(TranscriptCitationReviewTest, ReviewRefusesWhatItCannotReplace) {
    struct Case {
        std::string name;
        std::int64_t index;
        // Does nothing unless a case sets it, so cases about the index alone can leave it out.
        std::function<void(CorrectionLibrary&)> change = [](CorrectionLibrary&) {};
    };
    const std::vector<Case> cases = {
        {"index -1", -1},
        {"index past the end", 4},
        {"material citation", kMaterial},
        {"citation of the current transcript", kCurrentCue},
        {"recording retired", kOldFirstCue, [](CorrectionLibrary& l) { l.retireRecording(); }},
        {"recording in another class", kOldFirstCue,
         [](CorrectionLibrary& l) { l.moveRecording(l.otherClassID); }},
        {"recording without a class", kOldFirstCue,
         [](CorrectionLibrary& l) { l.moveRecording(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionLibrary library;
        c.change(library);
        // Each case ends in the same kind, changed, even a wrong index or a citation that has
        // nothing to replace.
        expectCorrectionError([&] { library.review(c.index); }, Correction::changed);
    }

    // The editor's copy is no longer the stored revision.
    CorrectionLibrary library;
    const ActivityEntry editorCopy = library.entry();
    library.editEntryElsewhere();
    expectCorrectionError(
        [&] { reviewTranscriptCitation(library.retrieval, editorCopy, kOldFirstCue); },
        Correction::changed);
}

TEST(TranscriptCitationReviewTest, ApplyingSavesTheReplacementAsANewRevisionOfTheEntry) {
    CorrectionLibrary library;
    const ActivityEntry before = library.entry();
    TranscriptCitationReplacement replacement = library.review(kOldFirstCue).choose(1);

    library.save(before, {replacement});

    const ActivityEntry& after = library.entry();
    std::vector<SourceCitation> expected = before.citations;
    expected[kOldFirstCue] = replacement.citation;
    EXPECT_EQ(after.citations, expected);
    EXPECT_EQ(after.version, before.version + 1);
    EXPECT_NE(after.revisionID, before.revisionID);
    // The earlier revision keeps citing the older transcript.
    bool earlierRevisionKept = false;
    // The loop checks nothing if the earlier revision is absent, which is why the flag is tested
    // after it.
    for (const ActivityRevision& revision : library.state().activityRevisions) {
        if (revision.id != before.revisionID) continue;
        earlierRevisionKept = true;
        EXPECT_EQ(revision.citations, before.citations);
    }
    EXPECT_TRUE(earlierRevisionKept);
}

TEST(TranscriptCitationReviewTest, ApplyRefusesWhatChangedSinceTheReview) {
    struct Case {
        std::string name;
        std::function<void(CorrectionLibrary&)> change;
    };
    const std::vector<Case> cases = {
        {"newer transcript accepted",
         [](CorrectionLibrary& l) {
             // The replacement names a cue of the transcript that was current at the review, and
             // that one is now superseded.
             l.accept(uuid(13), "job-3", {cue(0, 5, "Welcome back, again.")});
         }},
        {"recording moved away and back",
         [](CorrectionLibrary& l) {
             // The class ends up the same as at the review, so comparing class IDs would show no
             // difference. The association revision does: there was none at the review, and now
             // there is one.
             l.moveRecording(l.otherClassID);
             l.moveRecording(l.classID);
         }},
        {"recording retired", [](CorrectionLibrary& l) { l.retireRecording(); }},
        {"entry saved again", [](CorrectionLibrary& l) { l.editEntryElsewhere(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionLibrary library;
        // Both the copy and the replacement are taken before the change, as by an editor left open
        // while something else is saved.
        const ActivityEntry editorCopy = library.entry();
        TranscriptCitationReplacement replacement = library.review(kOldFirstCue).choose(1);
        c.change(library);

        // Taken after the change, so that the comparison below covers the save alone.
        const ContextState before = library.state();
        expectCorrectionError([&] { library.save(editorCopy, {replacement}); },
                              Correction::changed);
        EXPECT_EQ(library.state(), before);
    }
}

TEST(TranscriptCitationReviewTest, ACueTheEntryAlreadyCitesIsADuplicate) {
    CorrectionLibrary library;
    const ActivityEntry editorCopy = library.entry();
    // Cue 2 of the current transcript is what the entry's last citation names already.
    TranscriptCitationReplacement replacement = library.review(kOldFirstCue).choose(2);
    // An unchanged state revision shows that the refused save stored nothing.
    const std::uint64_t revision = library.state().revision;
    expectCorrectionError([&] { library.save(editorCopy, {replacement}); }, Correction::duplicate);
    EXPECT_EQ(library.state().revision, revision);
}

TEST(TranscriptCitationReviewTest, TwoReplacementsAreSavedTogetherOrNotAtAll) {
    {
        CorrectionLibrary library;
        const ActivityEntry editorCopy = library.entry();
        // Both reviews precede the save, so the second apply meets an entry whose first citation
        // has already been replaced and must still accept it.
        auto first = library.review(kOldFirstCue).choose(0);
        auto second = library.review(kOldSecondCue).choose(1);
        library.save(editorCopy, {first, second});
        EXPECT_EQ(library.entry().citations[kOldFirstCue], first.citation);
        EXPECT_EQ(library.entry().citations[kOldSecondCue], second.citation);
        EXPECT_EQ(library.entry().citations[kMaterial], editorCopy.citations[kMaterial]);
    }
    {
        // The same cue twice: the second fails, and the first is not written either.
        CorrectionLibrary library;
        const ActivityEntry editorCopy = library.entry();
        auto first = library.review(kOldFirstCue).choose(1);
        // The stored entry does not cite cue 1 of the current transcript; the duplicate arises
        // only with the first replacement in the working copy, so the check has to look at that
        // copy.
        auto second = library.review(kOldSecondCue).choose(1);
        const ContextState before = library.state();
        expectCorrectionError(
            [&] {
                library.save(editorCopy, {first, second});
            },
            Correction::duplicate);
        EXPECT_EQ(library.state(), before);
        EXPECT_EQ(library.entry(), editorCopy);
    }
}

}  // namespace transcript_citation_review_test
}  // namespace velto::testing
