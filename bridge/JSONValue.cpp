#include "bridge/JSONValue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

namespace velto {
namespace {

// Builds the value from the parser's events, giving up at the first container past the depth
// bound. The parser itself is iterative, so a deep line costs no stack before it is refused.
// Integers that fit 64 bits keep their exact value (a request id of 9007199254740993 must come
// back as sent, and a double cannot hold it); every other number is a double.
class BoundedBuilder {
  public:
    using number_integer_t = JSONValue::number_integer_t;
    using number_unsigned_t = JSONValue::number_unsigned_t;
    using number_float_t = JSONValue::number_float_t;
    using string_t = JSONValue::string_t;
    using binary_t = JSONValue::binary_t;

    explicit BoundedBuilder(JSONValue& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t value, const string_t&) { return add(value); }
    bool string(string_t& value) { return add(std::move(value)); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(JSONValue::object()); }
    bool key(string_t& name) {
        pendingKey_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JSONValue::array()); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    bool tooDeep() const { return tooDeep_; }

  private:
    // Places a value in the open container (or as the root) and returns where it now lives.
    JSONValue* place(JSONValue&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JSONValue& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        JSONValue& slot = container[pendingKey_];
        slot = std::move(value);
        return &slot;
    }
    bool add(JSONValue&& value) {
        place(std::move(value));
        return true;
    }
    bool open(JSONValue&& container) {
        if (open_.size() >= kMaximumJSONDepth) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    JSONValue& root_;
    std::vector<JSONValue*> open_;
    std::string pendingKey_;
    bool tooDeep_ = false;
};

}  // namespace

JSONValue decodeJSONValue(std::string_view text) {
    // The parser takes a zero byte for the end of its input, so a value followed by one and
    // anything at all would decode as the value alone. No JSON text holds one (inside a string
    // it must be escaped), so every byte still counts.
    if (text.find('\0') != std::string_view::npos)
        throw JsonDecodeError(JsonDecodeError::Kind::syntax, "The data isn't valid JSON.", "");
    JSONValue root;
    BoundedBuilder builder(root);
    bool complete = false;
    try {
        complete = JSONValue::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception&) {
        complete = false;
    }
    if (builder.tooDeep())
        throw JsonDecodeError(JsonDecodeError::Kind::tooDeep, "The JSON is nested too deeply.", "");
    if (!complete)
        throw JsonDecodeError(JsonDecodeError::Kind::syntax, "The data isn't valid JSON.", "");
    return root;
}

std::string encodeJSONValue(const JSONValue& value) {
    JsonWriter writer;
    writer.value(value);
    return writer.take();
}

std::optional<std::int64_t> integerView(const JSONValue& value) {
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    const double number = value.get<double>();
    // 2^63 is the first double past the signed range. Its negative is left out too: an integer
    // written below the range (-9223372036854775809) reaches us as a double rounded to it.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number <= -9223372036854775808.0 || number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return std::int64_t(number);
}

const JSONValue* member(const JSONValue& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace velto
