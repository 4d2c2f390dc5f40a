#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Base64 of RFC 4648, standard alphabet ("+", "/"), with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// Reads the standard form only: a length that is a multiple of four, the standard alphabet,
// and "=" only as the last one or two characters. None for anything else (line breaks and
// blanks included). Bits left over in the last character are ignored, as most readers do.
std::optional<std::string> base64Decode(std::string_view text);

// Base64url (RFC 4648 section 5): "-" and "_" in place of "+" and "/", without padding, as
// OAuth (PKCE verifiers and challenges) writes it.
std::string base64URLEncode(std::string_view bytes);

// Reads base64url as mail and API services write it: "-" and "_" stand for "+" and "/", and
// the "=" padding may be left off (it is completed here). Past that it is as strict as
// base64Decode: any other character, white space included, misplaced padding, or a length
// that no padding can complete (one character past a whole group) is refused.
std::optional<std::string> base64URLDecode(std::string_view text);

}  // namespace velto
