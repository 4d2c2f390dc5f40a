// Lecture transcripts: a transcript file of the feed as the import decodes and checks it, and
// the same bytes as a stored transcript payload read back for citations. A broken transcript
// must fail with JsonDecodeError or FeedImportError.

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/feed/FeedFormat.h"
#include "services/feed/FeedImportError.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/AcceptedTranscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = velto::fuzzing::inputText(data, size);
    try {
        velto::JsonDocument document(text);
        try {
            const auto payload = velto::JsonCoder<velto::FeedPayload>::read(document.root());
            velto::FeedImporter::validateCues(payload.cues, payload.audioEvents);
        } catch (const velto::JsonDecodeError&) {
        } catch (const velto::FeedImportError&) {
        }
        try {
            (void)velto::JsonCoder<velto::BoundTranscript>::read(document.root());
        } catch (const velto::JsonDecodeError&) {
        }
    } catch (const velto::JsonDecodeError&) {
    }
    return 0;
}
