#include "services/google/GoogleDesktopClient.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "services/google/GoogleDesktopOAuthError.h"

namespace velto {

namespace {

// A client file is small and flat; anything nested deeper than this is not one.
constexpr std::size_t kClientFileMaxDepth = 16;

bool isPrintableAsciiWithoutSpace(unsigned char c) {
    return c >= 0x21 && c <= 0x7E;
}

bool isAcceptableClientID(std::string_view id) {
    return id.size() <= GoogleDesktopClient::kMaximumClientIDBytes &&
           id.ends_with(GoogleDesktopClient::kClientIDSuffix) &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return isPrintableAsciiWithoutSpace(static_cast<unsigned char>(c));
           });
}

// The "installed" object of a client file, or none when the file does not have that shape.
std::optional<GoogleDesktopClient> decodeInstalledClient(std::string_view bytes) {
    try {
        JsonDocument document(bytes, kClientFileMaxDepth);
        // Read inside the member's reader, while the path it names failures by is alive.
        return document.root().object().requiredWith("installed", [](const JsonValue& v) {
            JsonObject installed = v.object();
            return GoogleDesktopClient{
                .client_id = installed.required<Text>("client_id"),
                .client_secret = installed.optional<Text>("client_secret"),
            };
        });
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace

GoogleDesktopClient GoogleDesktopClient::read(std::string_view bytes) {
    const GoogleDesktopOAuthError refused(GoogleDesktopOAuthError::Kind::configuration);
    if (bytes.size() > kMaximumFileBytes) throw refused;
    std::optional<GoogleDesktopClient> client = decodeInstalledClient(bytes);
    if (!client || !isAcceptableClientID(client->client_id)) throw refused;
    if (client->client_secret && client->client_secret->size() > kMaximumSecretBytes) throw refused;
    return std::move(*client);
}

void JsonCoder<GoogleDesktopClient>::write(JsonWriter& w, const GoogleDesktopClient& v) {
    w.beginObject();
    w.field("client_id", v.client_id);
    w.optionalField("client_secret", v.client_secret);
    w.endObject();
}

GoogleDesktopClient JsonCoder<GoogleDesktopClient>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return GoogleDesktopClient{
        .client_id = o.required<Text>("client_id"),
        .client_secret = o.optional<Text>("client_secret"),
    };
}

}  // namespace velto
