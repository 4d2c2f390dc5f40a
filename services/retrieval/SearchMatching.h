#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/extraction/ExtractionDocument.h"

namespace velto {

// The text side of context search: query tokens, the extra passages across a cut between two
// text chunks, the match test and its score, and the excerpt shown of a match. All of it is
// computation on strings, in the one folded form of SearchFolding.h.

// Longest excerpt, in UTF-8 bytes, and how far before its match an excerpt begins at most.
inline constexpr std::size_t kExcerptBytes = 2'048;
inline constexpr std::size_t kExcerptLeadBytes = 512;
// No token adds more than this to a passage's score, however often it occurs.
inline constexpr std::int64_t kMaximumTokenScore = 100;

// Folded, non-empty pieces of a query in their order; a repeated word stays repeated.
using QueryTokens = std::vector<std::string>;

// The query folded as a whole, then split at every white-space character.
QueryTokens queryTokens(std::string_view query);

// A pair of neighbouring text chunks that a query word may span: chunks `first` and
// `first + 1` whose ranges touch, neither side white space at the cut. Everything here follows
// from the two chunks alone, so it can be prepared once and tested against any query.
struct BoundaryCut {
    std::size_t first = 0;
    std::string folded;  // the folded last word of the first chunk and first word of the second
    std::size_t foldedBeforeCut = 0;  // folded bytes before the cut
    std::size_t foldedAtCut = 0;      // folded bytes of the character the cut fell inside, else 0
    // The chunks were cut inside a character (between a letter and its mark, say). Otherwise
    // the fold of both chunks together is the two folds joined.
    bool cutInsideCharacter = false;
};

// The cuts of a passage list worth testing: none unless it is made of text ranges (a document
// of pages is never joined) and has at least two passages.
std::vector<BoundaryCut> boundaryCuts(const std::vector<ExtractedPassage>& passages);

// True when some token, in token order, occurs in the cut's folded words so that it spans the
// cut (an occurrence that lies wholly on one side is found in that chunk already).
bool tokenSpansCut(const BoundaryCut& cut, const QueryTokens& tokens);

// The passage covering both chunks of a pair: their ranges together, their texts joined.
ExtractedPassage boundaryPassage(const ExtractedPassage& first, const ExtractedPassage& second);

// The given passages followed by one boundary passage per cut that a token spans, in the
// order of the pairs. Unchanged without tokens.
std::vector<ExtractedPassage> searchPassages(const std::vector<ExtractedPassage>& passages,
                                             const QueryTokens& tokens);

// The score of a passage whose title and text are given in folded form, or none when a token
// occurs in neither. Each token (repeats counting again) adds its non-overlapping occurrences,
// at most 100. Without tokens every passage matches with score 0. Tokens never hold white
// space, so counting title and text apart equals counting "title\ntext".
std::optional<std::int64_t> matchScore(std::string_view foldedTitle, std::string_view foldedText,
                                       const QueryTokens& tokens);

// The byte range [first, second) of `text`, from one character boundary to another, that a
// folded token matches; `foldedText` is searchFold(text). An occurrence whose ends fall on
// character boundaries of the text is preferred (that is what an insensitive comparison of the
// original finds); else the first occurrence is widened to the characters it touches.
std::optional<std::pair<std::size_t, std::size_t>> originalMatch(std::string_view token,
                                                                 std::string_view text,
                                                                 std::string_view foldedText);
std::optional<std::pair<std::size_t, std::size_t>> originalMatch(std::string_view token,
                                                                 std::string_view text);

// At most 2,048 bytes of `text` around the first match of the first token that has one; the
// text itself when it is short enough; its first 2,048 bytes (cut back to a scalar boundary)
// when no token matches. `foldedText` is searchFold(text), computed only when needed if absent.
std::string excerpt(std::string_view text, const QueryTokens& tokens,
                    const std::string* foldedText = nullptr);

}  // namespace velto
