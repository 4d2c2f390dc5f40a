#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/model/Citations.h"
#include "core/model/Materials.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace velto {

// The extractor that writes every new extraction document and material revision.
inline constexpr std::string_view kExtractorVersion = "velto-extract-1";
// Media type of a stored extraction document payload.
inline constexpr std::string_view kExtractionMediaType = "application/vnd.velto.extracted+json";
// The only format version written and read.
inline constexpr std::int64_t kExtractionSchemaVersion = 1;

// Limits of a document. Every material citation is a coordinate in a document, so these hold
// for every document that is written, and a document that breaks one is never returned.
inline constexpr std::size_t kMaximumExtractedBytes = 16'777'216;  // plainText, inclusive
inline constexpr std::size_t kMaximumExtractionPayloadBytes =
    35'651'584;  // stored bytes, inclusive
inline constexpr std::size_t kMaximumPassages = 100'000;
inline constexpr std::int64_t kMaximumPdfPages = 10'000;

// One citable passage of an extraction document: a PDF page (locator `page`) or a byte range
// of plainText (locator `text`).
struct ExtractedPassage {
    SourceLocator locator;
    Text text;

    bool operator==(const ExtractedPassage&) const = default;
};

// The stored, searchable text of one material revision, in one of two shapes decided by the
// first passage's locator:
// - text shape: `text` passages tile plainText from byte 0 to its end, each at least one byte,
//   each boundary between Unicode scalars, each passage's text equal to its range;
// - page shape: `page` passages with strictly increasing numbers in 1...10,000, non-empty
//   texts, and plainText equal to the texts joined by "\n\n".
struct ExtractionDocument {
    std::int64_t schemaVersion = kExtractionSchemaVersion;
    Text extractorVersion;
    Text plainText;
    std::vector<ExtractedPassage> passages;
    std::optional<Text> warning;  // only PDF extraction sets it
    std::optional<ImportedMaterialSource> importedSource;

    bool operator==(const ExtractionDocument&) const = default;
};

template <>
struct JsonCoder<ExtractedPassage> {
    static void write(JsonWriter& w, const ExtractedPassage& v);
    static ExtractedPassage read(const JsonValue& v);
};

template <>
struct JsonCoder<ExtractionDocument> {
    static void write(JsonWriter& w, const ExtractionDocument& v);
    static ExtractionDocument read(const JsonValue& v);
};

// Throws ContextServiceError::invalidText unless the document has schema version 1, at most
// 16 MiB of plainText, 1 to 100,000 passages and one of the two shapes above.
void checkExtractionDocument(const ExtractionDocument& document);

// The stored bytes: compact JSON, keys sorted, slashes unescaped, non-ASCII as UTF-8. Equal
// documents give equal bytes, so storing an unchanged document again yields the same
// payload. A document that could not be read back is refused here rather than stored:
// a broken shape fails with invalidText, bytes over the 34 MiB reading limit (text heavy in
// characters that JSON escapes) with extractionTooLarge.
std::string encodeExtractionDocument(const ExtractionDocument& document);

// Reads stored bytes: over 34 MiB fails with extractionTooLarge before any parsing; JSON and
// decoding errors pass through as JsonDecodeError; a decoded document that breaks the rules
// fails with invalidText.
ExtractionDocument decodeExtractionDocument(std::string_view bytes);

// The extraction document of a revision, read through `payload` (which verifies size and
// SHA-256 and whose errors pass through). A revision without a text reference fails with
// unsupportedExtraction; its extraction state is not consulted.
ExtractionDocument readExtractionDocument(const MaterialRevision& revision,
                                          const PayloadSource& payload);

}  // namespace velto
