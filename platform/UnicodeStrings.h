#pragma once

// UTF-8 text to and from ICU's UTF-16 strings, for the code that calls ICU directly. ICU
// replaces an ill-formed UTF-8 sequence with U+FFFD; callers that must refuse such text check it
// first (isValidUTF8 in platform/Text.h).

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

inline icu::UnicodeString unicodeFromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

inline std::string utf8FromUnicode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace velto
