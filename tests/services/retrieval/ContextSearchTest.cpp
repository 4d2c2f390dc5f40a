/*
 * Tests search over materials, activity history and lecture transcripts, from the query checks to
 * the JSON of a result page. A search checks the query, then the grant, then the number of tokens;
 * after that it scans the passages of the sources in reach, orders the matches by score and sort
 * key, and cuts out one page. Sources it cannot read do not stop it but are named in the page's
 * omissions. Passages are cached between searches, yet each payload is verified again every time,
 * and the later tests damage files or swap the read callbacks to show this. Most tests share a
 * fixture with one class and a service that lives as long as the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "services/retrieval/RetrievalService.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/RetrievalTesting.h"

namespace velto {
namespace context_search_test {

using fixtures::uuid;
using Kind = ContextServiceError::Kind;
using testing::cue;
using testing::serviceErrorOf;

// The default limit of 100 is the largest one accepted, so tests that do not care about paging get
// everything on one page. The absent material list and window leave the query unnarrowed.
ContextQuery query(std::vector<Uuid> classIDs, std::string text, std::int64_t limit = 100,
                   std::int64_t offset = 0) {
    return ContextQuery{
        .classIDs = std::move(classIDs),
        .text = Text(std::move(text)),
        .limit = limit,
        .offset = offset,
        .materialIDs = std::nullopt,
        .eventFrom = std::nullopt,
        .eventUntil = std::nullopt,
    };
}

std::vector<std::string> titlesOf(const ContextSearchPage& page) {
    std::vector<std::string> titles;
    for (const ContextSearchResult& result : page.results) titles.push_back(result.title);
    return titles;
}

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override { library.addClass(classID); }

    ContextSearchPage search(const ContextQuery& q, std::optional<Uuid> grant = std::nullopt) {
        return service.search(q, grant);
    }

    testing::RetrievalLibrary library;
    const Uuid classID = uuid(1);
    // One service for the whole test, so a second search can be answered from the passages cached
    // by the first.
    RetrievalService service{library.repository()};
};

// An unknown grant serves as the probe. A query fault is reported although the grant would fail as
// well, while too many tokens are reported only once the grant has passed.
TEST_F(SearchTest, queryChecksComeBeforeAuthorizationAndTokensAfter) {
    std::vector<Uuid> many;
    // One more than the 128 classes a query may name. None of them exists in the library, so after
    // one is dropped the next error is missingClass.
    for (int i = 0; i < 129; ++i) many.push_back(uuid(1000 + i));
    struct Row {
        std::string name;
        ContextQuery q;
    };
    std::vector<Row> rows = {
        {"no class", query({}, "x")},
        {"129 classes", query(many, "x")},
        {"class twice", query({classID, classID}, "x")},
        {"4,097-byte text", query({classID}, std::string(4'097, 'a'))},
        {"limit 0", query({classID}, "x", 0)},
        {"limit 101", query({classID}, "x", 101)},
        {"negative offset", query({classID}, "x", 10, -1)},
        {"offset 100,001", query({classID}, "x", 10, 100'001)},
    };
    rows.push_back({"1,001 materials", query({classID}, "x")});
    rows.back().q.materialIDs = std::vector<Uuid>(1'001, uuid(5));
    rows.push_back({"inverted window", query({classID}, "x")});
    rows.back().q.eventFrom = Instant{10};
    rows.back().q.eventUntil = Instant{9};
    // Grant 99 does not exist. If authorization ran first, these rows would give revokedGrant.
    for (const Row& row : rows)
        EXPECT_EQ(serviceErrorOf([&] { search(row.q, uuid(99)); }), Kind::invalidQuery) << row.name;

    many.pop_back();
    EXPECT_EQ(serviceErrorOf([&] { search(query(many, "x")); }), Kind::missingClass)
        << "128 classes pass the count check";
    // Text length, limit and offset all at their largest accepted values. An offset past the end
    // is no error; the total is simply 0.
    EXPECT_EQ(search(query({classID}, std::string(4'096, 'a'), 100, 100'000)).total, 0);

    std::string tokens;
    // Makes the 33 tokens w0 to w32, one more than a query may have.
    for (int i = 0; i < 33; ++i) tokens += "w" + std::to_string(i) + " ";
    EXPECT_EQ(serviceErrorOf([&] { search(query({classID}, tokens), uuid(99)); }),
              Kind::revokedGrant);
    EXPECT_EQ(serviceErrorOf([&] { search(query({classID}, tokens)); }), Kind::invalidQuery);
    // Cuts the string where "w32" begins and leaves w0 to w31, the 32 tokens that are still
    // accepted.
    tokens.resize(tokens.rfind("w32"));
    EXPECT_NO_THROW(search(query({classID}, tokens)));
}

// Case and accents are ignored on both sides, so "Résumé" finds "RESUME", "résumé" and "Resume",
// and it also matches inside the longer word "Résumés".
TEST_F(SearchTest, foldedMatchingAcrossKindsWithLabelsAndProvenance) {
    library.addTextMaterial(classID, uuid(10), uuid(11), "Career", "Bring your RESUME on Monday.");
    library.addHistory(classID, uuid(20), uuid(21), "Updated my résumé.");
    library.addHistory(classID, uuid(22), uuid(23), "Agent says: Resume review.",
                       fixtures::kSampleInstant, Text("Claude"));
    library.addRecording(classID, uuid(30), uuid(31),
                         {cue(0, 4.9, "Nothing here"), cue(5, 9, "Résumés are due.")});
    const ContextSearchPage page = search(query({classID}, "Résumé"));
    ASSERT_EQ(page.total, 4);
    EXPECT_EQ(page.repositoryRevision, library.state().revision);
    EXPECT_TRUE(page.omissions.empty());

    // Keyed by source because the order of the four results is not the point here.
    std::map<Uuid, ContextSearchResult> bySource;
    for (const ContextSearchResult& result : page.results) {
        EXPECT_EQ(result.sourceKind, result.citation.sourceKind);
        bySource.emplace(result.citation.sourceID, result);
    }
    const ContextSearchResult& material = bySource.at(uuid(10));
    EXPECT_EQ(material.citation.label.str(),
              "Career \u00B7 revision 1 \u00B7 UTF-8 bytes 0\u201328");
    EXPECT_EQ(material.excerpt.str(), "Bring your RESUME on Monday.");
    EXPECT_EQ(material.provenance.str(), "Career.txt");
    EXPECT_EQ(material.extractionState.str(), "ready");
    // "Bring your RESUME on Monday." has 28 bytes and the end offset is exclusive, so the passage
    // is the whole text.
    EXPECT_EQ(material.citation.locator, SourceLocator::text(0, 28));

    EXPECT_EQ(bySource.at(uuid(20)).citation.label.str(), "Reading \u00B7 activity revision 1");
    // Whether the history entry carries an agent's name decides between the two wordings.
    EXPECT_EQ(bySource.at(uuid(20)).provenance.str(), "Student-authored note");
    EXPECT_EQ(bySource.at(uuid(22)).provenance.str(), "Agent artifact: Claude");
    EXPECT_EQ(bySource.at(uuid(22)).extractionState.str(), "ready");
    const std::string filename = library.state().recordings[0].filename;
    const ContextSearchResult& lecture = bySource.at(uuid(30));
    EXPECT_EQ(lecture.citation.label.str(), filename + " [00:05\u201300:09]");
    // Cue indices start at 0 and both ends are inclusive. The first cue does not match, so the
    // result names just the second one, and its label shows that cue's times.
    EXPECT_EQ(lecture.citation.locator, SourceLocator::cues(1, 1));
    EXPECT_EQ(lecture.provenance.str(), "Accepted lecture transcript \u00B7 job job-1");
    EXPECT_EQ(lecture.title.str(), filename);

    // Every result cites exactly the passage it came from.
    for (const ContextSearchResult& result : page.results) {
        const ResolvedPassage passage = service.resolve(result.citation, std::nullopt, 65'536);
        EXPECT_NE(passage.text.str().find(result.excerpt.str().substr(0, 5)), std::string::npos);
        // The id can be worked out again from the citation's other fields, so a label that changes
        // does not give the passage a new identity.
        EXPECT_EQ(result.citation.id,
                  citationIdentity(result.citation.classID, result.citation.sourceKind,
                                   result.citation.sourceID, result.citation.revisionID,
                                   result.citation.payloadSHA256, result.citation.locator));
    }
}

TEST_F(SearchTest, cueLabelsUseWholeSeconds) {
    library.addRecording(classID, uuid(30), uuid(31), {cue(0, 4.9, "Welcome")});
    const ContextSearchPage page = search(query({classID}, "welcome"));
    ASSERT_EQ(page.results.size(), 1u);
    EXPECT_EQ(page.results[0].citation.locator, SourceLocator::cues(0, 0));
    // The end of 4.9 seconds is cut to 00:04, not rounded to 00:05.
    EXPECT_TRUE(page.results[0].citation.label.str().ends_with(" [00:00\u201300:04]"));
}

// Passages are stored in pieces, and a word lying across a cut is complete in neither. The search
// therefore joins the neighbours into one passage for the query that needs it.
TEST_F(SearchTest, wordSplitByChunkingIsFoundThroughABoundaryPassage) {
    std::string text(4'090, 'x');
    // "information" takes up bytes 4,091 to 4,101, and the whole text is 4,090 + 19 = 4,109 bytes
    // long.
    text += " information theory";
    library.addTextMaterial(classID, uuid(10), uuid(11), "Long", text);
    const ContextSearchPage page = search(query({classID}, "information"));
    ASSERT_EQ(page.total, 1);
    // The joined passage runs from the first byte to the last, and the citation must resolve to
    // exactly that range, although it is not one of the stored pieces.
    EXPECT_EQ(page.results[0].citation.locator, SourceLocator::text(0, std::int64_t(text.size())));
    EXPECT_EQ(page.results[0].citation.label.str(),
              "Long \u00B7 revision 1 \u00B7 UTF-8 bytes 0\u2013" + std::to_string(text.size()));
    EXPECT_EQ(service.resolve(page.results[0].citation, std::nullopt, 65'536).text.str(), text);
    EXPECT_EQ(search(query({classID}, "theory")).total, 1) << "the joined passage is per query";
    // Compares the whole page, ids and labels included, so a joined passage has to come out the
    // same when its pieces are taken from the cache.
    EXPECT_EQ(search(query({classID}, "information")), page) << "again, from the cache";
}

TEST_F(SearchTest, tokenScoreIsCappedAtOneHundred) {
    auto repeated = [](int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += "word ";
        return text;
    };
    // Without the cap, 250 hits would put "Most" ahead of 101. "Fewer" has the smallest ids but
    // only 99 hits, so it shows that the score still goes before the sort key.
    library.addTextMaterial(classID, uuid(20), uuid(21), "Most", repeated(250));
    library.addTextMaterial(classID, uuid(10), uuid(11), "Capped too", repeated(101));
    library.addTextMaterial(classID, uuid(5), uuid(6), "Fewer", repeated(99));
    // Capped at 100 both tie and fall back to their sort keys (source 10 before 20).
    EXPECT_EQ(titlesOf(search(query({classID}, "word"))),
              (std::vector<std::string>{"Capped too", "Most", "Fewer"}));
}

// Text of nothing but white space has no tokens, so nothing is scored and the sort key alone sets
// the order. It goes by class id, not by the order in which the query names the classes.
TEST_F(SearchTest, emptyQueryListsEveryPassageInSortKeyOrder) {
    library.addClass(uuid(2), "ZZ 1");
    // Ends at exactly 3,000 bytes, 250 times 12: long enough for the excerpt to be cut, short
    // enough to stay a single passage.
    std::string longText;
    while (longText.size() < 3'000) longText += "lorem ipsum ";
    library.addTextMaterial(uuid(2), uuid(10), uuid(11), "Second class", "b");
    library.addTextMaterial(classID, uuid(12), uuid(13), "First class", longText);
    library.addHistory(classID, uuid(20), uuid(21), "note");
    const ContextSearchPage page = search(query({uuid(2), classID}, " \t "));
    ASSERT_EQ(page.total, 3);
    // Class 1 before class 2; within class 1, "activity" before "material".
    EXPECT_EQ(titlesOf(page), (std::vector<std::string>{"Reading", "First class", "Second class"}));
    // The excerpt stops after 2,048 bytes, though the passage goes on to 3,000.
    EXPECT_EQ(page.results[1].excerpt.str(), longText.substr(0, 2'048));
}

TEST_F(SearchTest, equalScoresWithinOneSourceGoByCitationIDOnEveryPage) {
    // Gives 30,015 bytes, which become eight passages; together with the short material that makes
    // the nine expected below.
    std::string text;
    while (text.size() < 30'000) text += "common words again and again ";
    library.addTextMaterial(classID, uuid(10), uuid(11), "Long", text);
    library.addTextMaterial(classID, uuid(12), uuid(13), "Short", "common");
    const ContextSearchPage whole = search(query({classID}, ""));
    ASSERT_EQ(whole.total, 9);
    // The strict comparison also shows that no two passages share a sort key. A tie would leave
    // their order open and let a passage repeat or vanish between pages.
    for (std::size_t i = 0; i + 1 < whole.results.size(); ++i)
        EXPECT_LT(sortKey(whole.results[i].citation), sortKey(whole.results[i + 1].citation));
    std::vector<ContextSearchResult> paged;
    // Five separate searches at offsets 0, 2, 4, 6 and 8, the last with a single result, must add
    // up to the one large page.
    for (std::int64_t offset = 0; offset < 9; offset += 2) {
        const ContextSearchPage page = search(query({classID}, "", 2, offset));
        paged.insert(paged.end(), page.results.begin(), page.results.end());
    }
    EXPECT_EQ(paged, whole.results);
}

TEST_F(SearchTest, pagingAndNextOffset) {
    // Even ids are materials and odd ids revisions, so the two never meet.
    for (int i = 0; i < 5; ++i)
        library.addTextMaterial(classID, uuid(10 + 2 * i), uuid(11 + 2 * i),
                                "M" + std::to_string(i), "common word");
    const ContextSearchPage first = search(query({classID}, "common", 2, 0));
    EXPECT_EQ(titlesOf(first), (std::vector<std::string>{"M0", "M1"}));
    // The next offset is offset + limit, here 0 + 2, and is given only while results remain after
    // the page.
    EXPECT_EQ(first.nextOffset, 2);
    EXPECT_EQ(first.total, 5);
    EXPECT_EQ(titlesOf(search(query({classID}, "common", 2, 2))),
              (std::vector<std::string>{"M2", "M3"}));
    const ContextSearchPage last = search(query({classID}, "common", 2, 4));
    EXPECT_EQ(titlesOf(last), (std::vector<std::string>{"M4"}));
    EXPECT_EQ(last.nextOffset, std::nullopt);
    // 3 + 2 = 5 is the total, so this page takes the last result and there is nothing to continue
    // with.
    EXPECT_EQ(search(query({classID}, "common", 2, 3)).nextOffset, std::nullopt)
        << "offset + limit equal to the total";
    // An offset past the end gives an empty page that still reports the total.
    const ContextSearchPage beyond = search(query({classID}, "common", 2, 7));
    EXPECT_TRUE(beyond.results.empty());
    EXPECT_EQ(beyond.total, 5);
    EXPECT_EQ(beyond.nextOffset, std::nullopt);
}

// At most 200 omissions are reported, the first ones in stored order, and the rest are dropped
// without a notice.
TEST_F(SearchTest, twoHundredFiftyUnreadableSourcesGiveTheFirstTwoHundredOmissions) {
    std::vector<std::string> expected;
    (void)library.repository().storePayload("%PDF-1.7 Scan", "application/pdf");
    // All 250 materials are added in one update and share the payload stored above.
    library.repository().update([&](ContextState& state) {
        for (int i = 0; i < 250; ++i) {
            auto records = fixtures::material(classID, uuid(10'000 + i), uuid(20'000 + i), "Scan");
            // Computed from the same bytes and media type as the stored payload, so the reference
            // leads to a file that exists.
            records.revision.original = fixtures::payloadFor("%PDF-1.7 Scan", "application/pdf");
            // Without extracted text there is nothing to search. The omission quotes the
            // extraction state set on the next line.
            records.revision.text = std::nullopt;
            records.revision.extractionState = "unsupported";
            state.materials.push_back(records.material);
            state.materialRevisions.push_back(records.revision);
            expected.push_back("Material " + records.material.id.string() +
                               ": extraction unsupported; original retained.");
        }
    });
    const ContextSearchPage page = search(query({classID}, ""));
    expected.resize(200);
    EXPECT_EQ(std::vector<std::string>(page.omissions.begin(), page.omissions.end()), expected);
    EXPECT_EQ(page.total, 0);
}

// Covers sources that are unreadable, readable with a warning, or without a current revision, in
// all three kinds.
TEST_F(SearchTest, eachKindOfOmission) {
    const MaterialRevision broken =
        library.addTextMaterial(classID, uuid(10), uuid(11), "Broken", "text");
    // A warning does not take the material out of the search: "Warned" appears among the omissions
    // and among the results.
    ExtractionDocument warned = textDocument("scanned page");
    warned.warning = "Some pages have no text.";
    library.addMaterial(classID, uuid(12), uuid(13), "Warned", warned);
    // This extraction state causes no omission. The text stays searchable and the result passes
    // the state on.
    library.addMaterial(classID, uuid(14), uuid(15), "Details", textDocument("details only"),
                        fixtures::kSampleInstant, "failed_attachment_details_only");
    library.repository().update([&](ContextState& state) {
        // A copy, not a reference: the push_back below may move the vector's elements, and a
        // reference into it would then dangle.
        SourceMaterial orphan = state.materials.back();
        orphan.id = uuid(16);
        orphan.currentRevisionID = std::nullopt;
        state.materials.push_back(orphan);
    });
    const ActivityRevision history = library.addHistory(classID, uuid(20), uuid(21), "body");
    const TranscriptRevision transcript =
        library.addRecording(classID, uuid(30), uuid(31), {cue(0, 1, "cue")});
    // Only the files go; the records still point to them, which is what the search has to cope
    // with.
    std::filesystem::remove(library.payloadFile(*broken.text));
    std::filesystem::remove(library.payloadFile(history.content));
    std::filesystem::remove(library.payloadFile(transcript.content));

    const ContextSearchPage page = search(query({classID}, ""));
    // Materials come first, then activities, then recordings, and each message names the source,
    // not the file.
    EXPECT_EQ(
        std::vector<std::string>(page.omissions.begin(), page.omissions.end()),
        (std::vector<std::string>{
            "Material " + uuid(10).string() + ": extracted payload unavailable or invalid.",
            "Material " + uuid(12).string() + ": Some pages have no text.",
            "Material " + uuid(16).string() + ": current revision unavailable.",
            "Activity " + uuid(20).string() + ": exact revision payload unavailable.",
            "Recording " + uuid(30).string() + ": exact transcript payload unavailable or invalid.",
        }));
    EXPECT_EQ(titlesOf(page), (std::vector<std::string>{"Warned", "Details"}));
    EXPECT_EQ(page.results[1].extractionState.str(), "failed_attachment_details_only");
}

// Grants and queries can both narrow a search, but they fail differently: naming a material the
// grant does not allow is an error, while a query's own window just finds less.
TEST_F(SearchTest, materialListsAndGrantsNarrowTheSources) {
    library.addTextMaterial(classID, uuid(10), uuid(11), "Old", "shared word", Instant{100});
    library.addTextMaterial(classID, uuid(12), uuid(13), "New", "shared word", Instant{200});
    library.addHistory(classID, uuid(20), uuid(21), "shared word", Instant{150});
    library.addRecording(classID, uuid(30), uuid(31), {cue(0, 1, "shared word")}, Instant{150});
    library.addGrant(uuid(51), uuid(50), {classID}, std::vector<Uuid>{uuid(10), uuid(12)});
    // The window starts at exactly 150, the time of the history entry and the recording, so both
    // stay in.
    library.addGrant(uuid(52), uuid(50), {classID}, std::nullopt, Instant{150});

    EXPECT_EQ(search(query({classID}, "shared")).total, 4);
    EXPECT_EQ(titlesOf(search(query({classID}, "shared"), uuid(51))),
              (std::vector<std::string>{"Old", "New"}))
        << "a grant listing materials hides history and transcripts";
    library.addGrant(uuid(53), uuid(50), {classID}, std::vector<Uuid>{});
    const ContextSearchPage hidden = search(query({classID}, "shared"), uuid(53));
    EXPECT_EQ(hidden.total, 0) << "an empty material list hides every source";
    EXPECT_TRUE(hidden.omissions.empty());

    ContextQuery none = query({classID}, "shared");
    // An empty list is not the same as an absent one. It selects no materials and also shuts out
    // history and transcripts, which a list of materials cannot name.
    none.materialIDs = std::vector<Uuid>{};
    const ContextSearchPage empty = search(none);
    EXPECT_EQ(empty.total, 0);
    EXPECT_TRUE(empty.omissions.empty());

    ContextQuery listed = query({classID}, "shared");
    // Material 10 has the time 100, before the start of grant 52's window.
    listed.materialIDs = std::vector<Uuid>{uuid(10)};
    EXPECT_EQ(serviceErrorOf([&] { search(listed, uuid(52)); }), Kind::outOfScope)
        << "listed material outside the grant's window";
    listed.eventFrom = Instant{150};
    EXPECT_EQ(search(listed).total, 0) << "outside the query's own window: accepted, no results";
    // No material has id 99. The answer is outOfScope even without a grant, so a caller cannot
    // take a wrong id for an empty result.
    listed.materialIDs = std::vector<Uuid>{uuid(99)};
    EXPECT_EQ(serviceErrorOf([&] { search(listed); }), Kind::outOfScope);

    const ContextSearchPage windowed = search(query({classID}, "shared"), uuid(52));
    // The three are the new material, the history entry and the recording.
    EXPECT_EQ(windowed.total, 3) << "the grant's window leaves out the old material";
}

TEST_F(SearchTest, supersededEntriesAndRecordingsOutOfReach) {
    library.addClass(uuid(2), "OTHER");
    library.addHistory(classID, uuid(20), uuid(21), "original needle");
    // Its last argument names entry 20 as the one it replaces, so only this entry may be found,
    // although both contain the word.
    library.addHistory(classID, uuid(22), uuid(23), "corrected needle", Instant{1}, std::nullopt,
                       uuid(20));
    library.addRecording(classID, uuid(30), uuid(31), {cue(0, 1, "needle")}, std::nullopt);
    library.addRecording(classID, uuid(32), uuid(33), {cue(0, 1, "needle")});
    library.addRecording(std::nullopt, uuid(34), uuid(35), {cue(0, 1, "needle")});
    library.addRecording(classID, uuid(36), uuid(37), {cue(0, 1, "needle")});
    library.repository().update([](ContextState& state) {
        // Recordings are indexed in the order added: 1 is recording 32 and 3 is recording 36.
        state.recordings[1].retired = true;
        state.recordings[3].status.transcriptAvailable = "unavailable";
    });

    const ContextSearchPage page = search(query({classID}, "needle"));
    // Sources that are out of reach by design are skipped silently; omissions are for those that
    // should have been searchable.
    EXPECT_TRUE(page.omissions.empty());
    std::vector<Uuid> sources;
    for (const ContextSearchResult& result : page.results)
        sources.push_back(result.citation.sourceID);
    EXPECT_EQ(sources, (std::vector<Uuid>{uuid(22), uuid(30)}))
        << "superseded entry, retired, classless and unavailable recordings are left out";

    ContextQuery bounded = query({classID}, "needle");
    // Later than any time used here, yet any bound at all excludes recording 30, which has no
    // capture time. The history entry at time 1 is the one result left.
    bounded.eventUntil = Instant{1e12};
    EXPECT_EQ(search(bounded).total, 1)
        << "a recording without a capture time needs an open window";
}

// Enough cached text (40 documents of some 100 KB) for the payloads to be verified on several
// threads: damaged ones are omitted, in stored order among the other omissions, and the rest
// are found.
TEST_F(SearchTest, manyCachedPayloadsVerifiedTogetherKeepTheirOmissionsInOrder) {
    const std::string filler(50'000, 'x');
    std::vector<MaterialRevision> revisions;
    for (std::uint64_t m = 0; m < 40; ++m) {
        revisions.push_back(library.addTextMaterial(
            classID, uuid(100 + 2 * m), uuid(101 + 2 * m), "Notes " + std::to_string(m),
            "needle number " + std::to_string(m) + "\n" + filler));
    }
    // Fills the cache while all files are intact, so that the next search has cached passages to
    // verify.
    ASSERT_EQ(search(query({classID}, "needle")).total, 40);
    testing::corruptInPlace(library.payloadFile(*revisions[7].text));
    testing::corruptInPlace(library.payloadFile(*revisions[31].text));
    library.repository().update(
        [](ContextState& state) { state.materials[20].currentRevisionID.reset(); });

    const ContextSearchPage page = search(query({classID}, "needle"));
    // Three of the 40 drop out, indices 7, 20 and 31, with the ids 114, 140 and 162.
    EXPECT_EQ(page.total, 37);
    EXPECT_EQ(
        std::vector<std::string>(page.omissions.begin(), page.omissions.end()),
        (std::vector<std::string>{
            "Material " + uuid(114).string() + ": extracted payload unavailable or invalid.",
            "Material " + uuid(140).string() + ": current revision unavailable.",
            "Material " + uuid(162).string() + ": extracted payload unavailable or invalid."}));
}

// The cache saves work but does not replace verification: a hit is shown only if the payload on
// disk still matches its digest.
TEST_F(SearchTest, cachedPassagesAreStillVerifiedOnEveryRead) {
    const MaterialRevision revision =
        library.addTextMaterial(classID, uuid(10), uuid(11), "Notes", "needle in a haystack");
    EXPECT_EQ(search(query({classID}, "needle")).total, 1);
    EXPECT_EQ(search(query({classID}, "haystack")).total, 1) << "served from the cache";

    // Same length, other bytes: only the digest check can notice.
    std::string bytes = library.repository().payloadData(*revision.text);
    // Flips one bit in the middle, which keeps the length as it was.
    bytes[bytes.size() / 2] ^= 0x01;
    // Adds write permission in case the stored file lacks it; otherwise the stream would fail to
    // open and the payload would stay intact.
    std::filesystem::permissions(library.payloadFile(*revision.text),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(library.payloadFile(*revision.text), std::ios::binary | std::ios::trunc) << bytes;
    const ContextSearchPage page = search(query({classID}, "needle"));
    EXPECT_EQ(page.total, 0);
    EXPECT_EQ(std::vector<std::string>(page.omissions.begin(), page.omissions.end()),
              (std::vector<std::string>{"Material " + uuid(10).string() +
                                        ": extracted payload unavailable or invalid."}));
}

// The cache keeps no passage texts, so a page reads its sources' extraction documents again.
// One that fails that second read changed during the search: searched once more, it is found
// unreadable and omitted; should that happen again, the search fails.
TEST_F(SearchTest, aSourceThatChangesBeforeItsPageIsShownIsSearchedAgainAndOmitted) {
    const MaterialRevision changing =
        library.addTextMaterial(classID, uuid(10), uuid(11), "Changing", "needle one");
    library.addTextMaterial(classID, uuid(20), uuid(21), "Steady", "needle two");
    const ContextQuery q = query({classID}, "needle");
    // All searches below run on this one snapshot, so the differences between them come from the
    // callbacks and the cache.
    const std::shared_ptr<const ContextState> state = library.repository().snapshot();
    const ContextRepository& repository = library.repository();
    SearchPassageCache cache;
    // Calls the search below the service so that the test can supply the read and check callbacks
    // and have a payload fail at a chosen moment.
    auto searchWith = [&](const PayloadSource& read, const PayloadCheck& check) {
        return searchAuthorized(*state, q, std::nullopt, queryTokens(q.text), read, check, cache);
    };
    const PayloadSource reads = [&](const auto& r) { return repository.payloadData(r); };
    const PayloadCheck checks = [&](const auto& r) { repository.verifyPayload(r); };
    // Both sources are read and cached here. Without this first search, the scan below would call
    // the read callback itself and fail too early.
    ASSERT_EQ(searchWith(reads, checks).total, 2);  // now the scan only checks

    // Damaged between the scan's check and the page's read.
    bool damaged = false;
    // Fails each time for the changing material and records that it did; the check below looks at
    // that flag.
    const PayloadSource damagedByThePage = [&](const PayloadReference& reference) {
        if (reference == *changing.text) {
            damaged = true;
            throw ContextServiceError::unavailablePayload();
        }
        return repository.payloadData(reference);
    };
    // Passes in the first scan, as nothing has failed yet. The page's read then sets the flag, so
    // the second scan finds the material unreadable and omits it. The last call of this test uses
    // the plain check instead: both scans pass, the read fails twice, and the error reaches the
    // caller.
    const PayloadCheck checkAfterDamage = [&](const PayloadReference& reference) {
        if (damaged && reference == *changing.text) {
            throw ContextServiceError::unavailablePayload();
        }
        repository.verifyPayload(reference);
    };
    const ContextSearchPage page = searchWith(damagedByThePage, checkAfterDamage);
    EXPECT_EQ(titlesOf(page), std::vector<std::string>{"Steady"});
    EXPECT_EQ(page.total, 1);
    EXPECT_EQ(std::vector<std::string>(page.omissions.begin(), page.omissions.end()),
              (std::vector<std::string>{"Material " + uuid(10).string() +
                                        ": extracted payload unavailable or invalid."}));

    // Changed again during the second search: the search fails.
    EXPECT_EQ(serviceErrorOf([&] { searchWith(damagedByThePage, checks); }),
              Kind::unavailablePayload);
}

// Fixes the JSON keys as well as the round trip, because a renamed key would still survive
// encoding and decoding by the same code.
TEST(SearchCoding, pageAndQueryRoundTripWithTheirKeys) {
    ContextQuery q = query({uuid(1)}, "x", 5, 0);
    q.materialIDs = std::vector<Uuid>{uuid(2)};
    EXPECT_EQ(decodeJson<ContextQuery>(encodeJson(q)), q);
    // Absent optional fields are left out altogether, not written as null, and the keys come in
    // alphabetical order.
    EXPECT_EQ(encodeJson(query({uuid(1)}, "x", 5, 0)),
              R"({"classIDs":[")" + uuid(1).string() + R"("],"limit":5,"offset":0,"text":"x"})");
    ContextSearchPage page;
    page.total = 3;
    page.repositoryRevision = 7;
    page.omissions = {"Gone."};
    EXPECT_EQ(encodeJson(page),
              R"({"omissions":["Gone."],"repositoryRevision":7,"results":[],"total":3})");
    // Set only now, because the text above shows that a page without a next offset has no such
    // key.
    page.nextOffset = 2;
    EXPECT_EQ(decodeJson<ContextSearchPage>(encodeJson(page)), page);
}

}  // namespace context_search_test
}  // namespace velto
