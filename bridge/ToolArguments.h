#pragma once

// The tool readers that produce citations and proposal fields, beside the general argument
// readers of bridge/BridgeArguments.h. Each throws a BridgeFailure whose message names the
// argument, or passes the JSON reader's or the citation link's error through (the agent then
// sees the generic sentence or the service's own).

#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/JSONValue.h"
#include "core/model/Citations.h"

namespace velto {

// Most citations one proposal may carry, and the bounds of an expected version.
inline constexpr std::size_t kMaximumProposalCitations = 32;
inline constexpr std::int64_t kMinimumExpectedVersion = 1;
inline constexpr std::int64_t kMaximumExpectedVersion = 1'000'000'000;
// Longest "citation_url" text, in UTF-8 bytes.
inline constexpr std::size_t kMaximumCitationURLBytes = 16'384;

// A JSON value read as a citation in its record form: written as JSON text and read back, so
// exactly the record's own reader decides. A value that is no citation fails with the JSON
// reader's error.
SourceCitation decodedCitation(const JSONValue& value);

// The citation of "get_source_passage" and "resolve_citation": exactly one of "citation" (a
// citation record; null counts as present) and "citation_url" (a citation link); else
// "Supply exactly one citation or citation_url.". A value or link that does not decode to a
// citation is ContextServiceError::invalidCitation.
SourceCitation sourceCitation(const JSONValue& arguments);

// "expected_version": absent gives none; else a whole number from 1 to 1,000,000,000, else
// "Invalid expected_version." (null included).
std::optional<std::uint64_t> expectedVersion(const JSONValue& arguments);

// "citations": absent gives none; else an array of at most 32 citation records, else
// "Invalid citations." (null and objects included). In the order given.
std::vector<SourceCitation> proposalCitations(const JSONValue& arguments);

}  // namespace velto
