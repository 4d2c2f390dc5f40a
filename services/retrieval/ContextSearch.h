#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/model/ContextState.h"
#include "platform/Json.h"
#include "services/retrieval/SearchMatching.h"
#include "services/retrieval/SearchPassageCache.h"

namespace velto {

// Limits of a query, inclusive.
inline constexpr std::size_t kMaximumQueryClasses = 128;
inline constexpr std::size_t kMaximumQueryTextBytes = 4'096;
inline constexpr std::int64_t kMaximumQueryLimit = 100;
inline constexpr std::int64_t kMaximumQueryOffset = 100'000;
inline constexpr std::size_t kMaximumQueryMaterials = 1'000;
inline constexpr std::size_t kMaximumQueryTokens = 32;
// Omission sentences one page carries at most; later ones are dropped.
inline constexpr std::size_t kMaximumOmissions = 200;

// One search request. Holding or reading one checks nothing; search does.
struct ContextQuery {
    std::vector<Uuid> classIDs;  // 1 to 128, none twice
    Text text;                   // at most 4,096 bytes; may be empty
    std::int64_t limit = 0;      // page size, 1 to 100
    std::int64_t offset = 0;     // 0 to 100,000
    // Present: only these materials, and no history entries or transcripts (at most 1,000).
    std::optional<std::vector<Uuid>> materialIDs;
    std::optional<Instant> eventFrom;   // inclusive
    std::optional<Instant> eventUntil;  // inclusive

    bool operator==(const ContextQuery&) const = default;
};

struct ContextSearchResult {
    SourceCitation citation;
    Text title;
    Text excerpt;  // at most 2,048 bytes around the passage's first match
    Text provenance;
    Text sourceKind;       // always the citation's
    Text extractionState;  // "ready" for history entries and transcript cues

    bool operator==(const ContextSearchResult&) const = default;
};

struct ContextSearchPage {
    std::vector<ContextSearchResult> results;
    std::optional<std::int64_t> nextOffset;  // absent on the last page
    std::int64_t total = 0;                  // results of the whole search
    std::uint64_t repositoryRevision = 0;    // of the document the search read
    std::vector<Text> omissions;             // at most 200, in the order they arose

    bool operator==(const ContextSearchPage&) const = default;
};

template <>
struct JsonCoder<ContextQuery> {
    static void write(JsonWriter& w, const ContextQuery& v);
    static ContextQuery read(const JsonValue& v);
};
template <>
struct JsonCoder<ContextSearchResult> {
    static void write(JsonWriter& w, const ContextSearchResult& v);
    static ContextSearchResult read(const JsonValue& v);
};
template <>
struct JsonCoder<ContextSearchPage> {
    static void write(JsonWriter& w, const ContextSearchPage& v);
    static ContextSearchPage read(const JsonValue& v);
};

// The checks of a query made before anything is read, in order; each failure is invalidQuery.
void checkQuery(const ContextQuery& query);

// Every listed material must exist, belong to one of the query's classes, and lie inside the
// grant's material list and window (not the query's window); the first that does not is
// outOfScope.
void checkListedMaterials(const ContextState& state, const ContextQuery& query,
                          const std::optional<AgentGrant>& grant);

// "page 3", "UTF-8 bytes 0–12", a section's own name, "cues 4–7", "whole source".
std::string locatorLabel(const SourceLocator& locator);

// "<classID>|<sourceKind>|<sourceID>|<revisionID>|<id>", which orders results of equal score.
std::string sortKey(const SourceCitation& citation);

// The search proper, once the query is checked and the caller authorized: scans materials,
// history entries and transcripts of `state` in scope, matches, scores, orders and pages.
// Sources that cannot be read become omissions; nothing here throws for them.
//
// Every payload searched is read and verified at every call: through `payload` when its bytes
// are needed, through `check` (which verifies without keeping them) when the cache holds what
// matching needs; the payloads whose passages are cached are verified up front, so `check`
// must be safe to call from several threads at once. Results show their passages' own texts, which
// the cache does not keep: the page reads the extraction documents of its few sources again. Should
// one of those fail to read (it changed during the search), the search runs once more and omits it;
// a second such change makes the search fail with unavailablePayload.
ContextSearchPage searchAuthorized(const ContextState& state, const ContextQuery& query,
                                   const std::optional<AgentGrant>& grant,
                                   const QueryTokens& tokens, const PayloadSource& payload,
                                   const PayloadCheck& check, SearchPassageCache& cache);

}  // namespace velto
