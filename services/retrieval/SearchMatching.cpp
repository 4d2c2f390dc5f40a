#include "services/retrieval/SearchMatching.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <variant>

#include "platform/Text.h"
#include "services/retrieval/SearchFolding.h"

namespace velto {

namespace {

// The first occurrence of `needle` in `haystack`, or none. Search spends most of its time
// here, so where SSE2 is available candidates are found 16 positions at a time by comparing
// the needle's first and last bytes, and only those are compared in full.
const char* findBytes(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return haystack.data();
    if (needle.size() > haystack.size()) return nullptr;
    const std::size_t last = needle.size() - 1;
    const char* at = haystack.data();
    const char* const stop = haystack.data() + (haystack.size() - needle.size());  // last start
#if defined(__SSE2__)
    if (needle.size() > 1) {
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i final = _mm_set1_epi8(needle.back());
        while (stop - at >= 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last));
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, final))));
            while (mask != 0) {
                const int bit = __builtin_ctz(mask);
                if (std::memcmp(at + bit + 1, needle.data() + 1, last - 1) == 0) return at + bit;
                mask &= mask - 1;
            }
            at += 16;
        }
    }
#endif
    const void* found = ::memmem(at, std::size_t(haystack.data() + haystack.size() - at),
                                 needle.data(), needle.size());
    return static_cast<const char*>(found);
}

}  // namespace

QueryTokens queryTokens(std::string_view query) {
    const std::string folded = searchFold(query);
    const std::vector<std::size_t> boundaries = characterBoundaries(folded);
    QueryTokens tokens;
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (!isWhiteSpaceCharacterAt(folded, boundaries[i])) continue;
        if (boundaries[i] > pieceStart)
            tokens.push_back(folded.substr(pieceStart, boundaries[i] - pieceStart));
        pieceStart = boundaries[i + 1];
    }
    if (folded.size() > pieceStart) tokens.push_back(folded.substr(pieceStart));
    return tokens;
}

namespace {

const SourceLocator::TextRange* textRange(const ExtractedPassage& passage) {
    return std::get_if<SourceLocator::TextRange>(&passage.locator.value);
}

bool rangesTouch(const SourceLocator::TextRange& first, const SourceLocator::TextRange& second) {
    std::int64_t end = 0;
    return !__builtin_add_overflow(first.startUTF8, first.lengthUTF8, &end) &&
           end == second.startUTF8;
}

bool isASCIIWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Where the last word of `text` begins: just after its last white-space character, or 0.
std::size_t lastWordStart(std::string_view text, const std::vector<std::size_t>& boundaries) {
    for (std::size_t i = boundaries.size() - 1; i-- > 0;)
        if (isWhiteSpaceCharacterAt(text, boundaries[i])) return boundaries[i + 1];
    return 0;
}

// Where the first word of `text` ends: at its first white-space character, or its end.
std::size_t firstWordEnd(std::string_view text, const std::vector<std::size_t>& boundaries) {
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
        if (isWhiteSpaceCharacterAt(text, boundaries[i])) return boundaries[i];
    return text.size();
}

std::optional<BoundaryCut> cutBetween(std::size_t index, const ExtractedPassage& firstPassage,
                                      const ExtractedPassage& secondPassage) {
    const auto* firstRange = textRange(firstPassage);
    const auto* secondRange = textRange(secondPassage);
    if (!firstRange || !secondRange || !rangesTouch(*firstRange, *secondRange)) return std::nullopt;
    const std::string_view first = firstPassage.text;
    const std::string_view second = secondPassage.text;
    if (first.empty() || second.empty()) return std::nullopt;
    // Only the first chunk's last word and the second's first word matter; where an ASCII blank
    // begins a character, the characters before (or after) it need not be found at all.
    std::size_t suffixStart = 0;
    for (std::size_t at = first.size(); at-- > 1;) {
        if (isASCIIWhiteSpace(first[at]) && isPlainBoundary(first, at)) {
            suffixStart = at;
            break;
        }
    }
    const std::string_view suffix = first.substr(suffixStart);
    const std::vector<std::size_t> suffixBoundaries = characterBoundaries(suffix);
    if (isWhiteSpaceCharacterAt(suffix, suffixBoundaries[suffixBoundaries.size() - 2]))
        return std::nullopt;
    if (isWhiteSpaceCharacterAt(second, 0)) return std::nullopt;
    const std::size_t tailStart = suffixStart + lastWordStart(suffix, suffixBoundaries);

    std::size_t prefixEnd = second.size();
    for (std::size_t at = 1; at < second.size(); ++at) {
        if (isASCIIWhiteSpace(second[at]) && isPlainBoundary(second, at)) {
            prefixEnd = at;
            break;
        }
    }
    const std::string_view prefix = second.substr(0, prefixEnd);
    const std::size_t headEnd = firstWordEnd(prefix, characterBoundaries(prefix));
    std::string joined(first.substr(tailStart));
    joined.append(second.substr(0, headEnd));

    // Chunks are cut at scalars, not characters, so the cut may fall between a letter and its
    // combining mark; then it moves back onto the character's start, and the whole character
    // counts as lying at the cut.
    const std::vector<std::size_t> joinedBoundaries = characterBoundaries(joined);
    std::size_t cut = first.size() - tailStart;
    bool moved = false;
    while (!std::binary_search(joinedBoundaries.begin(), joinedBoundaries.end(), cut)) {
        do --cut;
        while (!isScalarBoundary(joined, cut));
        moved = true;
    }
    BoundaryCut result{.first = index,
                       .folded = searchFold(joined),
                       .foldedBeforeCut = 0,
                       .foldedAtCut = 0,
                       .cutInsideCharacter = moved};
    result.foldedBeforeCut = searchFold(std::string_view(joined).substr(0, cut)).size();
    if (moved) {
        const std::size_t next =
            *std::upper_bound(joinedBoundaries.begin(), joinedBoundaries.end(), cut);
        result.foldedAtCut = searchFold(std::string_view(joined).substr(cut, next - cut)).size();
    }
    return result;
}

bool occursWithin(std::string_view haystack, std::string_view needle) {
    return findBytes(haystack, needle) != nullptr;
}

}  // namespace

std::vector<BoundaryCut> boundaryCuts(const std::vector<ExtractedPassage>& passages) {
    std::vector<BoundaryCut> cuts;
    if (passages.size() < 2 || !textRange(passages.front())) return cuts;
    for (std::size_t i = 0; i + 1 < passages.size(); ++i) {
        if (auto cut = cutBetween(i, passages[i], passages[i + 1])) cuts.push_back(std::move(*cut));
    }
    return cuts;
}

bool tokenSpansCut(const BoundaryCut& cut, const QueryTokens& tokens) {
    const std::size_t g = cut.folded.size();
    const std::size_t l1 = cut.foldedBeforeCut;
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        const std::size_t k = token.size() - 1;
        const std::size_t from = l1 > k ? l1 - k : 0;
        const std::size_t to = std::min(l1 + cut.foldedAtCut + k, g);
        if (to <= from) continue;
        if (occursWithin(std::string_view(cut.folded).substr(from, to - from), token)) return true;
    }
    return false;
}

ExtractedPassage boundaryPassage(const ExtractedPassage& first, const ExtractedPassage& second) {
    const auto& firstRange = std::get<SourceLocator::TextRange>(first.locator.value);
    const auto& secondRange = std::get<SourceLocator::TextRange>(second.locator.value);
    Text text = first.text;
    text.append(second.text);
    return ExtractedPassage{
        .locator = SourceLocator::text(firstRange.startUTF8,
                                       firstRange.lengthUTF8 + secondRange.lengthUTF8),
        .text = std::move(text),
    };
}

std::vector<ExtractedPassage> searchPassages(const std::vector<ExtractedPassage>& passages,
                                             const QueryTokens& tokens) {
    std::vector<ExtractedPassage> result = passages;
    if (tokens.empty()) return result;
    for (const BoundaryCut& cut : boundaryCuts(passages)) {
        if (tokenSpansCut(cut, tokens))
            result.push_back(boundaryPassage(passages[cut.first], passages[cut.first + 1]));
    }
    return result;
}

namespace {

// Non-overlapping occurrences counted from the left, stopping at `limit`.
std::int64_t countOccurrences(std::string_view haystack, std::string_view needle,
                              std::int64_t limit) {
    std::int64_t count = 0;
    const char* at = haystack.data();
    const char* end = haystack.data() + haystack.size();
    while (count < limit && std::size_t(end - at) >= needle.size()) {
        const char* found = findBytes(std::string_view(at, std::size_t(end - at)), needle);
        if (!found) break;
        ++count;
        at = found + needle.size();
    }
    return count;
}

}  // namespace

std::optional<std::int64_t> matchScore(std::string_view foldedTitle, std::string_view foldedText,
                                       const QueryTokens& tokens) {
    std::int64_t score = 0;
    for (const std::string& token : tokens) {
        std::int64_t count = countOccurrences(foldedTitle, token, kMaximumTokenScore);
        count += countOccurrences(foldedText, token, kMaximumTokenScore - count);
        if (count == 0) return std::nullopt;
        score += count;
    }
    return score;
}

namespace {

// Walks the characters of a text, adding up the folded width of each, as far as asked.
class FoldedWidths {
  public:
    explicit FoldedWidths(std::string_view text)
        : text_(text), boundaries_(characterBoundaries(text)), totals_{0} {}

    // Folded offsets after 0, 1, 2... characters, computed up to the first that reaches
    // `offset` (or to the text's end).
    void reach(std::size_t offset) {
        while (totals_.back() < offset && totals_.size() < boundaries_.size()) {
            const std::size_t i = totals_.size() - 1;
            totals_.push_back(totals_.back() + width(boundaries_[i], boundaries_[i + 1]));
        }
    }
    // The index n with totals[n] == offset: the last one for a start, the first for an end.
    std::optional<std::size_t> alignedStart(std::size_t offset) {
        reach(offset + 1);
        auto range = std::equal_range(totals_.begin(), totals_.end(), offset);
        if (range.first == range.second) return std::nullopt;
        return std::size_t(range.second - totals_.begin()) - 1;
    }
    std::optional<std::size_t> alignedEnd(std::size_t offset) {
        reach(offset);
        auto found = std::lower_bound(totals_.begin(), totals_.end(), offset);
        if (found == totals_.end() || *found != offset) return std::nullopt;
        return std::size_t(found - totals_.begin());
    }
    // The first n >= from with totals[n] past (or, with `orEqual`, at least) the offset.
    std::optional<std::size_t> firstAfter(std::size_t offset, std::size_t from, bool orEqual) {
        reach(offset + 1);
        for (std::size_t n = std::max<std::size_t>(from, 1); n < totals_.size(); ++n) {
            if (totals_[n] > offset || (orEqual && totals_[n] == offset)) return n;
        }
        return std::nullopt;
    }
    std::size_t byteOffset(std::size_t characters) const { return boundaries_[characters]; }

  private:
    std::size_t width(std::size_t from, std::size_t to) const {
        const std::string_view character = text_.substr(from, to - from);
        if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) return 1;
        if (character == "\r\n") return 2;
        return searchFold(character).size();
    }

    std::string_view text_;
    std::vector<std::size_t> boundaries_;
    std::vector<std::size_t> totals_;
};

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> originalMatch(std::string_view token,
                                                                 std::string_view text,
                                                                 std::string_view foldedText) {
    if (text.empty() || token.empty()) return std::nullopt;
    if (isASCII(text)) {
        // The fold of ASCII is its lower case, byte for byte, so offsets carry over unchanged.
        const std::size_t at = foldedText.find(token);
        if (at == std::string_view::npos) return std::nullopt;
        return std::pair(at, at + token.size());
    }
    FoldedWidths widths(text);
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (std::size_t at = foldedText.find(token); at != std::string_view::npos;
         at = foldedText.find(token, at + 1)) {
        const std::size_t end = at + token.size();
        if (!first) first = std::pair(at, end);
        const auto startCharacter = widths.alignedStart(at);
        const auto endCharacter = startCharacter ? widths.alignedEnd(end) : std::nullopt;
        if (startCharacter && endCharacter && *endCharacter > *startCharacter)
            return std::pair(widths.byteOffset(*startCharacter), widths.byteOffset(*endCharacter));
    }
    if (!first) return std::nullopt;
    // No occurrence lines up with whole characters: take the characters the first one touches.
    const auto afterStart = widths.firstAfter(first->first, 1, false);
    if (!afterStart) return std::nullopt;
    const auto afterEnd = widths.firstAfter(first->second, *afterStart, true);
    if (!afterEnd) return std::nullopt;
    return std::pair(widths.byteOffset(*afterStart - 1), widths.byteOffset(*afterEnd));
}

std::optional<std::pair<std::size_t, std::size_t>> originalMatch(std::string_view token,
                                                                 std::string_view text) {
    return originalMatch(token, text, searchFold(text));
}

std::string excerpt(std::string_view text, const QueryTokens& tokens,
                    const std::string* foldedText) {
    if (text.size() <= kExcerptBytes) return std::string(text);
    std::string foldedHere;
    if (!foldedText) {
        foldedHere = searchFold(text);
        foldedText = &foldedHere;
    }
    std::optional<std::pair<std::size_t, std::size_t>> match;
    for (const std::string& token : tokens) {
        match = originalMatch(token, text, *foldedText);
        if (match) break;
    }
    if (!match) return prefixByScalars(text, kExcerptBytes);

    const std::size_t m = match->first;
    const std::size_t length = match->second - match->first;
    const std::size_t lead =
        length > kExcerptBytes ? 0 : std::min(kExcerptLeadBytes, kExcerptBytes - length);
    std::size_t start = m > lead ? m - lead : 0;
    while (start < m && !isScalarBoundary(text, start)) ++start;
    // Begin after a word break when there is one before the match, so the excerpt does not
    // open in the middle of a word; at the text's beginning there is nothing to skip.
    if (start > 0) {
        for (std::size_t at = start; at < m;) {
            std::size_t scalarLength = 1;
            const char32_t scalar = scalarAt(text, at, &scalarLength);
            at += scalarLength;
            if (isWhiteSpaceScalar(scalar)) {
                start = at;
                break;
            }
        }
    }
    std::size_t end = std::min(start + kExcerptBytes, text.size());
    while (end > start && !isScalarBoundary(text, end)) --end;
    return std::string(text.substr(start, end - start));
}

}  // namespace velto
