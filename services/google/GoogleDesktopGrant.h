#pragma once

#include <optional>
#include <set>

#include "platform/Instant.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/WebAddress.h"

namespace velto {

// What a successful sign-in or refresh yields. The credential store keeps one per Google
// service and compares them to notice a grant that changed while a refresh was under way.
//
// Every grant the sign-in builds holds an access token of 1 to 16,384 bytes of printable
// ASCII without space, a refresh token of 1 to 16,384 bytes, an expiry 1 to 86,400 seconds
// after the reply was accepted, and a set of scopes that contains every scope requested.
struct GoogleDesktopGrant {
    Text accessToken;
    Text refreshToken;
    Instant expiresAt;
    // The scopes Google granted that were asked for now or held before. Absent only in a grant
    // decoded from an older stored form; absent equals only absent (never the empty set).
    std::optional<std::set<Text>> scopes;

    bool operator==(const GoogleDesktopGrant&) const = default;
};

// What the consent step hands to the token exchange.
struct GoogleConsentCode {
    Text code;            // the authorization code from the redirect, never empty
    WebAddress redirect;  // the loopback address sent in the consent request, to be sent again
    Text verifier;        // the PKCE verifier of this sign-in: 43 URL-safe Base64 characters

    bool operator==(const GoogleConsentCode&) const = default;
};

// "accessToken", "expiresAt" (seconds since 2001-01-01 UTC), "refreshToken" and "scopes" (an
// array, left out when absent; missing or null reads as absent). Reading checks types only.
template <>
struct JsonCoder<GoogleDesktopGrant> {
    static void write(JsonWriter& w, const GoogleDesktopGrant& v);
    static GoogleDesktopGrant read(const JsonValue& v);
};

}  // namespace velto
