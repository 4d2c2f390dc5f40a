#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/extraction/ExtractionDocument.h"

// Cutting text into passages, apart from the file readers: search and the bridge cut stored
// texts without linking the PDF and RTF readers.

namespace velto {

// Largest text passage, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumPassageBytes = 4'096;

// The steps every non-PDF reader ends with: over 16 MiB fails with extractionTooLarge, blank
// text fails with invalidText, otherwise the untrimmed text cut by textPassages, no warning.
ExtractionDocument textDocument(std::string text);

// Cuts a text into `text` passages that tile it from byte 0 to its end. Cuts fall only where
// the next Unicode scalar would push a passage past 4,096 bytes (never at lines or words), so
// every passage but the last holds 4,093 to 4,096 bytes. An empty text gives no passage.
std::vector<ExtractedPassage> textPassages(std::string_view text);

}  // namespace velto
