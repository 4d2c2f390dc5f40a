/*
 * Gives typed, checked access to a document parsed by simdjson and turns each mismatch into a
 * JsonDecodeError that names the member. JsonDocument parses once and keeps the result; JsonValue
 * and JsonObject are light views into it, so they must not outlive it. Going down into a member or
 * element adds a JsonPathFrame on the stack that points to its parent, and a failure walks that
 * chain to build the path text. Views also hold a pointer to their frame, so a visitor or custom
 * reader must not keep them after it returns.
 */
#include "platform/JsonReader.h"

#include <cmath>
#include <limits>

namespace velto {
namespace {

// The root value has an empty path, and the sentence then leaves out the "at" part.
std::string describe(JsonDecodeError::Kind kind, const std::string& description,
                     const std::string& path) {
    (void)kind;
    if (path.empty()) return "The data couldn't be read: " + description;
    return "The data couldn't be read at " + path + ": " + description;
}

bool isWhole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

}  // namespace

// The base class is initialised first, so describe() reads both strings before they are moved into
// the members.
JsonDecodeError::JsonDecodeError(Kind kind, std::string description, std::string path)
    : Error(describe(kind, description, path)),
      kind_(kind),
      description_(std::move(description)),
      path_(std::move(path)) {}

// Replaces the sentence but keeps kind, description and path, so a caller can still tell failures
// apart after rewording one.
JsonDecodeError::JsonDecodeError(const JsonDecodeError& failure, std::string sentence)
    : Error(std::move(sentence)),
      kind_(failure.kind_),
      description_(failure.description_),
      path_(failure.path_) {}

// The chain runs from the innermost frame outwards, so it is collected and then read in reverse.
// Frames for "title", index 2 and "albums" come out as "albums[2].title"; an index takes no dot
// before it.
std::string describePath(const JsonPathFrame* frame) {
    std::vector<const JsonPathFrame*> frames;
    for (; frame; frame = frame->parent) frames.push_back(frame);
    std::string path;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if ((*it)->key.empty()) {
            path += "[" + std::to_string((*it)->index) + "]";
        } else {
            if (!path.empty()) path += ".";
            path += (*it)->key;
        }
    }
    return path;
}

// The path becomes a string of its own before the throw, because the frames vanish as the stack
// unwinds.
void JsonValue::fail(JsonDecodeError::Kind kind, std::string_view description) const {
    throw JsonDecodeError(kind, std::string(description), describePath(path_));
}

// The view points into the parsed document, so a caller that keeps the text longer must copy it.
std::string_view JsonValue::string() const {
    std::string_view text;
    if (element_.get_string().get(text) != simdjson::SUCCESS)
        fail(JsonDecodeError::Kind::typeMismatch, "Expected a string.");
    return text;
}

bool JsonValue::boolean() const {
    bool value = false;
    if (element_.get_bool().get(value) != simdjson::SUCCESS)
        fail(JsonDecodeError::Kind::typeMismatch, "Expected a Boolean value.");
    return value;
}

// Accepts a number by its value, not its spelling: 3.0 and 1e3 read as 3 and 1000, while 2.5 is an
// invalidValue. A value that is not a number is a typeMismatch instead.
std::int64_t JsonValue::integer() const {
    using Type = simdjson::dom::element_type;
    switch (element_.type()) {
        case Type::INT64: return element_.get_int64().value_unsafe();
        case Type::UINT64: break;  // beyond the signed range
        case Type::DOUBLE: {
            double value = element_.get_double().value_unsafe();
            // 2^63 is the first double past the signed range.
            if (isWhole(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
                return std::int64_t(value);
            break;
        }
        default: fail(JsonDecodeError::Kind::typeMismatch, "Expected an integer.");
    }
    fail(JsonDecodeError::Kind::invalidValue, "The number does not fit a signed 64-bit integer.");
}

std::uint64_t JsonValue::counter() const {
    using Type = simdjson::dom::element_type;
    switch (element_.type()) {
        case Type::UINT64: return element_.get_uint64().value_unsafe();
        // simdjson reports UINT64 just for numbers past the signed range, so ordinary counts
        // arrive here.
        case Type::INT64: {
            std::int64_t value = element_.get_int64().value_unsafe();
            if (value >= 0) return std::uint64_t(value);
            break;
        }
        case Type::DOUBLE: {
            double value = element_.get_double().value_unsafe();
            // The upper bound is 2^64, the first double past the unsigned range, and is therefore
            // excluded.
            if (isWhole(value) && value >= 0 && value < 18446744073709551616.0)
                return std::uint64_t(value);
            break;
        }
        default: fail(JsonDecodeError::Kind::typeMismatch, "Expected an unsigned integer.");
    }
    fail(JsonDecodeError::Kind::invalidValue, "Expected a whole number from 0 up.");
}

double JsonValue::real() const {
    using Type = simdjson::dom::element_type;
    switch (element_.type()) {
        case Type::DOUBLE: return element_.get_double().value_unsafe();
        // Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992.
        case Type::INT64: return double(element_.get_int64().value_unsafe());
        case Type::UINT64: return double(element_.get_uint64().value_unsafe());
        default: fail(JsonDecodeError::Kind::typeMismatch, "Expected a number.");
    }
}

JsonObject JsonValue::object() const {
    simdjson::dom::object object;
    if (element_.get_object().get(object) != simdjson::SUCCESS)
        fail(JsonDecodeError::Kind::typeMismatch, "Expected an object.");
    // The object takes over this value's path, so its members' failures are named below it.
    return JsonObject(object, path_);
}

std::size_t JsonValue::arraySize() const {
    simdjson::dom::array array;
    if (element_.get_array().get(array) != simdjson::SUCCESS)
        fail(JsonDecodeError::Kind::typeMismatch, "Expected an array.");
    return array.size();
}

// Builds a deep copy by recursion, sharing nothing with the document.
nlohmann::json JsonValue::toGeneral() const {
    using Type = simdjson::dom::element_type;
    switch (element_.type()) {
        case Type::NULL_VALUE: return nullptr;
        case Type::BOOL: return element_.get_bool().value_unsafe();
        case Type::INT64: return element_.get_int64().value_unsafe();
        case Type::UINT64: return element_.get_uint64().value_unsafe();
        case Type::DOUBLE: return element_.get_double().value_unsafe();
        case Type::STRING: return std::string(element_.get_string().value_unsafe());
        case Type::ARRAY: {
            nlohmann::json array = nlohmann::json::array();
            forEachElement([&](const JsonValue& element) { array.push_back(element.toGeneral()); });
            return array;
        }
        case Type::OBJECT: {
            nlohmann::json object = nlohmann::json::object();
            simdjson::dom::object members;
            if (element_.get_object().get(members) != simdjson::SUCCESS) return object;
            for (auto field : members) {
                JsonPathFrame frame{path_, field.key};
                // Assigning by key means that the last of several equal keys wins here, whereas
                // find() returns the first.
                object[std::string(field.key)] = JsonValue(field.value, &frame).toGeneral();
            }
            return object;
        }
    }
    return nullptr;
}

// Treats null as absent, in line with requiredWith() and optionalWith().
bool JsonObject::has(std::string_view key) const {
    auto element = find(key);
    return element && !element->is_null();
}

// Reports a null member as present; the callers that count null as missing test for it themselves.
// choice() does not, so a null case counts as found there and then fails as a non-object.
std::optional<simdjson::dom::element> JsonObject::find(std::string_view key) const {
    simdjson::dom::element element;
    if (object_.at_key(key).get(element) != simdjson::SUCCESS) return std::nullopt;
    return element;
}

void JsonObject::fail(JsonDecodeError::Kind kind, std::string_view description) const {
    throw JsonDecodeError(kind, std::string(description), describePath(path_));
}

void JsonObject::failMissing(std::string_view key) const {
    // The absent member has no value and so no frame yet; this one makes the path end in its name,
    // as in "track.id" for key "id" under "track".
    JsonPathFrame frame{path_, key};
    throw JsonDecodeError(JsonDecodeError::Kind::missingMember,
                          "No value associated with key \"" + std::string(key) + "\".",
                          describePath(&frame));
}

// Copies the input into a padded buffer, because simdjson reads a little past the end of the text.
// The other constructor takes over a buffer that already has the padding.
JsonDocument::JsonDocument(std::string_view bytes, std::size_t maxDepth)
    : bytes_(bytes.data(), bytes.size()) {
    parse(maxDepth);
}

JsonDocument::JsonDocument(simdjson::padded_string&& bytes, std::size_t maxDepth)
    : bytes_(std::move(bytes)) {
    parse(maxDepth);
}

void JsonDocument::parse(std::size_t maxDepth) {
    // The parsed document keeps its own copies of every string, so the parser's working
    // memory and the input bytes are released as soon as parsing ends: a large library
    // document then costs its parsed form, not three copies of itself.
    {
        simdjson::dom::parser parser;
        // The nesting limit is set here, and exceeding it comes back as DEPTH_ERROR from the parse
        // below. The added 64 keeps the requested capacity above zero even for empty input.
        if (parser.allocate(bytes_.size() + 64, maxDepth) != simdjson::SUCCESS)
            throw JsonDecodeError(JsonDecodeError::Kind::syntax, "Not enough memory to read it.",
                                  "");
        // The final `false` tells simdjson not to make a padded copy of its own, since bytes_
        // already has the padding.
        auto error = parser
                         .parse_into_document(document_,
                                              reinterpret_cast<const uint8_t*>(bytes_.data()),
                                              bytes_.size(), false)
                         .get(root_);
        if (error == simdjson::DEPTH_ERROR)
            throw JsonDecodeError(JsonDecodeError::Kind::tooDeep, "The JSON is nested too deeply.",
                                  "");
        if (error != simdjson::SUCCESS)
            throw JsonDecodeError(JsonDecodeError::Kind::syntax,
                                  std::string("The data isn't valid JSON (") +
                                      simdjson::error_message(error) + ").",
                                  "");
    }
    bytes_ = simdjson::padded_string();
}

// The document dies on return, which is fine because toGeneral() copies the strings it holds.
nlohmann::json parseJsonValue(std::string_view bytes, std::size_t maxDepth) {
    JsonDocument document(bytes, maxDepth);
    return document.root().toGeneral();
}

}  // namespace velto
