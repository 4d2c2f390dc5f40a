#pragma once

// Names a type's JSON coder without bringing in the JSON layer. Record headers declare their
// coders with this alone; the sources that read or write JSON include "platform/Json.h".
// (The layer's parsers are large headers, and most files that use a record never code it.)

namespace velto {

class JsonWriter;
class JsonValue;

template <class T>
struct JsonCoder;  // static void write(JsonWriter&, const T&); static T read(const JsonValue&);

}  // namespace velto
