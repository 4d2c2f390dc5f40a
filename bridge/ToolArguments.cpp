#include "bridge/ToolArguments.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeFailure.h"
#include "platform/JsonReader.h"
#include "platform/Url.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/CitationLink.h"

namespace velto {

namespace {

// A requested citation whose JSON is not a citation's ("{}", or a link whose token carries
// such JSON) is refused as an invalid citation, like every other citation that does not
// decode, rather than with the reader's own error and the generic sentence.
template <class Decode>
SourceCitation citationOrInvalid(Decode&& decode) {
    try {
        return decode();
    } catch (const JsonDecodeError&) {
        throw ContextServiceError::invalidCitation();
    }
}

}  // namespace

SourceCitation decodedCitation(const JSONValue& value) {
    return decodeJson<SourceCitation>(encodeJSONValue(value));
}

SourceCitation sourceCitation(const JSONValue& arguments) {
    const JSONValue* citation = member(arguments, "citation");
    const JSONValue* link = member(arguments, "citation_url");
    if ((citation != nullptr) == (link != nullptr)) {
        throw BridgeFailure("Supply exactly one citation or citation_url.");
    }
    if (citation) return citationOrInvalid([&] { return decodedCitation(*citation); });
    const std::string text = requiredString(arguments, "citation_url", kMaximumCitationURLBytes);
    if (!Url::parse(text)) throw BridgeFailure("Invalid citation_url.");
    return citationOrInvalid([&] { return CitationLink::decode(text); });
}

std::optional<std::uint64_t> expectedVersion(const JSONValue& arguments) {
    const JSONValue* value = member(arguments, "expected_version");
    if (!value) return std::nullopt;
    const std::optional<std::int64_t> version = integerView(*value);
    if (!version || *version < kMinimumExpectedVersion || *version > kMaximumExpectedVersion) {
        throw BridgeFailure("Invalid expected_version.");
    }
    return std::uint64_t(*version);
}

std::vector<SourceCitation> proposalCitations(const JSONValue& arguments) {
    const JSONValue* value = member(arguments, "citations");
    if (!value) return {};
    if (!value->is_array() || value->size() > kMaximumProposalCitations) {
        throw BridgeFailure("Invalid citations.");
    }
    std::vector<SourceCitation> citations;
    for (const JSONValue& element : *value) citations.push_back(decodedCitation(element));
    return citations;
}

}  // namespace velto
