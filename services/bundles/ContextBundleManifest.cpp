/*
 * Converts bundle records to and from JSON and lays the compact text out for people. Each coder
 * writes its members in alphabetical key order and reads them back by name. encodeBundleManifest()
 * first produces the compact form and then only inserts white space, so the two forms carry the
 * same values. Manifest times pass through bundleTime() and readBundleTime() instead of the
 * library's own instant coding.
 */
#include "services/bundles/ContextBundleManifest.h"

#include "platform/Iso8601.h"

namespace velto {

namespace {

Instant readBundleTime(const JsonValue& value) {
    const std::optional<Instant> instant = parseInternetDateTime(value.string());
    if (!instant) {
        // The dereference below relies on fail() leaving by an exception.
        value.fail(JsonDecodeError::Kind::invalidValue,
                   "Expected date string to be ISO8601-formatted.");
    }
    return *instant;
}

void writeBundleTime(JsonWriter& w, std::string_view name, Instant instant) {
    w.key(name);
    w.string(bundleTime(instant));
}

// An absent bound writes no key at all, not a null, and the reader takes the missing key as an
// empty optional.
void writeOptionalBundleTime(JsonWriter& w, std::string_view name,
                             const std::optional<Instant>& instant) {
    if (instant) writeBundleTime(w, name, *instant);
}

}  // namespace

// The Markdown text calls this too, so a time reads the same in both files of the bundle.
std::string bundleTime(Instant instant) {
    return formatInternetDateTimeExactly(instant);
}

// The calls follow alphabetical key order; a new member belongs at its alphabetical place, or the
// output loses its sorted keys.
void JsonCoder<BundleClass>::write(JsonWriter& w, const BundleClass& v) {
    w.beginObject();
    w.field("courseCode", v.courseCode);
    w.field("id", v.id);
    w.field("section", v.section);
    w.optionalField("termID", v.termID);
    w.field("title", v.title);
    w.endObject();
}

BundleClass JsonCoder<BundleClass>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Designated initializers must follow the declaration order of the struct, which is why this
    // order differs from the one in write().
    return BundleClass{
        .id = o.required<Uuid>("id"),
        .termID = o.optional<Uuid>("termID"),
        .courseCode = o.required<Text>("courseCode"),
        .title = o.required<Text>("title"),
        .section = o.required<Text>("section"),
    };
}

void JsonCoder<ContextBundleSource>::write(JsonWriter& w, const ContextBundleSource& v) {
    w.beginObject();
    w.field("citation", v.citation);
    w.field("passages", v.passages);
    w.field("payloads", v.payloads);
    w.field("provenance", v.provenance);
    w.field("title", v.title);
    w.endObject();
}

ContextBundleSource JsonCoder<ContextBundleSource>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextBundleSource{
        .citation = o.required<SourceCitation>("citation"),
        .title = o.required<Text>("title"),
        .provenance = o.required<Text>("provenance"),
        .passages = o.required<std::vector<ResolvedPassage>>("passages"),
        .payloads = o.required<std::vector<PayloadReference>>("payloads"),
    };
}

// Same key order rule as for a class. The optional members eventFrom, eventUntil and materialIDs
// keep their alphabetical places, so leaving one out does not move the others.
void JsonCoder<ContextBundleManifest>::write(JsonWriter& w, const ContextBundleManifest& v) {
    w.beginObject();
    w.field("classes", v.classes);
    w.field("contentPolicy", v.contentPolicy);
    writeOptionalBundleTime(w, "eventFrom", v.eventFrom);
    writeOptionalBundleTime(w, "eventUntil", v.eventUntil);
    writeBundleTime(w, "generatedAt", v.generatedAt);
    w.optionalField("materialIDs", v.materialIDs);
    w.field("mode", v.mode);
    w.field("omissions", v.omissions);
    w.field("payloadBytes", v.payloadBytes);
    w.field("repositoryRevision", v.repositoryRevision);
    w.field("schemaVersion", v.schemaVersion);
    w.field("sources", v.sources);
    w.endObject();
}

ContextBundleManifest JsonCoder<ContextBundleManifest>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextBundleManifest{
        .schemaVersion = o.required<std::int64_t>("schemaVersion"),
        .mode = o.required<Text>("mode"),
        .generatedAt = o.requiredWith("generatedAt", readBundleTime),
        .repositoryRevision = o.required<std::uint64_t>("repositoryRevision"),
        .classes = o.required<std::vector<BundleClass>>("classes"),
        .sources = o.required<std::vector<ContextBundleSource>>("sources"),
        .omissions = o.required<std::vector<Text>>("omissions"),
        .contentPolicy = o.required<Text>("contentPolicy"),
        .payloadBytes = o.required<std::int64_t>("payloadBytes"),
        .eventFrom = o.optionalWith("eventFrom", readBundleTime),
        .eventUntil = o.optionalWith("eventUntil", readBundleTime),
        .materialIDs = o.optional<std::vector<Uuid>>("materialIDs"),
    };
}

// One pass over the characters with the nesting depth as its only state. {"a":[1],"b":[]} becomes
// "{", then "a" : [ indented by 2, 1 indented by 4, "]," by 2, "b" : [] by 2, and "}" at the
// margin. Brackets must balance, because the depth is unsigned and drops by one at each closing
// bracket.
std::string prettyPrintCompactJson(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    std::size_t depth = 0;
    const auto newline = [&] {
        out += '\n';
        out.append(depth * 2, ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
            // Strings are consumed here in one step, so a brace, comma or colon inside them never
            // reaches the other cases. A backslash skips two characters: in "a\"b" the inner quote
            // is jumped over and the last one ends the string. The index stops on the closing
            // quote, and the loop's own increment moves past it.
            case '"': {
                // Copy the whole string, escapes included, untouched.
                const std::size_t start = i++;
                while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
                out.append(compact.substr(start, i - start + 1));
                break;
            }
            case '{':
            case '[': {
                const char close = c == '{' ? '}' : ']';
                // An empty list or object is written in one piece. The extra increment consumes
                // its closing bracket, which would otherwise lower a depth that was never raised.
                if (i + 1 < compact.size() && compact[i + 1] == close) {
                    out += c;
                    out += close;
                    ++i;
                    break;
                }
                out += c;
                ++depth;
                newline();
                break;
            }
            case '}':
            case ']':
                // The depth drops before the line break, so the closing bracket lines up with the
                // line that opened it.
                --depth;
                newline();
                out += c;
                break;
            case ',':
                out += ',';
                newline();
                break;
            case ':':
                out += " : ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string encodeBundleManifest(const ContextBundleManifest& manifest) {
    return prettyPrintCompactJson(encodeJson(manifest));
}

ContextBundleManifest decodeBundleManifest(std::string_view bytes) {
    return decodeJson<ContextBundleManifest>(bytes);
}

}  // namespace velto
