// The lecture detail's view model: its transcript revisions and picker, the class label, the
// capture line and facts, cue citations, and the three cue actions and the association of an
// unassigned lecture against a real library with an imported transcript.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Iso8601.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/LectureTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace lecture_detail_test {

using testing::FakeAudioOutput;
using testing::FakeHost;
using testing::LectureFixture;

// Checks what a LectureDetail derives from a recording, the class being viewed and the model's
// state, and what its actions write. Tests of derived text and lists mostly use Mirror, which
// publishes a hand-built state into a model without a library. Tests of actions use
// LectureFixture, whose library, clipboard and activity log can be read back afterwards. The
// detail gets its recording and viewed class when it is constructed but looks up transcript
// revisions in the model's state, so publishing a new state changes what it shows. Identifiers
// come from small fixed numbers, which lets expected orders be written out by hand.
const Uuid kClass = fixtures::uuid(1);
const Uuid kRecording = fixtures::uuid(10);

// Gives every detail its own controls and keeps no handle to them, since nothing in these tests
// plays audio.
AudioOutputFactory fakeOutput() {
    return FakeAudioOutput::factory(std::make_shared<FakeAudioOutput::Controls>());
}

// The number n becomes both the revision's identifier and part of its text, so revisions with
// different n differ in content too. They all belong to kRecording; createdAt counts seconds since
// the reference date.
TranscriptRevision revisionAt(std::uint64_t n, double createdAt) {
    TranscriptRevision revision =
        fixtures::recording(kClass, kRecording, fixtures::uuid(n)).transcript;
    revision.createdAt = Instant{createdAt};
    revision.content =
        fixtures::payloadFor("transcript " + std::to_string(n), kTranscriptMediaType);
    return revision;
}

// Keeps the order, which is what the callers compare. The list must hold no null pointers.
std::vector<Uuid> idsOf(const std::vector<const TranscriptRevision*>& revisions) {
    std::vector<Uuid> ids;
    for (const TranscriptRevision* revision : revisions) ids.push_back(revision->id);
    return ids;
}

// A model without a library, showing a document the test writes.
struct Mirror {
    // Publishes in the body because the members, the model among them, are complete by then.
    explicit Mirror(ContextState state) { model.publishState(std::move(state)); }
    // Declared before the model, which is constructed with it, and therefore destroyed after it.
    FakeHost host;
    WorkspaceModel model{host, testing::testLaunch({})};
};

// The picker's first option has no identifier and stands for whatever the recording's current
// pointer names. A revision that is current is covered by that option and must not appear again
// among the historical ones.
TEST(LectureDetailTest, RevisionsAreNewestFirstAndThePickerNeverListsTheCurrentOneTwice) {
    const Uuid older = fixtures::uuid(21), current = fixtures::uuid(22), tieA = fixtures::uuid(23),
               tieB = fixtures::uuid(24), gone = fixtures::uuid(29);
    struct Case {
        std::string name;
        std::optional<Uuid> currentPointer;
        std::vector<TranscriptRevision> cached;
        std::vector<Uuid> expectedOrder;
        std::string firstOption;
        std::vector<std::optional<Uuid>> optionIDs;
        std::optional<Uuid> shown;
    };
    // With times 100 and 200 the order is 22, 21. If 22 is current, the picker holds the empty
    // option and 21; without a pointer it holds the empty option, 22 and 21, and nothing is shown.
    // The tie is stored as 24, 21, 23 with 24 and 23 both at 300, and comes out as 24, 23, 21, so
    // the sort must be stable. A pointer to a missing revision keeps the "Current" label yet shows
    // nothing, rather than falling back to the newest one.
    const std::vector<Case> cases{
        {"no revisions",
         std::nullopt,
         {},
         {},
         "No current accepted content",
         {std::nullopt},
         std::nullopt},
        {"no current pointer",
         std::nullopt,
         {revisionAt(21, 100), revisionAt(22, 200)},
         {current, older},
         "No current accepted content",
         {std::nullopt, current, older},
         std::nullopt},
        {"current and historical",
         current,
         {revisionAt(21, 100), revisionAt(22, 200)},
         {current, older},
         "Current accepted revision",
         {std::nullopt, older},
         current},
        {"equal times keep the library's order",
         std::nullopt,
         {revisionAt(24, 300), revisionAt(21, 100), revisionAt(23, 300)},
         {tieB, tieA, older},
         "No current accepted content",
         {std::nullopt, tieB, tieA, older},
         std::nullopt},
        {"a current pointer the library lacks",
         gone,
         {revisionAt(21, 100), revisionAt(22, 200)},
         {current, older},
         "Current accepted revision",
         {std::nullopt, current, older},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LectureRecording recording = fixtures::recording(kClass, kRecording, current).recording;
        // Replaces the pointer the fixture set, so that each case controls it, including the case
        // of having none.
        recording.currentTranscriptRevisionID = c.currentPointer;
        ContextState state;
        state.recordings = {recording};
        state.transcriptRevisions = c.cached;
        // Another recording's revision is never this one's.
        state.transcriptRevisions.push_back(
            fixtures::recording(kClass, fixtures::uuid(11), fixtures::uuid(30)).transcript);
        Mirror mirror(state);
        LectureDetail detail(mirror.model, recording, kClass, fakeOutput());

        EXPECT_EQ(idsOf(detail.revisions()), c.expectedOrder);
        std::vector<LectureDetail::RevisionOption> options =
            detail.revisionOptions("America/Los_Angeles", "en_US");
        ASSERT_FALSE(options.empty());
        EXPECT_EQ(options[0].label, c.firstOption);
        std::vector<std::optional<Uuid>> optionIDs;
        for (const auto& option : options) optionIDs.push_back(option.revisionID);
        EXPECT_EQ(optionIDs, c.optionIDs);
        // Nothing has been picked, so this follows the current pointer. The result is null when
        // there is no pointer or the state lacks that revision.
        const TranscriptRevision* shown = detail.revision();
        EXPECT_EQ(shown ? std::optional<Uuid>(shown->id) : std::nullopt, c.shown);
    }
}

TEST(LectureDetailTest, AHistoricalOptionNamesItsTimeAndDigestAndAPickSurvivesItsPurge) {
    const Uuid current = fixtures::uuid(22), older = fixtures::uuid(21);
    LectureRecording recording = fixtures::recording(kClass, kRecording, current).recording;
    ContextState state;
    state.recordings = {recording};
    // Revision 21 gets the sample instant so that its label has a known date. That is later than
    // 22's time, so 21 counts as historical because of the pointer and not because of its age.
    state.transcriptRevisions = {revisionAt(21, fixtures::kSampleInstant.secondsSinceReferenceDate),
                                 revisionAt(22, 200)};
    Mirror mirror(state);
    LectureDetail detail(mirror.model, recording, kClass, fakeOutput());

    std::vector<LectureDetail::RevisionOption> options =
        detail.revisionOptions("America/Los_Angeles", "en_US");
    ASSERT_EQ(options.size(), 2u);
    // The time is written in the zone and locale passed in, followed by the first ten characters
    // of the content's digest. The space before PM is a narrow no-break space, so an ordinary one
    // would not match.
    EXPECT_EQ(options[1].label, "Historical \u00B7 Mar 14, 2025, 11:59\u202FPM \u00B7 " +
                                    state.transcriptRevisions[0].content.sha256.substr(0, 10));

    detail.setRevisionID(older);
    ASSERT_NE(detail.revision(), nullptr);
    EXPECT_EQ(detail.revision()->id, older);

    // The caches were purged: the pick stays, nothing is shown for it.
    state.transcriptRevisions.erase(state.transcriptRevisions.begin());
    // The detail keeps the picked identifier and looks the revision up again on each request.
    // Pointers obtained from revision() before a publish should therefore not be used after it.
    mirror.model.publishState(state);
    EXPECT_EQ(detail.revisionID(), older);
    EXPECT_EQ(detail.revision(), nullptr);

    // Back to the current one.
    detail.setRevisionID(std::nullopt);
    ASSERT_NE(detail.revision(), nullptr);
    EXPECT_EQ(detail.revision()->id, current);
}

TEST(LectureDetailTest, TheClassLabelNamesClassTermAndSection) {
    const Uuid termID = fixtures::uuid(40);
    // The title set below differs from this code only in letter case, which makes the label name
    // the class once, in the title's spelling.
    ClassEnrollment math = fixtures::enrollment(fixtures::uuid(41), termID, "MATH 101");
    math.title = "math 101";
    math.section = "002";
    // Its term, 49, is left out of the state below, so the label has to do without a term name.
    ClassEnrollment termGone = fixtures::enrollment(fixtures::uuid(42), fixtures::uuid(49));
    ClassEnrollment noSection = fixtures::enrollment(fixtures::uuid(43), termID, "  PHYS 7 \n");
    noSection.section = "";
    ContextState state;
    state.terms = {fixtures::term(termID, "Fall 2025")};
    state.classes = {math, termGone, noSection};

    struct Case {
        std::optional<Uuid> classID;
        std::string expected;
    };
    // Parts that are missing are dropped along with their separator: the class whose term is gone
    // goes straight from title to section, and the one with an empty section ends at the term. The
    // code "  PHYS 7 \n" is trimmed before use. No class at all and a class the state lacks get
    // different texts, so a broken reference is not mistaken for an unassigned lecture.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "Unassigned"},
             {fixtures::uuid(48), "Unavailable academic class"},
             {math.id, "math 101 \u00B7 Fall 2025 \u00B7 Section 002"},
             {termGone.id, "CS 101 \u00B7 Introduction to Computer Science \u00B7 Section 001"},
             {noSection.id, "PHYS 7 \u00B7 Introduction to Computer Science \u00B7 Fall 2025"},
         }) {
        EXPECT_EQ(lectureAcademicClassLabel(c.classID, state), c.expected);
    }
}

TEST(LectureDetailTest, TheCaptureLineReadsTheLecturesOwnClocks) {
    // 09:05 in Los Angeles (16:05 UTC, 18:05 in Berlin).
    const Instant lecture = *parseInternetDateTime("2025-09-30T16:05:00Z");
    struct Case {
        std::string name;
        std::optional<Instant> capturedAt;
        std::optional<std::string> zone;
        std::optional<std::string> legacy;
        std::string fallbackZone;
        std::optional<std::string> expected;
    };
    // A known zone of the recording decides the clock, whatever the fallback is. If the zone is
    // missing or unknown, the fallback decides it, while the text still shows the recorded name or
    // says it is unknown: 16:05 UTC reads as 6:05 PM through Berlin but is labelled Mars/Base. The
    // legacy timestamp is repeated as stored, without being parsed. A zone without any time gives
    // no line.
    for (const Case& c : std::vector<Case>{
             {"its own zone, whatever the machine's", lecture, "America/Los_Angeles", std::nullopt,
              "Europe/Berlin", "Captured 9/30/2025, 9:05\u202FAM \u00B7 America/Los_Angeles"},
             {"no zone", lecture, std::nullopt, std::nullopt, "UTC",
              "Captured 9/30/2025, 4:05\u202FPM \u00B7 timezone unknown"},
             {"a zone nobody knows", lecture, "Mars/Base", std::nullopt, "Europe/Berlin",
              "Captured 9/30/2025, 6:05\u202FPM \u00B7 Mars/Base"},
             {"legacy only", std::nullopt, std::nullopt, "2024-03-05_0930", "UTC",
              "Legacy filename time: 2024-03-05_0930 \u00B7 exact timezone unknown"},
             {"neither", std::nullopt, "America/Los_Angeles", std::nullopt, "UTC", std::nullopt},
         }) {
        LectureRecording recording = fixtures::recording(kClass, kRecording, kRecording).recording;
        recording.capturedAt = c.capturedAt;
        // Keeps an absent zone absent instead of turning it into an empty text, which would be a
        // different input.
        recording.timeZoneID = c.zone ? std::optional<Text>(Text(*c.zone)) : std::nullopt;
        recording.legacyLocalTimestamp =
            c.legacy ? std::optional<Text>(Text(*c.legacy)) : std::nullopt;
        Mirror mirror(ContextState{});
        LectureDetail detail(mirror.model, recording, kClass, fakeOutput());
        EXPECT_EQ(detail.captureLine(c.fallbackZone, "en_US"), c.expected) << c.name;
    }
}

TEST(LectureDetailTest, FactsReadUnderscoresAsBlanks) {
    LectureRecording recording = fixtures::recording(kClass, kRecording, kRecording).recording;
    recording.status.transcriptAvailable = "not_cached";
    // Text that looks like markup must come through unchanged; this value is plain data and the
    // facts do not escape it.
    recording.status.externalIngestion = "<b>none</b>";
    Mirror mirror(ContextState{});
    LectureDetail detail(mirror.model, recording, kClass, fakeOutput());
    // Compared as a whole, so the order of the facts and their labels are fixed as well as the
    // values. The values not set above come from the fixture recording.
    const std::vector<LectureDetail::Fact> expected{
        {"Finalized locally", "yes"},
        {"Server received", "received"},
        {"Processing", "complete"},
        {"Quality", "good"},
        {"Transcript content", "not cached"},
        {"Drive publication", "unknown"},
        {"External agent ingestion", "<b>none</b>"},
    };
    EXPECT_EQ(detail.facts(), expected);
}

TEST(LectureDetailTest, ACueCitationNamesTheShownRevisionAndOneCue) {
    // Has no class of its own, so the class in the citation has to come from the one being viewed.
    LectureRecording recording =
        fixtures::recording(std::nullopt, kRecording, kRecording).recording;
    TranscriptRevision revision = revisionAt(21, 100);
    // 75 seconds read as 01:15. 3,725 seconds are 62 minutes and 5 seconds and read as 62:05,
    // because minutes do not roll over into hours. A start that is not a number has no clock
    // reading and gives "Unknown time".
    revision.cues = {{.start = 75, .end = 80, .text = "One", .speaker = std::nullopt},
                     {.start = 3'725, .end = 3'730, .text = "Two", .speaker = std::nullopt},
                     {.start = std::nan(""), .end = 1, .text = "Three", .speaker = std::nullopt}};
    Mirror mirror(ContextState{});
    const Uuid viewing = fixtures::uuid(5);

    struct Case {
        std::string filename;
        std::size_t cue;
        std::string label;
    };
    // A name cut inside a letter: 2,047 two-byte letters (4,094 bytes), then a three-byte one.
    std::string longName;
    // The three-byte letter would bring the label to 4,097 bytes, which is too long. The cut must
    // fall before that letter, at 4,094 bytes, since cutting inside it would leave invalid UTF-8.
    // The file extension and the cue's time are lost with it.
    for (int i = 0; i < 2'047; ++i) longName += "\u00E9";
    longName += "\u20AC.m4a";
    for (const Case& c : std::vector<Case>{
             {"lecture.m4a", 0, "lecture.m4a [01:15]"},
             {"lecture.m4a", 1, "lecture.m4a [62:05]"},
             {"lecture.m4a", 2, "lecture.m4a [Unknown time]"},
             {longName, 0, longName.substr(0, 4'094)},
         }) {
        recording.filename = Text(c.filename);
        LectureDetail detail(mirror.model, recording, viewing, fakeOutput());
        SourceCitation citation = detail.citation(revision, c.cue);
        // Compared as a whole, reported by size: the long label would flood the log.
        EXPECT_TRUE(citation.label.str() == c.label)
            << citation.label.size() << " bytes instead of " << c.label.size();
        EXPECT_EQ(citation.classID, viewing);  // the recording has no class
        EXPECT_EQ(citation.sourceKind, "transcript");
        EXPECT_EQ(citation.sourceID, kRecording);
        EXPECT_EQ(citation.revisionID, revision.id);
        EXPECT_EQ(citation.payloadSHA256, revision.content.sha256);
        const std::int64_t cue = std::int64_t(c.cue);
        // A locator holds a range of cues counted from zero, so a single cue has the same index at
        // both ends.
        EXPECT_EQ(citation.locator, SourceLocator::cues(cue, cue));
        // A second citation of the same cue gets a new identifier, so two citations are told apart
        // even when everything else in them agrees.
        EXPECT_NE(detail.citation(revision, c.cue).id, citation.id);
    }
}

TEST(LectureDetailTest, CopiedLinksDecodeToTheirCitationsAndResolve) {
    LectureFixture app;
    LectureDetail detail(app.model, app.recording(), app.classID, fakeOutput());

    detail.copyCitationLink(1);
    const std::string first = app.host.clipboard;
    detail.copyCitationLink(1);
    const std::string second = app.host.clipboard;
    // The links differ although they name the same cue, because a fresh citation is made for each
    // copy.
    EXPECT_NE(first, second);
    // Cleared before each link.
    std::vector<std::string> written;
    for (const auto& call : app.host.callsTo("setClipboardText"))
        written.push_back(call.arguments.at(0));
    EXPECT_EQ(written, (std::vector<std::string>{"", first, "", second}));
    // Copying succeeds without telling the user through the model's notice.
    EXPECT_EQ(app.model.notice(), std::nullopt);

    SourceCitation decoded = CitationLink::decode(first);
    EXPECT_EQ(decoded.classID, app.classID);
    EXPECT_EQ(decoded.sourceID, app.recording().id);
    EXPECT_EQ(decoded.revisionID, app.transcript().id);
    EXPECT_EQ(decoded.locator, SourceLocator::cues(1, 1));
    EXPECT_EQ(decoded.label, testing::LectureFixture::kLecture + " [00:05]");
    // Resolving the decoded link against the model's repository shows that it leads back to the
    // transcript text and does not merely carry matching fields.
    ResolvedPassage passage =
        RetrievalService(*app.model.repository()).resolve(decoded, std::nullopt, 65'536);
    // Looks for the cue inside the passage, so other text around it would not fail the test.
    EXPECT_NE(passage.text.find("Cue 1 about entropy."), std::string::npos);
    // Nothing was stored.
    EXPECT_TRUE(app.storedRecording() == app.recording());
    EXPECT_TRUE(app.library.repository().state().pinnedCitations.empty());

    // Opening hands a citation to the model for display; the range of 2 to 2 checked below shows
    // that the requested cue was passed on.
    detail.openCitation(2);
    ASSERT_TRUE(app.model.presentedCitation());
    EXPECT_EQ(app.model.presentedCitation()->locator, SourceLocator::cues(2, 2));
}

TEST(LectureDetailTest, BookmarkingTwicePinsTwoCitationsAndLogsTwoEntries) {
    LectureFixture app;
    LectureDetail detail(app.model, app.recording(), app.classID, fakeOutput());
    // The notice is checked after the first bookmark and the errors after the second, so repeating
    // a bookmark must not be treated as a mistake.
    detail.bookmark(2);
    EXPECT_EQ(app.model.notice(), "Bookmarked the exact cue and retained its revision.");
    detail.bookmark(2);
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);

    const ContextState& state = app.model.state();
    ASSERT_EQ(state.pinnedCitations.size(), 2u);
    EXPECT_NE(state.pinnedCitations[0].id, state.pinnedCitations[1].id);
    // Points into the model's state, so no action that changes the state may run while these are
    // in use.
    std::vector<const ActivityEntry*> bookmarks;
    // Selects by kind, because the log may also hold entries of other kinds.
    for (const ActivityEntry& entry : state.activities)
        if (entry.kind.str() == "bookmark") bookmarks.push_back(&entry);
    ASSERT_EQ(bookmarks.size(), 2u);
    // Pins and log entries are paired by index, so both lists have to keep the order in which the
    // bookmarks were made.
    for (std::size_t i = 0; i < 2; ++i) {
        // The body is the cue's own text, and the title is the citation's label with the cue's
        // start, ten seconds for cue 2.
        EXPECT_EQ(bookmarks[i]->body, "Cue 2 about entropy.");
        EXPECT_EQ(bookmarks[i]->title, testing::LectureFixture::kLecture + " [00:10]");
        EXPECT_EQ(bookmarks[i]->classID, app.classID);
        EXPECT_EQ(bookmarks[i]->version, 1u);
        // The entry carries the very citation that was pinned, identifier included, so the log
        // entry and the pin can be matched later.
        EXPECT_EQ(bookmarks[i]->citations, std::vector<SourceCitation>{state.pinnedCitations[i]});
    }
}

TEST(LectureDetailTest, CueActionsOfALectureWithoutAClassDoNothing) {
    LectureFixture app({.assigned = false});
    LectureDetail detail(app.model, app.recording(), app.classID, fakeOutput());
    // The flag describes what is enabled, and the calls below show that the actions also refuse by
    // themselves. A citation could still be built from the viewed class here, so the refusal
    // depends on the recording having none.
    EXPECT_FALSE(detail.citationActionsEnabled());
    // Taken before the actions and compared with the library's revision afterwards, which reveals
    // a write even if the recording itself looks unchanged.
    const std::uint64_t revision = app.model.state().revision;
    detail.bookmark(0);
    detail.copyCitationLink(0);
    detail.openCitation(0);
    EXPECT_EQ(app.storedRecording(), app.recording());
    EXPECT_EQ(app.library.repository().state().revision, revision);
    // Not even the clearing write that comes before a copied link may happen, or the user would
    // lose the clipboard's content for nothing.
    EXPECT_TRUE(app.host.callsTo("setClipboardText").empty());
    EXPECT_EQ(app.model.presentedCitation(), std::nullopt);
}

TEST(LectureDetailTest, AssociatingAnUnassignedLectureRecordsTheChange) {
    LectureFixture app({.assigned = false});
    LectureDetail detail(app.model, app.recording(), app.classID, fakeOutput());
    EXPECT_EQ(detail.associateAccessibilityLabel().toStdString(),
              "Associate " + testing::LectureFixture::kLecture + " with CS 101");

    // The target is the class given to the detail's constructor; the call takes no arguments.
    detail.associateWithViewedClass();
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    const LectureRecording stored = app.recording();
    EXPECT_EQ(stored.classID, app.classID);
    // The history is optional and may be absent, so this has to hold before the list is read.
    ASSERT_TRUE(stored.associationHistory);
    ASSERT_EQ(stored.associationHistory->size(), 1u);
    // The entry records both ends of the move; an empty origin means that the lecture was
    // unassigned before.
    EXPECT_EQ(stored.associationHistory->at(0).fromClassID, std::nullopt);
    EXPECT_EQ(stored.associationHistory->at(0).toClassID, app.classID);
}

TEST(LectureDetailTest, AssociatingALectureAnotherWriterAssignedChangesNothing) {
    LectureFixture app({.assigned = false});
    LectureDetail detail(app.model, app.recording(), app.classID, fakeOutput());
    // Assigns the lecture behind the detail's back. The detail was built earlier and still holds
    // the record without a class, so the conflict has to be found against the stored record.
    app.library.update(
        [&](ContextState& state) { state.recordings[0].classID = app.otherClassID; });
    // Taken after the other writer's change. Equality at the end therefore shows that the other
    // class was kept and that no history entry was added.
    const LectureRecording before = app.storedRecording();

    detail.associateWithViewedClass();
    EXPECT_EQ(app.model.errorMessage(),
              "This lecture's class association changed. Review its current association before "
              "assigning it.");
    EXPECT_EQ(app.storedRecording(), before);
}

TEST(LectureDetailTest, AViewedClassWithABlankCodeIsNamedByItsTitle) {
    ContextState state;
    // The code consists of blanks and a line break. It is not empty, so the label must trim it
    // before deciding to use the title.
    ClassEnrollment blank = fixtures::enrollment(kClass, std::nullopt, "  \n");
    blank.title = "Thermodynamics";
    state.classes = {blank};
    Mirror mirror(state);
    LectureRecording recording =
        fixtures::recording(std::nullopt, kRecording, kRecording).recording;
    recording.filename = "a.m4a";
    EXPECT_EQ(
        LectureDetail(mirror.model, recording, kClass, fakeOutput()).associateAccessibilityLabel(),
        QStringLiteral("Associate a.m4a with Thermodynamics"));
    // Identifier 77 belongs to no class in the state, so there is neither code nor title to name
    // and the label falls back to a general phrase.
    EXPECT_EQ(LectureDetail(mirror.model, recording, fixtures::uuid(77), fakeOutput())
                  .associateAccessibilityLabel(),
              QStringLiteral("Associate a.m4a with the selected class"));
}

}  // namespace lecture_detail_test
}  // namespace velto
