// Citation checks against the bytes they cite, and the pinned payloads an update keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/CitationChecks.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "platform/JsonReader.h"
#include "tests/support/ValidationFixtures.h"

namespace velto {
namespace citation_pins_test {

using namespace fixtures;

// Models an update: "previous" is the document before it and "next" the one to be checked. A test
// edits "next" and calls pinCitations, which checks what is new compared with "previous" and
// brings the pinned payload list up to date.
class CitationPins : public ::testing::Test {
  protected:
    // Pinning against an empty document makes each citation count as new, so the starting library
    // is fully checked and pinned. The copy is taken after that, so both documents begin with the
    // same pins. The read counters are cleared last, so that reads() covers only the work of the
    // test. Tests also call this directly to go back to the starting point.
    void SetUp() override {
        previous = citedLibrary(payloads);
        pinCitations(previous, ContextState(), payloads.source());
        next = previous;
        payloads.resetCounts();
    }

    // Refers into "next", so fetch it again after SetUp or after adding a material revision,
    // either of which can replace the vector's storage.
    const MaterialRevision& syllabus() const { return next.materialRevisions[0]; }

    SourceCitation syllabusCitation(const PayloadReference& cited, SourceLocator locator) {
        return citationOf(uuid(800), ids.classA, kMaterialSourceKind, ids.material,
                          ids.materialRevision, cited, std::move(locator));
    }

    // The refused citation stays in "next", and a later pinCitations call would meet it again.
    // Call SetUp before going on in the same test.
    std::string refusalOf(const SourceCitation& citation) {
        next.pinnedCitations.push_back(citation);
        return repositoryErrorOf([&] { pinCitations(next, previous, payloads.source()); }).reason();
    }

    MemoryPayloads payloads;
    ContextState previous;
    ContextState next;
    CitedIDs ids;
};

TEST_F(CitationPins, WholeMaterialCitationPinsItsOriginalAndItsText) {
    // The original alone is cited; the extraction is not even decoded for a whole locator.
    auto slides = material(ids.classA, uuid(12), uuid(13), "Slides");
    slides.revision.original = payloads.put("slides original", "application/pdf");
    // This text would fail to decode as an extraction, so the test passes only while a whole
    // locator leaves it unread. It is still pinned, because pinning covers the payloads of the
    // cited revision and not just the cited one.
    slides.revision.text = payloads.put("not an extraction document", kExtractionMediaType);
    next.materials.push_back(slides.material);
    next.materialRevisions.push_back(slides.revision);
    next.pinnedCitations.push_back(citationOf(uuid(801), ids.classA, kMaterialSourceKind, uuid(12),
                                              uuid(13), slides.revision.original,
                                              SourceLocator::whole()));

    pinCitations(next, previous, payloads.source());

    const auto& pinned = next.pinnedPayloads;
    EXPECT_NE(std::find(pinned.begin(), pinned.end(), slides.revision.original), pinned.end());
    EXPECT_NE(std::find(pinned.begin(), pinned.end(), *slides.revision.text), pinned.end());
    // The list is ordered by the hex text of the digest, not by when a payload was pinned.
    EXPECT_TRUE(std::is_sorted(pinned.begin(), pinned.end(), [](const auto& a, const auto& b) {
        return a.sha256.str() < b.sha256.str();
    }));
}

TEST_F(CitationPins, LocatorsInsideTheTextNeedTheExactExtraction) {
    // A page is a place in the extracted text. Citing the original together with a page is refused
    // even though the revision has an extraction and that page exists in it.
    EXPECT_EQ(refusalOf(syllabusCitation(syllabus().original, SourceLocator::page(1))),
              "material locator requires exact extracted text");
}

// Offsets count UTF-8 bytes, and a range runs from its start up to start + length. From byte 13, a
// length of 4 ends at 17, between the two bytes of "é" (16 and 17), and is refused. A length of 5
// ends at 18, just after it, and is accepted.
TEST_F(CitationPins, TextRangesMustNotCutACharacter) {
    // "Syllabus for caf" is 16 bytes, then the two bytes of "é".
    EXPECT_EQ(refusalOf(syllabusCitation(*syllabus().text, SourceLocator::text(13, 4))),
              "material text locator is outside its exact revision");
    // Drops the citation that was just refused, otherwise the next call would refuse it again.
    SetUp();
    EXPECT_NO_THROW(
        pinCitations(next, previous, payloads.source()));  // nothing new: nothing checked
    next.pinnedCitations.push_back(syllabusCitation(*syllabus().text, SourceLocator::text(13, 5)));
    EXPECT_NO_THROW(pinCitations(next, previous, payloads.source()));

    SetUp();
    // The entry body "Read chapter 1 at the café." has "é" at bytes 25 and 26.
    const ActivityRevision& body = next.activityRevisions[0];
    // Here the start is the broken end: byte 26 is the second half of "é". Entry text has its own
    // check, with a reason that differs from the one for materials.
    EXPECT_EQ(refusalOf(citationOf(uuid(802), ids.classA, kActivitySourceKind, ids.entry,
                                   ids.entryRevision, body.content, SourceLocator::text(26, 1))),
              "activity citation text range is invalid");
}

TEST_F(CitationPins, PagesAndSectionsMustHoldTextInTheExtraction) {
    struct Case {
        SourceLocator locator;
        const char* reason;  // empty when accepted
    };
    // Page 1 and the section "grading" can be cited, pages 2 and 3 cannot. Section names are
    // matched with case, so "Grading" does not find "grading".
    const std::vector<Case> cases = {
        {SourceLocator::page(1), ""},
        {SourceLocator::page(2), "material locator does not exist in its exact revision"},
        {SourceLocator::page(3), "material locator does not exist in its exact revision"},
        {SourceLocator::section("grading"), ""},
        {SourceLocator::section("Grading"),
         "material locator does not exist in its exact revision"},
    };
    for (const Case& c : cases) {
        // Must come before the citation is built, since syllabus() reads from "next" and an
        // earlier round may have left a refused citation there.
        SetUp();
        SourceCitation citation = syllabusCitation(*syllabus().text, c.locator);
        if (std::string(c.reason).empty()) {
            next.pinnedCitations.push_back(citation);
            EXPECT_NO_THROW(pinCitations(next, previous, payloads.source()));
        } else {
            EXPECT_EQ(refusalOf(citation), c.reason);
        }
    }
}

TEST_F(CitationPins, ExtractionDocumentsOfAnotherShapeAreRefused) {
    // Prepares a second material whose extraction is the given text and cites page 1 of it, which
    // forces the extraction to be decoded. The original's bytes are stored too, because a newly
    // cited revision needs all its payloads to read back and would otherwise fail with
    // MissingPayload first.
    auto withExtraction = [&](const std::string& extraction) {
        SetUp();
        auto notes = material(ids.classA, uuid(14), uuid(15), "Notes");
        notes.revision.text = payloads.put(extraction, kExtractionMediaType);
        payloads.put("%PDF-1.7 Notes", "application/pdf");
        next.materials.push_back(notes.material);
        next.materialRevisions.push_back(notes.revision);
        next.pinnedCitations.push_back(citationOf(uuid(803), ids.classA, kMaterialSourceKind,
                                                  uuid(14), uuid(15), *notes.revision.text,
                                                  SourceLocator::page(1)));
    };
    // The document is complete apart from its schema number 2, so the refusal is about the schema
    // and is a repository error.
    withExtraction(extractionDocument("x", {pagePassage(1, "x")}, 2));
    EXPECT_EQ(repositoryErrorOf([&] { pinCitations(next, previous, payloads.source()); }).reason(),
              "extraction schema is unsupported");

    // Schema 1 is supported, but the passages are missing. This surfaces as a decode error, so a
    // caller of pinCitations must expect both error types.
    withExtraction(R"({"plainText":"x","schemaVersion":1})");
    EXPECT_THROW(pinCitations(next, previous, payloads.source()), JsonDecodeError);
}

TEST_F(CitationPins, FailedPinningLeavesThePinnedListAsItWas) {
    // payloadFor only makes a reference and stores no bytes. No citation is new here, so the test
    // also shows that a newly pinned payload is read by itself.
    next.pinnedPayloads.push_back(payloadFor("never stored", "text/plain"));
    const std::vector<PayloadReference> before = next.pinnedPayloads;
    EXPECT_THROW(pinCitations(next, previous, payloads.source()), MissingPayload);
    // A caller may keep using the document after a failure, so the list must not be left half
    // updated.
    EXPECT_EQ(next.pinnedPayloads, before);
}

// Both new citations point into the syllabus text, whose revision is already pinned, so they add
// no entry.
TEST_F(CitationPins, OneEntryPerDigestAndNothingIsEverUnpinned) {
    // Two citations of one passage need one payload; the pinned list stays the same size.
    const std::size_t pinnedBefore = next.pinnedPayloads.size();
    next.pinnedCitations.push_back(syllabusCitation(*syllabus().text, SourceLocator::page(1)));
    next.pinnedCitations.push_back(
        syllabusCitation(*syllabus().text, SourceLocator::section("grading")));
    pinCitations(next, previous, payloads.source());
    EXPECT_EQ(next.pinnedPayloads.size(), pinnedBefore);

    // Removing every citation keeps the pins.
    previous = next;
    // Citations live in the pinned citations, in the entries and in the entries' revisions, so all
    // three places are emptied. The payload pins must outlast them.
    next.pinnedCitations.clear();
    next.activities[0].citations.clear();
    next.activityRevisions[0].citations.clear();
    pinCitations(next, previous, payloads.source());
    EXPECT_EQ(next.pinnedPayloads.size(), pinnedBefore);
}

TEST_F(CitationPins, AnUpdateWithoutNewCitationsReadsNoPayloadYetTidiesThePins) {
    std::vector<PayloadReference> pins = next.pinnedPayloads;
    // Stops the test here if there are fewer than two pins, since the next line indexes both.
    ASSERT_GE(pins.size(), 2u);
    // The list is out of order and holds pins[1] twice. Giving "previous" the same list means no
    // pin counts as new, so tidying must work from the references alone: sort, keep one entry per
    // digest, and read no payload.
    next.pinnedPayloads = {pins[1], pins[0], pins[1]};
    previous.pinnedPayloads = next.pinnedPayloads;

    pinCitations(next, previous, payloads.source());
    EXPECT_EQ(payloads.reads(), 0);
    EXPECT_EQ(next.pinnedPayloads, pins);
}

TEST_F(CitationPins, NewCitationPayloadsMustReadBack) {
    // Only the original is removed, while the new citation further down cites the text. It still
    // fails, because all payloads of a newly cited revision are read and not just the one it
    // names.
    payloads.remove(syllabus().original);
    // Already cited before: not read again.
    EXPECT_NO_THROW(pinCitations(next, previous, payloads.source()));
    // A new citation of the same revision needs every one of its payloads.
    next.pinnedCitations.push_back(syllabusCitation(*syllabus().text, SourceLocator::page(1)));
    EXPECT_THROW(pinCitations(next, previous, payloads.source()), MissingPayload);
}

TEST_F(CitationPins, RetainedTranscriptCitationKeepsResolvingAfterAMove) {
    const TranscriptRevision& transcript = next.transcriptRevisions[0];
    const SourceCitation madeInA = transcriptCitation(uuid(804), ids.classA, transcript);
    // Works on a copy and moves the first recording from class A to class B. The last pinned
    // citation, if there is one, goes into the history entry as retained.
    auto moved = [&](ContextState state) {
        std::vector<SourceCitation> retained;
        if (!state.pinnedCitations.empty()) retained = {state.pinnedCitations.back()};
        state.recordings[0].classID = ids.classB;
        state.recordings[0].associationHistory =
            std::vector{RecordingAssociationRevision{.id = uuid(805),
                                                     .fromClassID = ids.classA,
                                                     .toClassID = ids.classB,
                                                     .changedAt = kSampleInstant,
                                                     .retainedCitations = retained}};
        return state;
    };

    // Has to be pushed before moved() runs, since moved() retains the last element.
    next.pinnedCitations.push_back(madeInA);
    ContextState movedWithCitation = moved(next);
    EXPECT_NO_THROW(references(madeInA, movedWithCitation));

    // This move happened without the citation, so its history does not hold it. The later citation
    // has the same content but its own id, and class A no longer owns the recording, so it cannot
    // resolve.
    ContextState movedFirst = moved(previous);
    SourceCitation madeLater = madeInA;
    madeLater.id = uuid(806);
    EXPECT_EQ(repositoryErrorOf([&] { references(madeLater, movedFirst); }).reason(),
              "transcript citation revision is missing");
}

TEST_F(CitationPins, CueRangesStayInsideTheTranscript) {
    const TranscriptRevision& transcript = next.transcriptRevisions[0];  // two cues
    SourceCitation citation = transcriptCitation(uuid(807), ids.classA, transcript);
    // Both ends are inclusive and count from zero, so two cues allow 0 to 1. The refused ranges
    // run past the last cue (0 to 2), backwards (1 to 0), or start below zero.
    for (auto [start, end, accepted] :
         {std::tuple{0, 0, true}, std::tuple{1, 1, true}, std::tuple{0, 2, false},
          std::tuple{1, 0, false}, std::tuple{-1, 0, false}}) {
        citation.locator = SourceLocator::cues(start, end);
        if (accepted) {
            EXPECT_NO_THROW(references(citation, next)) << start << "..." << end;
        } else {
            EXPECT_EQ(repositoryErrorOf([&] { references(citation, next); }).reason(),
                      "citation cue range is invalid");
        }
    }
    // The range 0 to 0 is valid for a transcript, so this refusal comes from the kind of source:
    // cues cannot locate anything in a material.
    SourceCitation onMaterial = syllabusCitation(*syllabus().text, SourceLocator::cues(0, 0));
    EXPECT_EQ(repositoryErrorOf([&] { references(onMaterial, next); }).reason(),
              "citation cue range is invalid");
}

TEST(DocumentReferences, AllPayloadsMergesByDigestAndSortsThem) {
    ContextState state;
    const PayloadReference body = payloadFor("body", "text/plain");
    PayloadReference sameBytesOtherType = body;
    sameBytesOtherType.mediaType = "text/markdown";
    const PayloadReference other = payloadFor("other", "text/plain");
    // The same digest appears twice with different media types, and the markdown one is last, so
    // it is the one expected to remain.
    state.pinnedPayloads = {other, body, sameBytesOtherType};

    const std::vector<PayloadReference> all = allPayloads(state);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_LT(all[0].sha256.str(), all[1].sha256.str());
    // Which of the two sorts first depends on their digests, so the merged entry is looked up by
    // digest.
    const PayloadReference& merged = all[0].sha256 == body.sha256 ? all[0] : all[1];
    EXPECT_EQ(merged.mediaType, "text/markdown");  // the later occurrence wins

    // One digest stands for one sequence of bytes, so two lengths for it contradict each other.
    // That is an error, unlike a differing media type, which is merged.
    PayloadReference conflicting = body;
    conflicting.byteCount += 1;
    state.pinnedPayloads.push_back(conflicting);
    EXPECT_EQ(repositoryErrorOf([&] { allPayloads(state); }).kind(),
              ContextRepositoryError::Kind::invalidPayload);
}

TEST(DocumentReferences, AllCitationsFollowsTheDocumentOrder) {
    ContextState state;
    // Small numbers end up in the last byte of the id, which lets the order be read back from
    // bytes()[15]. This works for numbers up to 255.
    auto cite = [](std::uint64_t n) { return blankCitation(uuid(n)); };
    CourseworkItem item;
    item.sourceCitation = cite(1);
    item.relatedCitations = std::vector{cite(2)};
    state.coursework = {item};
    state.pinnedCitations = {cite(3)};
    ActivityEntry entry;
    entry.citations = {cite(4)};
    entry.inputContextManifest = std::vector{cite(5)};
    state.activities = {entry};
    ActivityRevision revision;
    revision.citations = {cite(6)};
    state.activityRevisions = {revision};
    AgentProposal proposal;
    proposal.citations = {cite(7)};
    // The repeated citation must appear twice in the result: the walk lists occurrences and does
    // not remove duplicates.
    proposal.contextManifest = {cite(8), cite(8)};
    state.proposals = {proposal};
    LectureRecording recording;
    // Citations retained by a recording's move come last in the walk, after those of the
    // proposals.
    recording.associationHistory =
        std::vector{RecordingAssociationRevision{.id = uuid(0),
                                                 .fromClassID = {},
                                                 .toClassID = {},
                                                 .changedAt = {},
                                                 .retainedCitations = {cite(9)}}};
    state.recordings = {recording};

    std::vector<std::uint64_t> order;
    for (const SourceCitation& c : allCitations(state)) order.push_back(c.id.bytes()[15]);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 9}));
}

}  // namespace citation_pins_test
}  // namespace velto
