/*
 * Decodes plain-text bytes to UTF-8 or throws, without ever guessing an encoding. decodePlainText
 * passes valid UTF-8 through unchanged and otherwise lets the first two bytes choose the byte
 * order for decodeUTF16.
 */
#include "services/extraction/PlainText.h"

#include <cstdint>
#include <optional>

#include "platform/Text.h"
#include "services/ContextServiceError.h"

namespace velto {
namespace {

// UTF-16 code units after the byte-order mark; nothing when a surrogate is unpaired or a
// byte is left over.
std::optional<std::string> decodeUTF16(std::string_view units, bool bigEndian) {
    // An even size also lets unitAt read the second byte of a unit unchecked.
    if (units.size() % 2 != 0) return std::nullopt;
    auto unitAt = [&](std::size_t i) -> char16_t {
        auto first = static_cast<unsigned char>(units[i]);
        auto second = static_cast<unsigned char>(units[i + 1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    };
    std::string out;
    // A two-byte unit grows to at most three UTF-8 bytes, and a four-byte pair stays at four, so
    // half as much again is enough.
    out.reserve(units.size() + units.size() / 2);
    for (std::size_t i = 0; i < units.size(); i += 2) {
        char16_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit < 0xD800 || unit > 0xDBFF) {
            appendUTF8(out, unit);
            continue;
        }
        // The unit is now a high surrogate and needs a partner.
        if (i + 2 >= units.size()) return std::nullopt;
        char16_t low = unitAt(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        appendUTF8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return out;
}

}  // namespace

std::string decodePlainText(std::string_view bytes) {
    // Trying UTF-8 first cannot hide a UTF-16 mark, because FF and FE never occur in valid UTF-8.
    if (isValidUTF8(bytes)) return std::string(bytes);
    if (bytes.size() >= 2) {
        auto first = static_cast<unsigned char>(bytes[0]);
        auto second = static_cast<unsigned char>(bytes[1]);
        std::optional<std::string> text;
        if (first == 0xFF && second == 0xFE) text = decodeUTF16(bytes.substr(2), false);
        if (first == 0xFE && second == 0xFF) text = decodeUTF16(bytes.substr(2), true);
        if (text) return std::move(*text);
    }
    throw ContextServiceError::invalidText();
}

}  // namespace velto
