/*
 * Encodes a stored grant as a JSON object and decodes it under the same two keys, both required,
 * so the two must change together.
 */
#include "Velto_Desktop/model/StoredGrant.h"

namespace velto {

void JsonCoder<StoredGrant>::write(JsonWriter& w, const StoredGrant& v) {
    w.beginObject();
    w.key("clientID");
    w.write(v.clientID);
    w.key("grant");
    w.write(v.grant);
    w.endObject();
}

StoredGrant JsonCoder<StoredGrant>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return StoredGrant{o.required<Text>("clientID"), o.required<GoogleDesktopGrant>("grant")};
}

}  // namespace velto
