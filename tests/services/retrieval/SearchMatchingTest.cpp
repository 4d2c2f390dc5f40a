/*
 * Tests text search from folding a query to cutting an excerpt, on small inputs whose results can
 * be worked out by hand. Queries and texts go through the same fold and are compared as folded
 * bytes, while excerpts and match ranges must lead back to bytes of the original text. The passage
 * tests start from two chunks and check when a third, joined passage is added for a word cut in
 * two. That cut is also compared with a slow reference written out here, over pseudo-random texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Graphemes.h"
#include "platform/Text.h"
#include "services/extraction/TextExtraction.h"
#include "services/retrieval/SearchFolding.h"
#include "services/retrieval/SearchMatching.h"

namespace velto {
namespace search_matching_test {

// Folds title and text first, as matchScore takes them already folded; the query goes in raw
// because queryTokens folds it itself. The result is empty when some token is missing, which
// differs from a score of 0.
std::optional<std::int64_t> score(std::string_view title, std::string_view text,
                                  std::string_view query) {
    return matchScore(searchFold(title), searchFold(text), queryTokens(query));
}

TEST(SearchFolding, ignoresCaseAndDiacriticsAndComposes) {
    EXPECT_EQ(searchFold("Résumé"), "resume");
    EXPECT_EQ(searchFold("RESUME"), "resume");
    EXPECT_EQ(searchFold("Re\u0301sume\u0301"), "resume");
    EXPECT_EQ(searchFold("Straße"), "strasse");
    EXPECT_EQ(searchFold("ÅNGSTRÖM"), "angstrom");
    // The ASCII shortcut gives exactly what the general fold gives.
    const std::string ascii = "Hello, World!\r\n\tTAB 0123 ~";
    EXPECT_EQ(searchFold(ascii), foldCaseAndDiacritics(ascii));
}

// Text folded or split in stretches must give what the whole text gives.
TEST(SearchFolding, stretchwiseFoldAndCharactersAgreeWithTheWholeText) {
    // The samples put characters of several scalars where a fold done in stretches could split
    // them: an accent after a plain letter, a mark with no letter before it, joined emoji, CR LF,
    // and a CR followed by a mark.
    const std::vector<std::string> texts = {
        "Plain ASCII only\r\nwith CR LF",
        "Cafe\u0301 au lait, RE\u0301SUME\u0301 x",
        "\u1100\u1161\u11A8 Hangul jamo then \uAC00",
        "Zahl \u06001 prepended, \u0915\u094D\u0937 conjunct",
        "emoji \U0001F469\u200D\U0001F4BB and flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7!",
        "\u0301leading mark, trailing e\u0301",
        "Stra\u00DFe \u0130stanbul \u03A3\u039F\u03A6\u0399\u0391",
        "\r\u0301\n\r\n",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(searchFold(text), foldCaseAndDiacritics(text)) << text;
        // The boundaries include both 0 and the end, so n characters give n + 1 entries; that is
        // why one is taken off.
        EXPECT_EQ(characterBoundaries(text).size() - 1, graphemeCount(text)) << text;
    }
}

TEST(SearchFolding, charactersAreGraphemeClusters) {
    EXPECT_EQ(characterBoundaries("a\r\nb"), (std::vector<std::size_t>{0, 1, 3, 4}));
    EXPECT_EQ(characterBoundaries("e\u0301x"), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(characterBoundaries(""), (std::vector<std::size_t>{0}));
}

TEST(QueryTokens, foldedAndSplitAtAnyWhiteSpace) {
    EXPECT_EQ(queryTokens("  Résumé\tGRAPH\u00A0x \u2028 y\r\n"),
              (QueryTokens{"resume", "graph", "x", "y"}));
    EXPECT_EQ(queryTokens("a a"), (QueryTokens{"a", "a"}));
    EXPECT_TRUE(queryTokens(" \n\t ").empty());
    EXPECT_TRUE(queryTokens("").empty());
}

TEST(MatchScore, everyTokenMustOccurInTitleOrText) {
    EXPECT_TRUE(score("", "My RESUME", "Résumé"));
    EXPECT_TRUE(score("", "my résumé", "Résumé"));
    EXPECT_TRUE(score("", "Resume", "Résumé"));
    EXPECT_EQ(score("", "Paragraphs", "graph"), 1);
    EXPECT_EQ(score("Graph theory", "nothing here", "graph"), 1) << "title alone matches";
    EXPECT_EQ(score("", "graph but no tree", "graph tree"), 2);
    EXPECT_EQ(score("", "graph only", "graph tree"), std::nullopt);
    // With no tokens nothing can be missing, so the score is 0 and not an empty result.
    EXPECT_EQ(score("", "anything", ""), 0);
    EXPECT_EQ(score("Title", "text", "   "), 0);
}

TEST(MatchScore, countsNonOverlappingRepeatsAndCapsEachToken) {
    EXPECT_EQ(score("", "aaaa", "aa"), 2);
    // The token occurs once in the title and twice in the text, so each copy of it in the query
    // counts 3.
    EXPECT_EQ(score("a", "a b a", "a a"), 6) << "a repeated token counts again";
    std::string many;
    for (int i = 0; i < 250; ++i) many += "word ";
    EXPECT_EQ(score("", many, "word"), 100);
    EXPECT_EQ(score("word", many, "word x"), std::nullopt);
    EXPECT_EQ(score("word", many + " x", "word x"), 101) << "title and text share one cap";
}

// Two touching text chunks as the chunker cuts them.
std::vector<ExtractedPassage> chunks(std::string first, std::string second) {
    // Locators hold a byte offset and a length, so the second chunk starts exactly where the first
    // ends. Without that contact the two are not joined.
    const auto firstLength = std::int64_t(first.size());
    return {
        {SourceLocator::text(0, firstLength), Text(first)},
        {SourceLocator::text(firstLength, std::int64_t(second.size())), Text(second)},
    };
}

TEST(BoundaryPassages, wordCutBetweenChunksIsJoined) {
    const auto passages = chunks("we need more inform", "ation about it");
    const auto withInformation = searchPassages(passages, queryTokens("information"));
    // The joined passage comes after the two originals, which keep their places. Its locator
    // covers both chunks: 19 + 14 = 33 bytes.
    ASSERT_EQ(withInformation.size(), 3u);
    EXPECT_EQ(withInformation[2].locator, SourceLocator::text(0, 33));
    EXPECT_EQ(withInformation[2].text.str(), "we need more information about it");
    EXPECT_FALSE(matchScore("", searchFold(passages[0].text), queryTokens("information")));
    EXPECT_FALSE(matchScore("", searchFold(passages[1].text), queryTokens("information")));

    // "form" lies wholly in the first chunk: found there, no joined passage.
    EXPECT_EQ(searchPassages(passages, queryTokens("form")).size(), 2u);
    EXPECT_TRUE(matchScore("", searchFold(passages[0].text), queryTokens("form")));
    EXPECT_EQ(searchPassages(passages, queryTokens("ma")).size(), 3u) << "two bytes across";
    EXPECT_EQ(searchPassages(passages, queryTokens("m")).size(), 2u) << "one byte never spans";
    EXPECT_EQ(searchPassages(passages, {}).size(), 2u);
    EXPECT_EQ(searchPassages(passages, queryTokens("zzz information")).size(), 3u)
        << "any token spanning the cut is enough";
}

TEST(BoundaryPassages, noJoinAtWhiteSpaceOrPagesOrGaps) {
    // Both sides of the cut are tried: white space at the end of the first chunk or at the start
    // of the second means that no word crosses it.
    EXPECT_EQ(searchPassages(chunks("more ", "information"), queryTokens("moreinformation")).size(),
              2u);
    EXPECT_EQ(searchPassages(chunks("more", " information"), queryTokens("moreinformation")).size(),
              2u);
    const std::vector<ExtractedPassage> pages = {{SourceLocator::page(1), "infor"},
                                                 {SourceLocator::page(2), "mation"}};
    EXPECT_EQ(searchPassages(pages, queryTokens("information")).size(), 2u);
    std::vector<ExtractedPassage> gap = chunks("infor", "mation");
    gap[1].locator = SourceLocator::text(6, 6);
    EXPECT_EQ(searchPassages(gap, queryTokens("information")).size(), 2u);
}

TEST(BoundaryPassages, cutInsideACharacterCountsTheWholeCharacter) {
    // "café" decomposed, cut between the "e" and its accent: the token "cafe" ends inside the
    // character at the cut and so spans it.
    const auto passages = chunks("le cafe", "\u0301 noir");
    const auto found = searchPassages(passages, queryTokens("café"));
    // The first chunk already contains "cafe" by itself, yet the joined passage is still added,
    // unlike the "form" case above.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].text.str(), "le cafe\u0301 noir");
}

TEST(BoundaryPassages, realChunkerCutsAreFound) {
    // The blank is byte 4,090 and "infor" fills 4,091 to 4,095, so the first passage ends after
    // 4,096 bytes, inside the word.
    std::string text(4'090, 'x');
    text += " information theory";
    const auto passages = textPassages(text);
    ASSERT_EQ(passages.size(), 2u);
    ASSERT_EQ(passages[0].text.str().substr(4'091), "infor");
    EXPECT_EQ(searchPassages(passages, queryTokens("INFORMATION")).size(), 3u);
}

// The cut of two chunks worked out the plain way, over every character of both texts.
std::optional<BoundaryCut> referenceCut(std::string_view first, std::string_view second) {
    const auto firstBoundaries = characterBoundaries(first);
    const auto secondBoundaries = characterBoundaries(second);
    // The test for empty texts must come first: an empty text has the single boundary 0, and
    // size() - 2 would wrap around. Otherwise that entry is where the last character starts.
    if (first.empty() || second.empty() ||
        isWhiteSpaceCharacterAt(first, firstBoundaries[firstBoundaries.size() - 2]) ||
        isWhiteSpaceCharacterAt(second, 0))
        return std::nullopt;
    std::size_t tailStart = 0;
    for (std::size_t i = firstBoundaries.size() - 1; i-- > 0;)
        if (isWhiteSpaceCharacterAt(first, firstBoundaries[i])) {
            tailStart = firstBoundaries[i + 1];
            break;
        }
    std::size_t headEnd = second.size();
    for (std::size_t i = 0; i + 1 < secondBoundaries.size(); ++i)
        if (isWhiteSpaceCharacterAt(second, secondBoundaries[i])) {
            headEnd = secondBoundaries[i];
            break;
        }
    const std::string joined =
        std::string(first.substr(tailStart)) + std::string(second.substr(0, headEnd));
    // Boundaries are taken anew on the joined text, because an accent that opens the second text
    // merges with the letter before it.
    const auto joinedBoundaries = characterBoundaries(joined);
    std::size_t cut = first.size() - tailStart;
    bool moved = false;
    while (std::find(joinedBoundaries.begin(), joinedBoundaries.end(), cut) ==
           joinedBoundaries.end()) {
        // Steps back one whole scalar at a time. The loop ends at 0 at the latest, which is a
        // boundary of any text.
        do --cut;
        while (!isScalarBoundary(joined, cut));
        moved = true;
    }
    // For "cafe" cut before its accent, the joined text has boundaries 0, 1, 2, 3 and 6. The cut
    // at 4 moves to 3, giving 3 folded bytes before the cut and 1, the "e", at it.
    BoundaryCut result{.first = 0,
                       .folded = searchFold(joined),
                       .foldedBeforeCut = searchFold(joined.substr(0, cut)).size(),
                       .foldedAtCut = 0,
                       .cutInsideCharacter = moved};
    if (moved) {
        const std::size_t next =
            *std::upper_bound(joinedBoundaries.begin(), joinedBoundaries.end(), cut);
        result.foldedAtCut = searchFold(joined.substr(cut, next - cut)).size();
    }
    return result;
}

TEST(BoundaryPassages, cutsAgreeWithTheWholeTextReference) {
    const std::vector<std::string> pieces = {"word", "Wort",    " ",      "\u00A0",
                                             "\r\n", "e\u0301", "\u00E9", "\u1100\u1161",
                                             "\t",   "x",       "\u2028", "ß"};
    // A fixed seed makes each run test the same texts, so a failure can be repeated.
    std::uint64_t state = 7;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::size_t(state >> 33);
    };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // At least two pieces mean at least two bytes, so the modulus text.size() - 1 below is not
        // zero.
        const std::size_t count = 2 + next() % 12;
        for (std::size_t i = 0; i < count; ++i) text += pieces[next() % pieces.size()];
        std::size_t cut = 1 + next() % (text.size() - 1);
        while (!isScalarBoundary(text, cut)) --cut;
        // The cut fell inside the first scalar and went back to 0, which would leave the first
        // chunk empty.
        if (cut == 0) continue;
        const auto passages = chunks(text.substr(0, cut), text.substr(cut));
        const auto cuts = boundaryCuts(passages);
        const auto expected = referenceCut(passages[0].text, passages[1].text);
        ASSERT_EQ(cuts.size(), expected ? 1u : 0u) << text << " cut at " << cut;
        if (!expected) continue;
        EXPECT_EQ(cuts[0].folded, expected->folded) << text;
        EXPECT_EQ(cuts[0].foldedBeforeCut, expected->foldedBeforeCut) << text;
        EXPECT_EQ(cuts[0].foldedAtCut, expected->foldedAtCut) << text;
        EXPECT_EQ(cuts[0].cutInsideCharacter, expected->cutInsideCharacter) << text;
    }
}

std::string excerptOf(const std::string& text, std::string_view query) {
    return excerpt(text, queryTokens(query));
}

TEST(Excerpt, shortTextIsItsOwnExcerpt) {
    const std::string exact(2'048, 'a');
    EXPECT_EQ(excerptOf(exact, "zzz"), exact);
    const std::string longer(2'049, 'a');
    EXPECT_EQ(excerptOf(longer, "zzz").size(), 2'048u);
}

TEST(Excerpt, windowAroundTheFirstMatch) {
    std::string text(3'000, 'a');
    text.replace(100, 6, "needle");
    EXPECT_EQ(excerptOf(text, "needle"), text.substr(0, 2'048)) << "nothing skipped at the start";

    std::string words;
    while (words.size() < 12'000) words += "lorem ipsum ";
    words.replace(10'000, 6, "NEEDLE");
    const std::string cut = excerptOf(words, "needle");
    // The lead of 512 bytes starts at 9,488; the excerpt begins after the next blank.
    const std::size_t expectedStart = words.find(' ', 9'488) + 1;
    EXPECT_EQ(cut, words.substr(expectedStart, 2'048));
}

TEST(Excerpt, longMatchStartsAtTheMatch) {
    std::string text = "intro ";
    // The match alone overfills the window, so the lead before it is dropped: the excerpt starts
    // at 6, not at 0.
    const std::string token(3'000, 'q');
    text += token + " outro";
    const std::string cut = excerptOf(text, token);
    EXPECT_EQ(cut, token.substr(0, 2'048));
}

TEST(Excerpt, neverCutsAScalar) {
    std::string text;
    while (text.size() < 6'000) text += "ééé ";
    text += "needle";
    // The three queries match at the end, nowhere and at the start, so the window is cut at
    // different places among the two-byte letters.
    for (const char* query : {"needle", "zzz", "é"}) {
        const std::string cut = excerptOf(text, query);
        EXPECT_LE(cut.size(), 2'048u);
        EXPECT_TRUE(isValidUTF8(cut)) << query;
        EXPECT_NE(text.find(cut), std::string::npos);
    }
}

TEST(Excerpt, titleOnlyMatchShowsTheTextStart) {
    std::string text;
    while (text.size() < 5'000) text += "€";
    const std::string cut = excerptOf(text, "title");
    // Each sign takes three bytes: 682 of them make 2,046, and 2,048 would end inside the next.
    EXPECT_EQ(cut.size(), 2'046u) << "cut back to a scalar boundary";
    EXPECT_EQ(text.compare(0, cut.size(), cut), 0);
}

using Range = std::pair<std::size_t, std::size_t>;

TEST(OriginalMatch, mapsFoldedMatchesToCharacters) {
    // Ranges are half-open byte offsets in the original: each accented letter takes two bytes, so
    // eight bytes stand for six folded ones.
    EXPECT_EQ(originalMatch("resume", "My RÉSUMÉ here"), Range(3, 11));
    EXPECT_EQ(originalMatch("cafe", "le cafe\u0301!"), Range(3, 9));
    EXPECT_EQ(originalMatch("zzz", "abc"), std::nullopt);
    EXPECT_EQ(originalMatch("a", ""), std::nullopt);
    // "ss" found inside the fold of "ß" covers the whole character.
    EXPECT_EQ(originalMatch("ss", "Straße"), Range(4, 6));
    // Only half of the fold of "ß": widened to the character.
    EXPECT_EQ(originalMatch("as", "Straße"), Range(3, 6));
}

TEST(OriginalMatch, crlfLinesKeepOffsets) {
    std::string text;
    // Four letters of each line shrink from two bytes to one when folded, so folded offsets fall
    // further behind the original ones with each line.
    for (int line = 0; line < 5; ++line) text += "Ünïcödé line\r\n";
    text += "the NEEDLE is here";
    const auto match = originalMatch("needle", text);
    ASSERT_TRUE(match);
    EXPECT_EQ(text.substr(match->first, match->second - match->first), "NEEDLE");
}

}  // namespace search_matching_test
}  // namespace velto
