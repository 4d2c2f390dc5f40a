// The lecture feed's "index.json", written by the transcription server: decoding and the
// value rules the import applies to every recording and retirement. A broken index must fail
// with JsonDecodeError or FeedImportError.

#include "fuzz/FuzzInput.h"
#include "platform/Iso8601.h"
#include "platform/JsonReader.h"
#include "services/feed/FeedFormat.h"
#include "services/feed/FeedImportError.h"
#include "services/feed/FeedImporter.h"

using velto::FeedImporter;

// Decodes the bytes once, then runs the import's value checks on the result. An exception of a
// type not caught here leaves the function and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // When decoding fails, control goes straight to the outer catch and none of the checks
        // below run.
        const auto index =
            velto::decodeJson<velto::FeedIndex>(velto::fuzzing::inputText(data, size));
        (void)velto::parseInternetDateTime(index.exportedAt.str());
        // Both identifiers share one try, so a refused generation skips the producer but not the
        // recordings.
        try {
            FeedImporter::validateIdentifier(index.generationID.str(), "generation");
            FeedImporter::validateIdentifier(index.producer.id.str(), "producer");
        } catch (const velto::FeedImportError&) {
        }
        for (const velto::FeedRecording& recording : index.recordings) {
            // Caught per recording: if the second of three is refused, the third is still checked.
            // Within one recording, the first refusal skips its remaining checks.
            try {
                (void)FeedImporter::legacyTimestamp(recording.filename.str());
                (void)FeedImporter::validatedIdentity(recording.filename, recording.sizeBytes,
                                                      recording.sha256);
                FeedImporter::validateStatus(recording.status);
                // The job is optional, so it is dereferenced only when present.
                if (recording.acceptedJobID)
                    FeedImporter::validateIdentifier(recording.acceptedJobID->str(), "job");
            } catch (const velto::FeedImportError&) {
            }
        }
        for (const velto::FeedRetirement& retirement : index.retirements) {
            try {
                (void)FeedImporter::validatedIdentity(retirement.filename, retirement.sizeBytes,
                                                      retirement.sha256);
            } catch (const velto::FeedImportError&) {
            }
        }
    } catch (const velto::JsonDecodeError&) {
    }
    // Zero tells libFuzzer that the input may be kept in the corpus, refused or not.
    return 0;
}
