#pragma once

#include <string>
#include <string_view>

namespace velto {

// The text of a plain-text or Markdown file: its bytes as UTF-8 when they are valid UTF-8
// (a UTF-8 byte-order mark stays in the text as U+FEFF); otherwise, when they begin with a
// UTF-16 byte-order mark (FF FE or FE FF), the rest decoded as UTF-16 in that byte order.
// Anything else, including UTF-16 with an unpaired surrogate or an odd byte count, fails with
// ContextServiceError::invalidText. Markdown is not interpreted: its markup is its text.
std::string decodePlainText(std::string_view bytes);

}  // namespace velto
