/*
 * Turns a tool call's JSON arguments into typed values, or ends the call with a BridgeFailure.
 * Each reader looks its key up with member(), which gives a null pointer for an absent key, then
 * checks type and size before converting. The readers keep no state between calls and can run in
 * any order; classIDs alone also consults the context, once its whole list has parsed.
 */
#include "bridge/BridgeArguments.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "bridge/BridgeFailure.h"
#include "bridge/BridgeToolContext.h"
#include "platform/Iso8601.h"

namespace velto {
namespace {

std::string keyText(std::string_view key) {
    return std::string(key);
}

// Never returns, so callers may dereference their optional right after the check that calls this.
[[noreturn]] void invalid(std::string_view key) {
    throw BridgeFailure("Invalid " + keyText(key) + ".");
}

// A value that is no string and a string that is no UUID both give none, which leaves the wording
// of the refusal to the caller.
std::optional<Uuid> uuidText(const JSONValue& value) {
    if (!value.is_string()) return std::nullopt;
    return Uuid::parse(value.get_ref<const std::string&>());
}

}  // namespace

std::string requiredString(const JSONValue& arguments, std::string_view key, std::size_t maximum) {
    const JSONValue* value = member(arguments, key);
    // The order matters: the pointer and the type are tested before get_ref, which needs a string.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty() ||
        value->get_ref<const std::string&>().size() > maximum) {
        throw BridgeFailure("Invalid or missing " + keyText(key) + ".");
    }
    return value->get<std::string>();
}

Uuid requiredUUID(const JSONValue& arguments, std::string_view key) {
    // 36 is the length of the hyphenated form, so 37 characters fail here as "Invalid or missing",
    // while 36 wrong ones pass and are refused below.
    auto uuid = Uuid::parse(requiredString(arguments, key, 36));
    if (!uuid) invalid(key);
    return *uuid;
}

std::optional<Uuid> optionalUUID(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = member(arguments, key);
    if (!value || value->is_null()) return std::nullopt;
    auto uuid = uuidText(*value);
    if (!uuid) invalid(key);
    return uuid;
}

std::int64_t optionalInteger(const JSONValue& arguments, std::string_view key,
                             std::int64_t fallback, std::int64_t minimum, std::int64_t maximum) {
    const JSONValue* value = member(arguments, key);
    if (!value) return fallback;
    auto integer = integerView(*value);
    if (!integer || *integer < minimum || *integer > maximum) invalid(key);
    return *integer;
}

std::vector<Uuid> classIDs(const JSONValue& arguments, const BridgeToolContext& context) {
    const JSONValue* value = member(arguments, "class_ids");
    // The count is checked before any element is parsed, which bounds the work. Repeated ids are
    // not refused in this function.
    if (!value || !value->is_array() || value->empty() || value->size() > 32) {
        throw BridgeFailure("Choose explicit class_ids.");
    }
    std::vector<Uuid> ids;
    for (const JSONValue& element : *value) {
        auto uuid = uuidText(element);
        if (!uuid) throw BridgeFailure("Invalid class_ids.");
        ids.push_back(*uuid);
    }
    context.requireClasses(ids);
    return ids;
}

std::optional<std::vector<Uuid>> optionalMaterialIDs(const JSONValue& arguments) {
    const JSONValue* value = member(arguments, "material_ids");
    if (!value) return std::nullopt;
    if (!value->is_array() || value->empty() || value->size() > 128) {
        throw BridgeFailure("Invalid material_ids.");
    }
    std::vector<Uuid> ids;
    for (const JSONValue& element : *value) {
        auto uuid = uuidText(element);
        if (!uuid) throw BridgeFailure("Invalid material_ids.");
        ids.push_back(*uuid);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Searches only the ids before position i. For [a, b, a], i = 2 finds a at position 0 and
        // throws; for i = 0 the range is empty. With 128 ids at most, the quadratic scan stays
        // small.
        if (std::find(ids.begin(), ids.begin() + i, ids[i]) != ids.begin() + i) {
            throw BridgeFailure("Duplicate material_ids are not allowed.");
        }
    }
    return ids;
}

std::optional<Instant> instant(const JSONValue& arguments, std::string_view key) {
    const JSONValue* value = member(arguments, key);
    if (!value) return std::nullopt;
    // The pattern fixes the shape (a zone is required); the reader then checks the calendar.
    static const std::regex kShape(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]{1,9})?"
        "(?:Z|[+-][0-9]{2}:[0-9]{2})$");
    const BridgeFailure refused(keyText(key) + " must be an ISO8601 instant including a timezone.");
    if (!value->is_string()) throw refused;
    const std::string& text = value->get_ref<const std::string&>();
    // The length test comes first, so the regex never runs on more than 64 bytes.
    // "2025-09-30T09:05:00Z" matches; without the "Z" it is refused.
    if (text.empty() || text.size() > 64 || !std::regex_match(text, kShape)) throw refused;
    std::optional<Instant> parsed = parseInternetDateTime(text);
    if (!parsed || !std::isfinite(parsed->secondsSinceReferenceDate)) throw refused;
    return parsed;
}

}  // namespace velto
