#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/Json.h"
#include "platform/Text.h"

namespace velto {

// The student's Google OAuth client of the "Desktop app" type, read from the JSON file that
// Google's cloud console downloads for it. The field names are those of that file.
struct GoogleDesktopClient {
    // After read(): at most 511 bytes, every byte printable ASCII without space, ending with
    // Google's client-identifier suffix.
    Text client_id;
    // At most 4,096 bytes; absent when the file has none (a JSON null counts as none).
    std::optional<Text> client_secret;

    // Largest client file read; a larger one is refused before it is parsed.
    static constexpr std::size_t kMaximumFileBytes = 131'072;
    static constexpr std::size_t kMaximumClientIDBytes = 511;
    static constexpr std::size_t kMaximumSecretBytes = 4'096;
    // The domain Google's console gives every OAuth client identifier.
    static constexpr std::string_view kClientIDSuffix = ".apps.googleusercontent.com";

    // Reads and checks the bytes of a client file: an object whose "installed" member holds
    // "client_id" and, optionally, "client_secret"; every other member is ignored. Any defect
    // throws GoogleDesktopOAuthError::configuration, whose sentence says which file to choose.
    static GoogleDesktopClient read(std::string_view bytes);

    bool operator==(const GoogleDesktopClient&) const = default;
};

// The form the credential store keeps: "client_id" and, when present, "client_secret".
template <>
struct JsonCoder<GoogleDesktopClient> {
    static void write(JsonWriter& w, const GoogleDesktopClient& v);
    static GoogleDesktopClient read(const JsonValue& v);
};

}  // namespace velto
