/*
 * Writes JSON text piece by piece into one output string, with a stack of frames recording the
 * open objects and arrays. Value writers pass through beforeValue(), which places array commas and
 * checks that a value inside an object follows a key; key() places the commas between members.
 * Members must arrive in ascending byte order, so equal content gives equal text. Misuse of the
 * call order throws std::logic_error, while content that JSON cannot hold throws JsonEncodeError.
 * take() hands over the text once the containers are closed.
 */
#include "platform/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <simdjson.h>

namespace velto {

// At the top level there is nothing to separate. In an object the comma was already written by
// key(), so just the pending key is used up; in an array a comma goes before each element but the
// first.
void JsonWriter::beforeValue() {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (frame.isObject) {
        if (!frame.expectingValue) throw std::logic_error("JSON object value written without a key");
        frame.expectingValue = false;
        return;
    }
    if (!frame.empty) out_.push_back(',');
    frame.empty = false;
}

void JsonWriter::beginObject() {
    // This must run before the new frame is pushed, because it has to update the parent: the new
    // object is itself an element or a member's value there.
    beforeValue();
    out_.push_back('{');
    frames_.push_back(Frame{.isObject = true});
}

void JsonWriter::endObject() {
    // A pending key with no value also counts as unbalanced; closing now would leave "name": with
    // nothing after it.
    if (frames_.empty() || !frames_.back().isObject || frames_.back().expectingValue)
        throw std::logic_error("unbalanced JSON object");
    frames_.pop_back();
    out_.push_back('}');
}

void JsonWriter::beginArray() {
    beforeValue();
    out_.push_back('[');
    frames_.push_back(Frame{.isObject = false});
}

void JsonWriter::endArray() {
    if (frames_.empty() || frames_.back().isObject) throw std::logic_error("unbalanced JSON array");
    frames_.pop_back();
    out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().expectingValue)
        throw std::logic_error("JSON key written outside an object");
    Frame& frame = frames_.back();
    // Byte order of UTF-8 is code-point order.
    if (!frame.empty && !(frame.lastKey < name))
        throw std::logic_error("JSON members out of order: \"" + std::string(name) +
                               "\" after \"" + std::string(frame.lastKey) + "\"");
    if (!frame.empty) out_.push_back(',');
    frame.empty = false;
    frame.lastKey = name;
    frame.expectingValue = true;
    writeEscaped(name);
    out_.push_back(':');
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    char buffer[24];
    // to_chars adds no terminator, so the text is appended up to result.ptr. The longest value,
    // -9223372036854775808, takes 20 of the 24 characters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::counter(std::uint64_t value) {
    beforeValue();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::real(double value) {
    // Tested before beforeValue(), so a refused number leaves neither a comma nor a used-up key
    // behind.
    if (!std::isfinite(value))
        throw JsonEncodeError("The value could not be written: JSON has no form for " +
                              std::string(std::isnan(value) ? "NaN" : "infinity") + ".");
    beforeValue();
    char buffer[32];
    // Whole numbers within the exactly representable range are written as plain integer
    // digits (763714740, not 7.6371474e+08); everything else in the shortest form that reads
    // back to exactly the same double.
    constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53
    // Converting -0.0 to an integer would lose its sign, so it skips the integer branch and is
    // written "-0".
    bool negativeZero = value == 0 && std::signbit(value);
    if (value == std::trunc(value) && std::fabs(value) < kExactIntegerLimit && !negativeZero) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, std::int64_t(value));
        out_.append(buffer, result.ptr);
        return;
    }
    // Large magnitudes go in exponent form: bare digits past 2^64 would read back as an
    // integer that no reader accepts.
    auto result = std::fabs(value) < kExactIntegerLimit
                      ? std::to_chars(buffer, buffer + sizeof buffer, value)
                      : std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    out_.append(buffer, result.ptr);
}

void JsonWriter::string(std::string_view value) {
    beforeValue();
    writeEscaped(value);
}

namespace {

// What each byte becomes inside a JSON string: 0 copies it, 'u' writes \u00XX, another
// character writes a backslash and that character. "/" is decided by the options.
constexpr std::array<char, 256> makeEscapeTable() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['\b'] = 'b';
    table['\f'] = 'f';
    return table;
}
constexpr std::array<char, 256> kEscapes = makeEscapeTable();

}  // namespace

// Copies unescaped stretches in one go: runStart marks the first byte not yet written, and an
// escape flushes the run before it. For a"b the output grows by a, then \", and the final append
// adds b.
void JsonWriter::writeEscaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t quoteAt = out_.size();
    out_.push_back('"');
    bool sawNonASCII = false;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        sawNonASCII |= c >= 0x80;
        char escape = kEscapes[c];
        if (c == '/' && options_.escapeSlashes) escape = '/';
        if (escape == 0) continue;
        out_.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        if (escape == 'u') {
            char control[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out_.append(control, sizeof control);
        } else {
            char pair[] = {'\\', escape};
            out_.append(pair, sizeof pair);
        }
    }
    // Only text with bytes past ASCII can be malformed UTF-8.
    if (sawNonASCII && !simdjson::validate_utf8(text.data(), text.size())) {
        // Runs and escapes may already be in the output by now, so it is cut back to before the
        // opening quote. A comma or key written earlier stays.
        out_.resize(quoteAt);
        throw JsonEncodeError("The value could not be written: a text is not valid UTF-8.");
    }
    out_.append(text.data() + runStart, text.size() - runStart);
    out_.push_back('"');
}

// Walks the general value recursively through the same public writers, so the rules on order,
// UTF-8 and finite numbers hold here too.
void JsonWriter::value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded: null(); break;
        case Type::boolean: boolean(value.get<bool>()); break;
        case Type::number_integer: integer(value.get<std::int64_t>()); break;
        // Kept apart from the signed case because unsigned values can exceed the signed 64-bit
        // range.
        case Type::number_unsigned: counter(value.get<std::uint64_t>()); break;
        case Type::number_float: real(value.get<double>()); break;
        case Type::string: string(value.get_ref<const std::string&>()); break;
        case Type::binary: throw JsonEncodeError("The value could not be written: binary data.");
        case Type::array:
            beginArray();
            // `this->` is needed because the parameter hides the method of the same name.
            for (const auto& element : value) this->value(element);
            endArray();
            break;
        case Type::object:
            // nlohmann keeps members in a std::map, so they already come in byte order.
            beginObject();
            for (const auto& [name, member] : value.items()) {
                key(name);
                this->value(member);
            }
            endObject();
            break;
    }
}

std::string JsonWriter::take() {
    // An open frame means that a closing bracket is still due, so incomplete text is not handed
    // out.
    if (!frames_.empty()) throw std::logic_error("JSON document taken before it was complete");
    return std::move(out_);
}

}  // namespace velto
