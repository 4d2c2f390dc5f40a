#pragma once

// Helpers shared by the parts of the Google client (not part of its interface).

#include <string>
#include <string_view>
#include <vector>

namespace velto::google_detail {

inline constexpr std::string_view kInvalidIdentifier =
    "Google returned an invalid item identifier.";
inline constexpr std::string_view kCannotConstruct = "Could not construct the Google request.";
inline constexpr std::string_view kAccountChanged =
    "The connected Gmail account changed. Search again to select a message from this account.";
inline constexpr std::string_view kTooDeep = "This message has too many nested MIME parts.";
// The content type of a Drive folder.
inline constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";
// A space, a middle dot (U+00B7) and a space.
inline constexpr std::string_view kSeparator = " \u00B7 ";

// Throws the client's error with this finished sentence.
[[noreturn]] void failWith(std::string_view sentence);

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

// The control characters of the rest of the system: general categories Cc and Cf.
bool isControlCharacter(char32_t c);
// True when the text holds a control character (Cc, Cf).
bool containsControlCharacter(std::string_view text);
// True when the text holds white space, a line break or a control character.
bool containsWhitespaceOrControl(std::string_view text);

// The pieces joined with `separator` between them.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// A whole decimal integer: one optional "+" or "-", then one or more ASCII digits
// only, within the signed 64-bit range.
bool readDecimal(std::string_view text, long long& value);

}  // namespace velto::google_detail
