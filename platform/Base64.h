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

}  // namespace velto
