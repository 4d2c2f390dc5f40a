/*
 * Checks how a stored citation is turned back into the exact text it names, and when that is
 * refused. The first two tests cover the time formatting and UTF-8 cutting helpers. The rest run
 * on a fixture that fills a fresh library, builds citations from stored revisions and passes them
 * to the retrieval service, comparing either the resolved passage or the kind of service error.
 * Two tests call resolveAuthorized directly on an altered copy of the state, because they need
 * records that disagree with their payloads. Digests and ids must come from the stored revision,
 * so a test that wants a refusal changes one part of a valid citation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ContextRepositoryError.h"
#include "services/extraction/WebLinks.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/RetrievalTesting.h"

namespace velto {
namespace passage_resolution_test {

using fixtures::uuid;
using Kind = ContextServiceError::Kind;
using testing::cue;
using testing::serviceErrorOf;

// Fractions are dropped, not rounded, and minutes do not roll over into hours: 3725.9 seconds is
// 62 * 60 + 5, hence "62:05".
TEST(Timestamp, wholeMinutesAndSeconds) {
    EXPECT_EQ(timestamp(0), "00:00");
    EXPECT_EQ(timestamp(4.9), "00:04");
    EXPECT_EQ(timestamp(59), "00:59");
    EXPECT_EQ(timestamp(61.5), "01:01");
    EXPECT_EQ(timestamp(3'725.9), "62:05");
    // A negative value is refused before truncation, which would otherwise turn -0.5 into "00:00".
    // The last value below is 2^63, the first whole number too large for a signed 64-bit integer,
    // so it has to be caught before any such conversion.
    EXPECT_EQ(timestamp(-0.5), "unknown");
    EXPECT_EQ(timestamp(std::numeric_limits<double>::infinity()), "unknown");
    EXPECT_EQ(timestamp(std::numeric_limits<double>::quiet_NaN()), "unknown");
    EXPECT_EQ(timestamp(9223372036854775808.0), "unknown");
}

TEST(TextCuts, substringAndPrefixKeepScalarsWhole) {
    const std::string text = "añb";  // "ñ" is bytes 1 and 2
    EXPECT_EQ(substringUTF8(text, 1, 2), "ñ");
    // The text is 4 bytes long. In order: an empty range, a negative start, an end at 5 past the
    // text, an end inside "ñ", a start inside "ñ", and a start so large that adding the length
    // would overflow.
    for (auto [start, length] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 0},
             {-1, 1},
             {3, 2},
             {0, 2},
             {2, 2},
             {std::numeric_limits<std::int64_t>::max(), 1}})
        EXPECT_EQ(serviceErrorOf([&] { substringUTF8(text, start, length); }),
                  Kind::invalidCitation)
            << start << "+" << length;
    // Unlike substringUTF8, the prefix cut never refuses here: it backs up to the last whole
    // character. A limit of 2 would keep half of "ñ", so only "a" remains, and a limit beyond the
    // end returns the full text.
    EXPECT_EQ(prefixUTF8(text, 2), "a");
    EXPECT_EQ(prefixUTF8(text, 3), "añ");
    EXPECT_EQ(prefixUTF8("ñ", 1), "");
    EXPECT_EQ(prefixUTF8(text, 100), text);
}

// GoogleTest builds a new fixture object for each test, so grants, pins and removed files do not
// carry over and ids such as uuid(51) can be reused between tests.
class ResolutionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.addClass(classID);
        // This class exists but holds no material, which lets tests tell a known class without the
        // source apart from an unknown class.
        library.addClass(otherClass, "OTHER 1");
        notes = library.addTextMaterial(classID, materialID, uuid(11), "Notes", kNotes);
        // Page 2 is left out on purpose, so that a page number lying between two existing ones can
        // still fail to resolve.
        ExtractionDocument pages{
            .schemaVersion = 1,
            .extractorVersion = Text(kExtractorVersion),
            .plainText = "Page one\n\nPage three",
            .passages = {{SourceLocator::page(1), "Page one"},
                         {SourceLocator::page(3), "Page three"}},
            .warning = std::nullopt,
            .importedSource = std::nullopt,
        };
        slides = library.addMaterial(classID, uuid(20), uuid(21), "Slides", pages);
    }

    // Reads the digest of the extracted text, so the revision must have one. A material with only
    // its original file needs a citation built by hand from the original's digest.
    SourceCitation materialCitation(const MaterialRevision& revision, SourceLocator locator) {
        return RetrievalService::citation(classID, "material", revision.materialID, revision.id,
                                          revision.text->sha256, locator, "label");
    }

    ResolvedPassage resolve(const SourceCitation& citation, std::int64_t maxBytes = 65'536,
                            std::optional<Uuid> grant = std::nullopt) {
        return service.resolve(citation, grant, maxBytes);
    }

    // Returns the kind of the service error and discards any passage. The grant comes before the
    // byte limit here, the reverse of resolve(), so check the order when moving arguments between
    // the two.
    std::optional<Kind> failure(const SourceCitation& citation,
                                std::optional<Uuid> grant = std::nullopt,
                                std::int64_t maxBytes = 65'536) {
        return serviceErrorOf([&] { service.resolve(citation, grant, maxBytes); });
    }

    static constexpr const char* kNotes = "Señor Smith's notes: recursion needs a base case.";
    testing::RetrievalLibrary library;
    const Uuid classID = uuid(1), otherClass = uuid(2), materialID = uuid(10);
    // The library has to be declared before the service: members are initialised in declaration
    // order, and the service is constructed from the library's repository.
    MaterialRevision notes, slides;
    RetrievalService service{library.repository()};
};

TEST_F(ResolutionTest, materialLocators) {
    // Text locators count bytes, not characters: "Señor" has 5 characters but takes 6 bytes.
    const ResolvedPassage range = resolve(materialCitation(notes, SourceLocator::text(0, 6)));
    EXPECT_EQ(range.text.str(), "Señor");
    EXPECT_EQ(range.title.str(), "Notes");
    EXPECT_EQ(range.provenance.str(), "Notes.txt");
    EXPECT_EQ(range.originalPayload, notes.original);
    EXPECT_FALSE(range.isTruncated);
    // The total is the size of the cited range, not of the notes, which are 50 bytes long.
    EXPECT_EQ(range.totalUTF8Bytes, 6);

    EXPECT_EQ(resolve(materialCitation(notes, SourceLocator::whole())).text.str(), kNotes);
    EXPECT_EQ(resolve(materialCitation(slides, SourceLocator::page(3))).text.str(), "Page three");
    EXPECT_EQ(failure(materialCitation(slides, SourceLocator::page(2))), Kind::invalidCitation);
    EXPECT_EQ(failure(materialCitation(slides, SourceLocator::section("Intro"))),
              Kind::invalidCitation);
    EXPECT_EQ(failure(materialCitation(notes, SourceLocator::cues(0, 0))), Kind::invalidCitation);
    // "ñ" sits at bytes 2 and 3 of the notes, so {3, 2} starts inside it and {0, 3} ends inside
    // it. {40, 100} runs past byte 50; it is refused, not shortened to fit.
    for (auto [start, length] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 0}, {-1, 3}, {40, 100}, {3, 2}, {0, 3}})
        EXPECT_EQ(failure(materialCitation(notes, SourceLocator::text(start, length))),
                  Kind::invalidCitation)
            << start << "+" << length;
}

TEST_F(ResolutionTest, limitsComeFirstAndTruncationKeepsScalars) {
    const SourceCitation whole = materialCitation(notes, SourceLocator::whole());
    // Grant 99 is never added, so a lookup would give revokedGrant, as it does below with a valid
    // limit. Getting invalidCitation instead shows that the limit, and later the label length, is
    // checked first.
    EXPECT_EQ(failure(whole, uuid(99), 0), Kind::invalidCitation)
        << "before the grant is looked up";
    EXPECT_EQ(failure(whole, uuid(99), 1'048'577), Kind::invalidCitation);
    EXPECT_EQ(failure(whole, uuid(99)), Kind::revokedGrant);
    SourceCitation longLabel = whole;
    longLabel.label = std::string(4'097, 'x');
    EXPECT_EQ(failure(longLabel, uuid(99)), Kind::invalidCitation);

    const auto total = std::int64_t(std::string(kNotes).size());
    const ResolvedPassage exact = resolve(whole, total);
    EXPECT_FALSE(exact.isTruncated);
    EXPECT_EQ(exact.text.str(), kNotes);
    // Three bytes would hold "S", "e" and half of "ñ", so the text stops after two. The total
    // still reports the full size, which tells a caller how much was cut.
    const ResolvedPassage cut = resolve(whole, 3);
    EXPECT_TRUE(cut.isTruncated);
    EXPECT_EQ(cut.text.str(), "Se") << "the third byte would split the ñ";
    EXPECT_EQ(cut.totalUTF8Bytes, total);
    // The range is exactly "ñ", and one byte cannot hold it. The result is an empty text marked as
    // truncated, not an error.
    const ResolvedPassage oneByte = resolve(materialCitation(notes, SourceLocator::text(2, 2)), 1);
    EXPECT_EQ(oneByte.text.str(), "");
    EXPECT_TRUE(oneByte.isTruncated);
}

TEST_F(ResolutionTest, materialLookupsAndScope) {
    // Each citation below differs from a valid one in a single field, so the error kind shows
    // which lookup stopped it. The revision id used second does exist, but belongs to the slides,
    // so a revision is only found together with its own material.
    SourceCitation wrongClass = materialCitation(notes, SourceLocator::whole());
    wrongClass.classID = otherClass;
    EXPECT_EQ(failure(wrongClass), Kind::missingSource);
    SourceCitation unknownRevision = materialCitation(notes, SourceLocator::whole());
    unknownRevision.revisionID = slides.id;
    EXPECT_EQ(failure(unknownRevision), Kind::missingRevision);
    SourceCitation otherDigest = materialCitation(notes, SourceLocator::whole());
    otherDigest.payloadSHA256 = std::string(64, '0');
    EXPECT_EQ(failure(otherDigest), Kind::invalidCitation);
    SourceCitation unknownClass = materialCitation(notes, SourceLocator::whole());
    unknownClass.classID = uuid(9);
    EXPECT_EQ(failure(unknownClass), Kind::missingClass);

    // A grant can name the class and still hide a material: its list holds only the slides, so the
    // notes are out of scope while the slides resolve.
    library.addGrant(uuid(51), uuid(50), {classID}, std::vector<Uuid>{uuid(20)});
    EXPECT_EQ(failure(materialCitation(notes, SourceLocator::whole()), uuid(51)), Kind::outOfScope);
    EXPECT_EQ(resolve(materialCitation(slides, SourceLocator::page(1)), 100, uuid(51)).text.str(),
              "Page one");
    // Imported at kSampleInstant: a window that ends a second earlier hides it.
    library.addGrant(uuid(52), uuid(50), {classID}, std::nullopt, std::nullopt,
                     Instant{fixtures::kSampleInstant.secondsSinceReferenceDate - 1});
    EXPECT_EQ(failure(materialCitation(notes, SourceLocator::whole()), uuid(52)), Kind::outOfScope);
    library.addGrant(uuid(53), uuid(50), {otherClass});
    EXPECT_EQ(failure(materialCitation(notes, SourceLocator::whole()), uuid(53)), Kind::outOfScope);
}

TEST_F(ResolutionTest, originalFileWithoutExtractedText) {
    auto records = fixtures::material(classID, uuid(30), uuid(31), "Scan");
    // The payload is stored before the record that refers to it is added, and the citation below
    // must carry this original's digest since there is no text digest.
    records.revision.original =
        library.repository().storePayload("%PDF-1.7 scan", "application/pdf");
    records.revision.text = std::nullopt;
    records.revision.extractionState = "failed";
    library.repository().update([&](ContextState& state) {
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    });
    SourceCitation original = RetrievalService::citation(classID, "material", uuid(30), uuid(31),
                                                         records.revision.original.sha256,
                                                         SourceLocator::whole(), "Scan");
    const ResolvedPassage passage = resolve(original);
    EXPECT_EQ(passage.text.str(),
              "No extracted text is available (failed). The exact original attachment is "
              "retained.");
    EXPECT_EQ(passage.title.str(), "Scan");
    EXPECT_EQ(passage.originalPayload, records.revision.original);
    // The notice stands in for the whole material only. With no extracted text there are no pages
    // to point at, so a page locator is refused.
    original.locator = SourceLocator::page(1);
    EXPECT_EQ(failure(original), Kind::invalidCitation);

    std::filesystem::remove(library.payloadFile(records.revision.original));
    original.locator = SourceLocator::whole();
    // EXPECT_ANY_THROW accepts any exception, so the inner catch is what separates the two cases:
    // a lost payload file is a storage failure and must not be reported as a ContextServiceError.
    EXPECT_ANY_THROW({
        try {
            resolve(original);
        } catch (const ContextServiceError&) {
            ADD_FAILURE() << "a missing original became a service refusal";
            throw;
        }
    });
}

TEST_F(ResolutionTest, webLinkTitleComesFromItsDocument) {
    const ExtractionDocument document =
        webLinkDocument("Course page", validatedWebURL("https://example.edu/cs101"));
    const MaterialRevision link =
        library.addMaterial(classID, uuid(40), uuid(41), "Renamed link", document);
    // The kind is changed in the stored state, and back() relies on the link being the material
    // added last. With this kind the title is taken from the stored document instead of the
    // material's own "Renamed link".
    library.repository().update(
        [](ContextState& state) { state.materials.back().kind = "web_link"; });
    EXPECT_EQ(resolve(materialCitation(link, SourceLocator::whole())).title.str(), "Course page");
}

TEST_F(ResolutionTest, historyEntries) {
    const ActivityRevision own = library.addHistory(classID, uuid(60), uuid(61), "Read chapter 1.");
    const ActivityRevision agent = library.addHistory(classID, uuid(62), uuid(63), "Summary.",
                                                      fixtures::kSampleInstant, Text("Claude"));
    auto cite = [&](const ActivityRevision& revision, SourceLocator locator) {
        return RetrievalService::citation(classID, "activity", revision.activityID, revision.id,
                                          revision.content.sha256, locator, "x");
    };
    const ResolvedPassage whole = resolve(cite(own, SourceLocator::whole()));
    EXPECT_EQ(whole.text.str(), "Read chapter 1.");
    EXPECT_EQ(whole.title.str(), "Reading");
    EXPECT_EQ(whole.provenance.str(), "Student-authored activity");
    EXPECT_EQ(whole.originalPayload, std::nullopt);
    EXPECT_EQ(resolve(cite(agent, SourceLocator::text(0, 7))).text.str(), "Summary");
    EXPECT_EQ(resolve(cite(agent, SourceLocator::whole())).provenance.str(),
              "Agent artifact: Claude");
    EXPECT_EQ(failure(cite(own, SourceLocator::page(1))), Kind::invalidCitation);
    // The digest is a real one, but belongs to the other entry. For history a mismatch counts as
    // missingRevision, whereas for a material it gives invalidCitation.
    SourceCitation otherDigest = cite(own, SourceLocator::whole());
    otherDigest.payloadSHA256 = agent.content.sha256;
    EXPECT_EQ(failure(otherDigest), Kind::missingRevision);

    // History entries are not materials, so a grant limited to listed materials hides them, even
    // when the class itself is granted.
    library.addGrant(uuid(51), uuid(50), {classID}, std::vector<Uuid>{materialID});
    EXPECT_EQ(failure(cite(own, SourceLocator::whole()), uuid(51)), Kind::outOfScope);
    library.addGrant(uuid(52), uuid(50), {classID}, std::vector<Uuid>{});
    EXPECT_EQ(failure(cite(own, SourceLocator::whole()), uuid(52)), Kind::outOfScope)
        << "an empty material list hides history too";

    // A body that no longer matches its stored payload (the library refuses to store one, so
    // the document is made here).
    ContextState state = library.state();
    // Only this copy changes. The citation and the revision still agree on the digest, so the
    // lookup succeeds and the refusal comes from comparing the body with the payload read back
    // from the library.
    state.activityRevisions[0].body = "Read chapter 2.";
    const PayloadSource payload = [&](const PayloadReference& reference) {
        return library.repository().payloadData(reference);
    };
    EXPECT_EQ(serviceErrorOf([&] {
                  resolveAuthorized(state, std::nullopt, cite(own, SourceLocator::whole()), 100,
                                    payload);
              }),
              Kind::invalidCitation);
}

TEST_F(ResolutionTest, transcriptCues) {
    std::vector<TranscriptCue> cues = {cue(61.5, 65, "Hello", "Prof"), cue(65, 70, "Hi", ""),
                                       cue(70, 71, "Bye")};
    // Brings the list to 1,001 cues, indices 0 to 1000, one more than a single cue range may
    // cover.
    for (int i = 0; i < 998; ++i) cues.push_back(cue(71 + i, 71.5 + i, "More"));
    const TranscriptRevision transcript = library.addRecording(classID, uuid(70), uuid(71), cues);
    auto cite = [&](SourceLocator locator) {
        return RetrievalService::citation(classID, "transcript", uuid(70), uuid(71),
                                          transcript.content.sha256, locator, "x");
    };
    const ResolvedPassage first = resolve(cite(SourceLocator::cues(0, 2)));
    // Both ends of a cue range are included, so 0 to 2 gives three lines. An empty speaker still
    // prints its colon, while a cue without a speaker has no prefix at all.
    EXPECT_EQ(first.text.str(),
              "[01:01\u201301:05] Prof: Hello\n[01:05\u201301:10] : Hi\n"
              "[01:10\u201301:11] Bye");
    EXPECT_EQ(first.provenance.str(), "Accepted lecture transcript \u00B7 job job-1");
    EXPECT_EQ(first.title.str(), library.state().recordings[0].filename.str());
    // Indices 0 to 999 are 1,000 cues, the most that is accepted. Index 1000 exists, so the next
    // refusal is due to the range size and not to a missing cue. The whole transcript may exceed
    // that count, as the last resolve shows.
    EXPECT_NO_THROW(resolve(cite(SourceLocator::cues(0, 999)), 1'048'576));
    EXPECT_EQ(failure(cite(SourceLocator::cues(0, 1'000))), Kind::invalidCitation);
    EXPECT_EQ(failure(cite(SourceLocator::cues(2, 1))), Kind::invalidCitation);
    EXPECT_EQ(failure(cite(SourceLocator::cues(-1, 1))), Kind::invalidCitation);
    EXPECT_EQ(failure(cite(SourceLocator::cues(1'000, 1'001))), Kind::invalidCitation);
    EXPECT_EQ(failure(cite(SourceLocator::text(0, 1))), Kind::invalidCitation);
    EXPECT_TRUE(resolve(cite(SourceLocator::whole()), 1'048'576).text.str().ends_with("More"));

    library.addGrant(uuid(51), uuid(50), {classID}, std::vector<Uuid>{});
    EXPECT_EQ(failure(cite(SourceLocator::cues(0, 0)), uuid(51)), Kind::outOfScope);
}

TEST_F(ResolutionTest, transcriptPayloadMustStillDescribeTheRevision) {
    const TranscriptRevision transcript =
        library.addRecording(classID, uuid(70), uuid(71), {cue(0, 1, "One"), cue(1, 2, "Two")});
    // The stored payload lists one cue more than the revision.
    const LectureRecording recording = library.state().recordings[0];
    TranscriptRevision longer = transcript;
    longer.cues.push_back(cue(2, 3, "Three"));
    ContextState state = library.state();
    // The longer payload is stored in the library so it can be read back, and the citation uses
    // its new digest. Digests therefore match, and cue 0 is the same in both lists, yet the
    // citation is refused because the payload as a whole no longer describes the revision.
    state.transcriptRevisions[0].content = library.repository().storePayload(
        testing::transcriptPayload(recording, longer), std::string(kTranscriptMediaType));
    SourceCitation citation = RetrievalService::citation(
        classID, "transcript", uuid(70), uuid(71), state.transcriptRevisions[0].content.sha256,
        SourceLocator::cues(0, 0), "x");
    const PayloadSource payload = [&](const PayloadReference& reference) {
        return library.repository().payloadData(reference);
    };
    EXPECT_EQ(
        serviceErrorOf([&] { resolveAuthorized(state, std::nullopt, citation, 100, payload); }),
        Kind::invalidCitation);
}

TEST_F(ResolutionTest, transcriptWithoutCaptureTimeOnlyInUnboundedWindows) {
    const TranscriptRevision transcript =
        library.addRecording(classID, uuid(70), uuid(71), {cue(0, 1, "One")}, std::nullopt);
    const SourceCitation citation =
        RetrievalService::citation(classID, "transcript", uuid(70), uuid(71),
                                   transcript.content.sha256, SourceLocator::cues(0, 0), "x");
    library.addGrant(uuid(51), uuid(50), {classID});
    // Any time bound, even one as early as Instant{0}, hides a transcript whose capture time is
    // unknown, since it cannot be shown to fall inside the window. The grant without bounds still
    // shows it.
    library.addGrant(uuid(52), uuid(50), {classID}, std::nullopt, Instant{0});
    EXPECT_EQ(resolve(citation, 100, uuid(51)).text.str(), "[00:00\u201300:01] One");
    EXPECT_EQ(failure(citation, uuid(52)), Kind::outOfScope);

    SourceCitation otherRecording = citation;
    otherRecording.sourceID = uuid(79);
    EXPECT_EQ(failure(otherRecording), Kind::missingRevision);
}

TEST_F(ResolutionTest, pinningAddsOnceAndKeepsTheFirstLabel) {
    SourceCitation citation = materialCitation(notes, SourceLocator::text(0, 6));
    citation.label = "first";
    EXPECT_EQ(service.pin(citation), citation);
    // The copy keeps the citation's id, so pinning it again returns the stored entry with its
    // first label and adds nothing.
    SourceCitation relabelled = citation;
    relabelled.label = "second";
    EXPECT_EQ(service.pin(relabelled).label.str(), "first");
    EXPECT_EQ(library.state().pinnedCitations.size(), 1u);

    // Same id but a different source: this is a conflict, not a repeat. The unchanged state
    // revision shows that the refused pin wrote nothing.
    SourceCitation clash = materialCitation(slides, SourceLocator::page(1));
    clash.id = citation.id;
    const std::uint64_t revision = library.state().revision;
    EXPECT_EQ(serviceErrorOf([&] { service.pin(clash); }), Kind::invalidCitation);
    EXPECT_EQ(library.state().revision, revision) << "nothing stored";
    EXPECT_EQ(library.state().pinnedCitations.size(), 1u);

    // Three bytes end inside "ñ", so this citation fails to resolve, and pin() reports the same
    // error kind as resolve().
    EXPECT_EQ(
        serviceErrorOf([&] { service.pin(materialCitation(notes, SourceLocator::text(0, 3))); }),
        Kind::invalidCitation)
        << "a citation that does not resolve is not pinned";
}

}  // namespace passage_resolution_test
}  // namespace velto
