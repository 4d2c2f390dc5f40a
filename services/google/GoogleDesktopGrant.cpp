/*
 * Writes a grant as a JSON object and reads it back, with both directions relying on the same
 * member names.
 */
#include "services/google/GoogleDesktopGrant.h"

namespace velto {

namespace {

// Repeated scopes in the array collapse into one.
std::set<Text> readScopes(const JsonValue& v) {
    std::set<Text> scopes;
    v.forEachElement(
        [&](const JsonValue& element) { scopes.insert(JsonCoder<Text>::read(element)); });
    return scopes;
}

}  // namespace

void JsonCoder<GoogleDesktopGrant>::write(JsonWriter& w, const GoogleDesktopGrant& v) {
    w.beginObject();
    w.field("accessToken", v.accessToken);
    w.field("expiresAt", v.expiresAt);
    w.field("refreshToken", v.refreshToken);
    // An empty set is still written, as an empty array, so it stays distinct from an absent one
    // after a round trip. Sets iterate in order, so equal grants give equal arrays.
    if (v.scopes) {
        w.key("scopes");
        w.beginArray();
        for (const Text& scope : *v.scopes) w.write(scope);
        w.endArray();
    }
    w.endObject();
}

GoogleDesktopGrant JsonCoder<GoogleDesktopGrant>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return GoogleDesktopGrant{
        .accessToken = o.required<Text>("accessToken"),
        .refreshToken = o.required<Text>("refreshToken"),
        .expiresAt = o.required<Instant>("expiresAt"),
        .scopes = o.optionalWith("scopes", readScopes),
    };
}

}  // namespace velto
