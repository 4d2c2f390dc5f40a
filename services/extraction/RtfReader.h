#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"

namespace velto {

// RTF bytes that cannot be read as a document: they do not begin with "{\rtf", or their
// groups nest deeper than the reader follows.
class RtfReadError : public Error {
  public:
    using Error::Error;
};

// The plain text of an RTF document, as UTF-8.
//
// What counts as text: characters of the body, `\'hh` bytes and raw 8-bit bytes decoded
// through the code page in force (the document's `\ansicpg`, `\ansi`, `\mac`, `\pc` or `\pca`,
// or the font table's `\fcharset`/`\cpg` of the current `\f`), `\uN` (with its `\ucN` fallback
// skipped, surrogate pairs joined), and the control words that stand for characters: `\par`,
// `\line`, `\sect`, `\page` and `\row` give a line feed, `\tab` and `\cell` a tab, and the
// typographic symbols (`\emdash`, `\lquote`, `\bullet`, `\~`, ...) their characters.
// What is skipped: every `{\*...}` destination, the font, colour, style, list and information
// tables, pictures, headers, footers, footnotes, field instructions (field results are
// kept), object data and `\binN` data.
//
// The reader is a loop over the bytes with an explicit group stack (no recursion), so hostile
// nesting cannot exhaust the call stack; nesting past 512 groups fails with RtfReadError.
// A document whose final braces are missing is read up to its end.
std::string readRtfText(std::string_view bytes);

}  // namespace velto
