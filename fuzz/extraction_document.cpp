// The extraction document: the text and passages of a material, stored as a payload and read
// back for search, citations and exports. Stored bytes that break its rules must fail with
// JsonDecodeError or ContextServiceError; a document that was read must encode to bytes that
// read back as the same document.

#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::ExtractionDocument document;
    try {
        document = velto::decodeExtractionDocument(velto::fuzzing::inputText(data, size));
    } catch (const velto::JsonDecodeError&) {
        return 0;
    } catch (const velto::ContextServiceError&) {
        return 0;
    }
    if (!(velto::decodeExtractionDocument(velto::encodeExtractionDocument(document)) == document))
        std::abort();
    return 0;
}
