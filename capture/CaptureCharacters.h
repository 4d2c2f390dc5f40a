#pragma once

#include <string>
#include <string_view>

namespace velto {

// The character classes of the synced class list and of recording file names. Text is UTF-8;
// each rule looks at single Unicode scalars.

// The space separators (category Zs) and U+000A...U+000D and U+0085: what is trimmed from
// names and course codes. The tab and the line and paragraph separators are not among them,
// so a name that begins with one keeps it (and fails as holding a control character or a
// line break).
bool isWhitespaceOrNewline(char32_t codePoint);
std::string trimWhitespaceAndNewlines(std::string_view text);

// U+000A...U+000D, U+0085, U+2028 and U+2029.
bool isNewline(char32_t codePoint);

// The characters of a course code, and the ones that survive in a recording's file name:
// every Unicode letter, mark and number, the space, "_" and "-".
bool isCourseCharacter(char32_t codePoint);

}  // namespace velto
