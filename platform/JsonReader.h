#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "platform/Error.h"
#include "platform/JsonWriter.h"

namespace velto {

// Reading JSON failed: bad syntax, too deep, or a value that does not have the expected
// shape. what() names the member where it went wrong.
class JsonDecodeError : public Error {
public:
    enum class Kind { syntax, tooDeep, typeMismatch, missingMember, invalidValue };

    JsonDecodeError(Kind kind, std::string description, std::string path);
    // The same failure told in a sentence of the caller's, which knows what the document is
    // and what the reader can do about it.
    JsonDecodeError(const JsonDecodeError& failure, std::string sentence);

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const std::string& path() const { return path_; }

private:
    Kind kind_;
    std::string description_;
    std::string path_;
};

// Where a value sits in its document. Frames live on the reader's stack, so naming the
// failing member costs nothing until something fails.
struct JsonPathFrame {
    const JsonPathFrame* parent = nullptr;
    std::string_view key;  // empty for an array element
    std::size_t index = 0;
};
std::string describePath(const JsonPathFrame* frame);

class JsonObject;

// One value of a parsed document. Cheap to copy; valid while its JsonDocument lives.
class JsonValue {
public:
    JsonValue(simdjson::dom::element element, const JsonPathFrame* path)
        : element_(element), path_(path) {}

    bool isNull() const { return element_.is_null(); }
    bool isObject() const { return element_.is_object(); }

    std::string_view string() const;
    bool boolean() const;
    std::int64_t integer() const;  // exact signed 64-bit; fractions refused
    std::uint64_t counter() const;  // exact unsigned 64-bit; negatives and fractions refused
    double real() const;            // any JSON number
    JsonObject object() const;
    std::size_t arraySize() const;

    // Visits every element of an array with its own path frame.
    template <class Visit>
    void forEachElement(Visit&& visit) const;

    // The value as a general nlohmann value (depth is already bounded by the parser).
    nlohmann::json toGeneral() const;

    [[noreturn]] void fail(JsonDecodeError::Kind kind, std::string_view description) const;
    const JsonPathFrame* path() const { return path_; }
    simdjson::dom::element element() const { return element_; }

private:
    simdjson::dom::element element_;
    const JsonPathFrame* path_;
};

// A JSON object read member by member. Unknown members are ignored; a member holding null
// counts as missing.
class JsonObject {
public:
    JsonObject(simdjson::dom::object object, const JsonPathFrame* path)
        : object_(object), path_(path) {}

    bool has(std::string_view key) const;

    template <class T>
    T required(std::string_view key) const;
    template <class T>
    std::optional<T> optional(std::string_view key) const;

    // Reads a member with a custom reader: read(JsonValue) -> T.
    template <class Read>
    auto requiredWith(std::string_view key, Read&& read) const;
    template <class Read>
    auto optionalWith(std::string_view key, Read&& read) const
        -> std::optional<decltype(read(std::declval<JsonValue>()))>;

    // A choice: exactly one of `cases` must be present. read(caseIndex, JsonObject of the case).
    template <class Read>
    auto choice(std::initializer_list<std::string_view> cases, Read&& read) const;

    [[noreturn]] void fail(JsonDecodeError::Kind kind, std::string_view description) const;
    const JsonPathFrame* path() const { return path_; }

private:
    std::optional<simdjson::dom::element> find(std::string_view key) const;
    [[noreturn]] void failMissing(std::string_view key) const;

    simdjson::dom::object object_;
    const JsonPathFrame* path_;
};

// A parsed document that owns its bytes and the parser's tape.
class JsonDocument {
public:
    static constexpr std::size_t kDefaultMaxDepth = 128;

    explicit JsonDocument(std::string_view bytes, std::size_t maxDepth = kDefaultMaxDepth);
    explicit JsonDocument(simdjson::padded_string&& bytes,
                          std::size_t maxDepth = kDefaultMaxDepth);
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonValue root() const { return JsonValue(root_, nullptr); }

private:
    void parse(std::size_t maxDepth);

    simdjson::padded_string bytes_;  // released once parsed
    simdjson::dom::document document_;
    simdjson::dom::element root_;
};

template <class T>
T decodeJson(std::string_view bytes, std::size_t maxDepth = JsonDocument::kDefaultMaxDepth) {
    JsonDocument document(bytes, maxDepth);
    return JsonCoder<T>::read(document.root());
}

// Parses untrusted JSON into a general value, with a bound on nesting.
nlohmann::json parseJsonValue(std::string_view bytes,
                              std::size_t maxDepth = JsonDocument::kDefaultMaxDepth);

// Readers of the plain kinds.
template <>
struct JsonCoder<std::string> {
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
    static std::string read(const JsonValue& v) { return std::string(v.string()); }
};
template <>
struct JsonCoder<bool> {
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
    static bool read(const JsonValue& v) { return v.boolean(); }
};
template <>
struct JsonCoder<std::int64_t> {
    static void write(JsonWriter& w, std::int64_t v) { w.integer(v); }
    static std::int64_t read(const JsonValue& v) { return v.integer(); }
};
template <>
struct JsonCoder<std::uint64_t> {
    static void write(JsonWriter& w, std::uint64_t v) { w.counter(v); }
    static std::uint64_t read(const JsonValue& v) { return v.counter(); }
};
template <>
struct JsonCoder<double> {
    static void write(JsonWriter& w, double v) { w.real(v); }
    static double read(const JsonValue& v) { return v.real(); }
};
template <>
struct JsonCoder<nlohmann::json> {
    static void write(JsonWriter& w, const nlohmann::json& v) { w.value(v); }
    static nlohmann::json read(const JsonValue& v) { return v.toGeneral(); }
};
template <class T>
struct JsonCoder<std::vector<T>> {
    static void write(JsonWriter& w, const std::vector<T>& list) {
        w.beginArray();
        for (const T& element : list) w.write(element);
        w.endArray();
    }
    static std::vector<T> read(const JsonValue& v) {
        std::vector<T> list;
        list.reserve(v.arraySize());
        v.forEachElement([&](const JsonValue& element) { list.push_back(JsonCoder<T>::read(element)); });
        return list;
    }
};

// ---- templates ----

template <class Visit>
void JsonValue::forEachElement(Visit&& visit) const {
    simdjson::dom::array array;
    if (element_.get_array().get(array) != simdjson::SUCCESS)
        fail(JsonDecodeError::Kind::typeMismatch, "Expected an array.");
    std::size_t index = 0;
    for (simdjson::dom::element element : array) {
        JsonPathFrame frame{path_, {}, index++};
        visit(JsonValue(element, &frame));
    }
}

template <class T>
T JsonObject::required(std::string_view key) const {
    return requiredWith(key, [](const JsonValue& v) { return JsonCoder<T>::read(v); });
}

template <class T>
std::optional<T> JsonObject::optional(std::string_view key) const {
    return optionalWith(key, [](const JsonValue& v) { return JsonCoder<T>::read(v); });
}

template <class Read>
auto JsonObject::requiredWith(std::string_view key, Read&& read) const {
    auto element = find(key);
    if (!element || element->is_null()) failMissing(key);
    JsonPathFrame frame{path_, key};
    return read(JsonValue(*element, &frame));
}

template <class Read>
auto JsonObject::optionalWith(std::string_view key, Read&& read) const
    -> std::optional<decltype(read(std::declval<JsonValue>()))> {
    auto element = find(key);
    if (!element || element->is_null()) return std::nullopt;
    JsonPathFrame frame{path_, key};
    return read(JsonValue(*element, &frame));
}

template <class Read>
auto JsonObject::choice(std::initializer_list<std::string_view> cases, Read&& read) const {
    std::size_t found = cases.size();
    simdjson::dom::element caseValue;
    std::size_t index = 0;
    for (std::string_view name : cases) {
        if (auto element = find(name)) {
            if (found != cases.size())
                fail(JsonDecodeError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
            found = index;
            caseValue = *element;
        }
        ++index;
    }
    if (found == cases.size())
        fail(JsonDecodeError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    JsonPathFrame frame{path_, *(cases.begin() + found)};
    return read(found, JsonValue(caseValue, &frame).object());
}

}  // namespace velto
