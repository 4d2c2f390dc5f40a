#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Json.h"

namespace velto {

// The library document's canonical form: sorted members, "/" escaped.
inline constexpr JsonWriter::Options kDocumentJson{.escapeSlashes = true};

// Reads `json`, checks the value equals `expected`, and that writing it gives `json` again.
template <class T>
void expectCanonicalRoundTrip(const T& expected, const std::string& json) {
    EXPECT_EQ(encodeJson(expected, kDocumentJson), json);
    T decoded = decodeJson<T>(json);
    EXPECT_TRUE(decoded == expected) << json;
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), json);
}

}  // namespace velto
