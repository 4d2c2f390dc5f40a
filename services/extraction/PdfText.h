#pragma once

#include <string_view>

#include "services/extraction/ExtractionDocument.h"

namespace velto {

// The page-shaped extraction document of PDF bytes: one passage per page with text, numbered
// from 1, plainText the page texts joined by "\n\n", and a warning when some page had no
// text (scanned pages need OCR). Bytes that do not open as a PDF, a locked PDF, more than
// 10,000 pages or no text at all fail with ContextServiceError::invalidText; page texts
// totalling more than 16 MiB (2 bytes counted per page for the separator) fail with
// extractionTooLarge as soon as the page that crosses the limit has been read.
ExtractionDocument extractPdf(std::string_view bytes);

// Drops poppler's own diagnostics on standard error (once per process); every user of
// poppler calls it before loading a document.
void silencePoppler();

// The note stored with a PDF whose pages did not all yield text.
inline constexpr std::string_view kPdfMissingTextWarning =
    "Some pages have no extractable text. Scanned pages require OCR outside Velto.";

}  // namespace velto
