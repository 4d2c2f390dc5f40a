#pragma once

// The bridge's JSON value: every message it reads and every reply it writes. It is the
// platform's general value (nlohmann). An integer written without fraction or exponent that
// fits 64 bits is held exactly, so a request id comes back digit for digit; every other number
// is a 64-bit floating-point value (an integer too large for 64 bits is still a number, held
// as the nearest double). Numbers compare by value, so 1 and 1.0 are equal, and a whole
// double is written without a fraction.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace velto {

using JSONValue = nlohmann::json;

// Deepest nesting of arrays and objects accepted in one message. A client line is untrusted:
// without a bound a line of "[[[[..." would make the parse and the value's teardown as deep
// as the line is long.
inline constexpr std::size_t kMaximumJSONDepth = 128;

// Decodes one message: any JSON value (object, array, string, number, Boolean, null) with
// JSON white space around it. Throws JsonDecodeError for text that is not one JSON value, for
// text that is not UTF-8, and for nesting deeper than kMaximumJSONDepth.
JSONValue decodeJSONValue(std::string_view text);

// The wire form of a reply: compact, object keys in ascending byte order, "/" not escaped,
// whole numbers of ordinary size without a fraction. Throws JsonEncodeError when the value
// has no JSON form (a non-finite number, text that is not UTF-8).
std::string encodeJSONValue(const JSONValue& value);

// The value as a whole number: a number that is finite, whole and inside the signed 64-bit
// range; none for anything else (an integer written beyond that range included).
std::optional<std::int64_t> integerView(const JSONValue& value);

// A record's JSON form as a value, the way agents are shown records: instants as UTC internet
// date-times without a fraction, identifiers as upper-case UUID text, absent optional fields
// left out, "/" unescaped. Errors of writing or reading back pass to the caller.
template <class T>
JSONValue encodedJSONValue(const T& record) {
    JsonWriter::Options options;
    options.instantsAsInternetDateTime = true;
    return decodeJSONValue(encodeJson(record, options));
}

// The value of a member of an object; none when `value` is not an object or lacks the member.
// A member holding null is present.
const JSONValue* member(const JSONValue& value, std::string_view key);

}  // namespace velto
