#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/JsonCoder.h"

namespace velto {

// Writing a value that JSON cannot hold (a non-finite number, text that is not UTF-8).
class JsonEncodeError : public Error {
  public:
    using Error::Error;
};

// The one canonical JSON writer: compact, members of every object in ascending code-point
// order, integers exact over the whole 64-bit ranges, doubles in shortest round-trip form,
// NaN and infinity refused. Callers write members in sorted order; the writer checks it, so
// a record coder that lists its members out of order fails its first test instead of
// silently producing a non-canonical document.
class JsonWriter {
  public:
    struct Options {
        bool escapeSlashes = false;  // write "/" as "\/" (the library document's form)
        // Instants as UTC internet date-times ("2025-09-01T17:00:00Z") instead of seconds
        // since 2001: the form agents are shown records in.
        bool instantsAsInternetDateTime = false;
    };

    JsonWriter() : JsonWriter(Options{}) {}
    explicit JsonWriter(Options options) : options_(options) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member; must sort after the previous member of the same object.
    // The text must stay alive until the object ends.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void counter(std::uint64_t value);
    void real(double value);
    void string(std::string_view value);
    void value(const nlohmann::json& value);

    template <class T>
    void write(const T& value) {
        JsonCoder<T>::write(*this, value);
    }
    template <class T>
    void field(std::string_view name, const T& value) {
        key(name);
        write(value);
    }
    template <class T>
    void optionalField(std::string_view name, const std::optional<T>& value) {
        if (value) field(name, *value);
    }

    const Options& options() const { return options_; }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    std::string take();

  private:
    struct Frame {
        bool isObject = false;
        bool empty = true;
        bool expectingValue = false;  // objects: a key was written, its value is next
        std::string_view lastKey = {};
    };

    void beforeValue();
    void writeEscaped(std::string_view text);

    Options options_;
    std::string out_;
    std::vector<Frame> frames_;
};

template <class T>
std::string encodeJson(const T& value, JsonWriter::Options options = {}) {
    JsonWriter writer(options);
    writer.write(value);
    return writer.take();
}

}  // namespace velto
