#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/library/ExtractionDocument.h"

namespace velto {

// Largest text passage, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumPassageBytes = 4'096;

// The extraction document of a file's bytes; `extension` is already lower-cased. Exactly
// "pdf" reads PDF pages, exactly "rtf" reads RTF, anything else reads plain text (UTF-8, or
// UTF-16 with a byte-order mark). The document has schema version 1, this extractor's
// version and no imported source. Throws ContextServiceError::extractionTooLarge or
// invalidText, or the RTF reader's RtfReadError unchanged. Works on memory only.
ExtractionDocument extract(std::string_view bytes, std::string_view extension);

// The steps every non-PDF reader ends with: over 16 MiB fails with extractionTooLarge, blank
// text fails with invalidText, otherwise the untrimmed text cut by textPassages, no warning.
ExtractionDocument textDocument(std::string text);

// Cuts a text into `text` passages that tile it from byte 0 to its end. Cuts fall only where
// the next Unicode scalar would push a passage past 4,096 bytes (never at lines or words), so
// every passage but the last holds 4,093 to 4,096 bytes. An empty text gives no passage.
std::vector<ExtractedPassage> textPassages(std::string_view text);

}  // namespace velto
