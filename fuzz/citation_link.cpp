// Citation links ("velto://citation/..."), which agents, the clipboard and other applications
// hand back. A malformed link must fail with ContextServiceError or JsonDecodeError; a link
// that was read must be written back as a link that reads as the same citation.

#include <cstdlib>
#include <optional>

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/CitationLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<velto::SourceCitation> citation;
    try {
        citation = velto::CitationLink::decode(velto::fuzzing::inputText(data, size));
    } catch (const velto::ContextServiceError&) {
        return 0;
    } catch (const velto::JsonDecodeError&) {
        return 0;
    }
    if (!(velto::CitationLink::decode(velto::CitationLink::url(*citation)) == *citation))
        std::abort();
    return 0;
}
