#pragma once

// The JSON layer in one include: the canonical writer, the bounded reader and the coders of
// the plain kinds. A type becomes writable and readable by specialising JsonCoder<T>.
#include "platform/Instant.h"
#include "platform/Iso8601.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "platform/WebAddress.h"

namespace velto {

template <>
struct JsonCoder<Text> {
    static void write(JsonWriter& w, const Text& v) { w.string(v); }
    static Text read(const JsonValue& v) { return Text(v.string()); }
};

// Identifiers are written upper-case and read in either case.
template <>
struct JsonCoder<Uuid> {
    static void write(JsonWriter& w, const Uuid& v) { w.string(v.string()); }
    static Uuid read(const JsonValue& v) {
        auto uuid = Uuid::parse(v.string());
        if (!uuid) v.fail(JsonDecodeError::Kind::invalidValue, "Attempted to decode UUID from invalid UUID string.");
        return *uuid;
    }
};

// Instants are numbers of seconds since 2001-01-01 00:00:00 UTC.
template <>
struct JsonCoder<Instant> {
    static void write(JsonWriter& w, const Instant& v) {
        if (w.options().instantsAsInternetDateTime) {
            w.string(formatInternetDateTime(v));
        } else {
            w.real(v.secondsSinceReferenceDate);
        }
    }
    static Instant read(const JsonValue& v) { return Instant{v.real()}; }
};

template <>
struct JsonCoder<WebAddress> {
    static void write(JsonWriter& w, const WebAddress& v) { w.string(v.absoluteString); }
    static WebAddress read(const JsonValue& v) {
        auto address = WebAddress::parse(v.string());
        if (!address) v.fail(JsonDecodeError::Kind::invalidValue, "Invalid URL string.");
        return *address;
    }
};

}  // namespace velto
