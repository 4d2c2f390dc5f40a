#pragma once

#include "platform/Json.h"
#include "platform/Text.h"
#include "services/google/GoogleDesktopGrant.h"

namespace velto {

// One Google grant as the credential store keeps it: with the identifier of the client it was
// issued to, so that a grant of a client that is no longer the stored one counts as absent.
struct StoredGrant {
    Text clientID;
    GoogleDesktopGrant grant;

    bool operator==(const StoredGrant&) const = default;
};

// "clientID" and "grant" (the grant's own JSON form).
template <>
struct JsonCoder<StoredGrant> {
    static void write(JsonWriter& w, const StoredGrant& v);
    static StoredGrant read(const JsonValue& v);
};

}  // namespace velto
