#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Small text routines of the campus helpers, on ICU so that they read text the way the
// rest of the system does (Unicode white space, full case mappings, ICU regular
// expressions).

// True when the ICU regular expression `pattern` finds a match anywhere in the UTF-8 text.
// Text that is not UTF-8 never matches.
bool regexFinds(std::string_view pattern, std::string_view text);

// Full Unicode upper-casing, independent of the user's locale.
std::string uppercased(std::string_view text);

// The pieces of the text between runs of Unicode white space (line breaks included); no
// piece is empty.
std::vector<std::string> splitAtWhitespace(std::string_view text);

// True when `needle` occurs in `text` with letter case ignored.
bool containsIgnoringCase(std::string_view text, std::string_view needle);

// ISO 8859-1 bytes as UTF-8 text (every byte is one character, so this cannot fail).
std::string latin1ToUTF8(std::string_view bytes);

}  // namespace velto
