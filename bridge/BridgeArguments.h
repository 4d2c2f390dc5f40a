#pragma once

// Readers that turn a tool's JSON arguments into checked values. UTF-8 bytes are counted and
// nothing is trimmed. An argument is absent when its key is missing; a key holding null is
// present. Each reader throws a BridgeFailure whose message names the argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/JSONValue.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

struct BridgeToolContext;

// A string of 1 to `maximum` bytes; else "Invalid or missing <key>.".
std::string requiredString(const JSONValue& arguments, std::string_view key, std::size_t maximum);
// A string of at most 36 bytes in the hyphenated UUID form (either case); "Invalid or missing
// <key>." from the string check, "Invalid <key>." when it is not a UUID.
Uuid requiredUUID(const JSONValue& arguments, std::string_view key);
// Absent or null: none; a UUID string: the UUID; else "Invalid <key>.".
std::optional<Uuid> optionalUUID(const JSONValue& arguments, std::string_view key);
// Absent: the fallback (not range-checked); a whole JSON number inside the closed range; else
// "Invalid <key>." (also for null and for numbers written as text).
std::int64_t optionalInteger(const JSONValue& arguments, std::string_view key,
                             std::int64_t fallback, std::int64_t minimum, std::int64_t maximum);

// "class_ids": an array of 1 to 32 UUID strings ("Choose explicit class_ids.", "Invalid
// class_ids."), then checked against the grant and the library (requireClasses). In the order
// given.
std::vector<Uuid> classIDs(const JSONValue& arguments, const BridgeToolContext& context);
// "material_ids": absent gives none; else an array of 1 to 128 UUID strings ("Invalid
// material_ids."), all different ("Duplicate material_ids are not allowed."). In the order
// given.
std::optional<std::vector<Uuid>> optionalMaterialIDs(const JSONValue& arguments);
// "event_from" / "event_until": absent gives none; else a 1 to 64-byte internet date-time with
// a zone, read with and then without fractional seconds; else "<key> must be an ISO8601
// instant including a timezone.".
std::optional<Instant> instant(const JSONValue& arguments, std::string_view key);

}  // namespace velto
