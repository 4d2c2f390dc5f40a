#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// One payload of the payload store, named by the SHA-256 of its bytes (64 lower-case hex
// digits), their exact length and their media type. The same digest with another size or
// media type is a different reference.
struct PayloadReference {
    Text sha256;
    std::uint64_t byteCount = 0;
    Text mediaType;

    bool operator==(const PayloadReference&) const = default;
};

// Where inside one revision of a source a citation points. Values are held unchecked (page 0
// or a negative offset included); validation decides which are admissible for which source.
struct SourceLocator {
    // A page of a paginated source, counted from 1.
    struct Page {
        std::int64_t number = 0;  // written under "_0"
        bool operator==(const Page&) const = default;
    };
    // A byte range of UTF-8 text: offset of the first byte and length in bytes.
    struct TextRange {
        std::int64_t startUTF8 = 0;
        std::int64_t lengthUTF8 = 0;
        bool operator==(const TextRange&) const = default;
    };
    // A named section (one passage of a material's extraction document).
    struct Section {
        velto::Text name;  // written under "_0"
        bool operator==(const Section&) const = default;
    };
    // An inclusive range of cue positions of one transcript revision, counted from 0.
    struct Cues {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Cues&) const = default;
    };
    // The whole source revision.
    struct Whole {
        bool operator==(const Whole&) const = default;
    };

    std::variant<Page, TextRange, Section, Cues, Whole> value;

    static SourceLocator page(std::int64_t number) { return {Page{number}}; }
    static SourceLocator text(std::int64_t startUTF8, std::int64_t lengthUTF8) {
        return {TextRange{startUTF8, lengthUTF8}};
    }
    static SourceLocator section(velto::Text name) { return {Section{std::move(name)}}; }
    static SourceLocator cues(std::int64_t start, std::int64_t end) { return {Cues{start, end}}; }
    static SourceLocator whole() { return {Whole{}}; }

    bool operator==(const SourceLocator&) const = default;
};

// The kinds of source a citation can name, as written in SourceCitation::sourceKind.
inline constexpr std::string_view kMaterialSourceKind = "material";
inline constexpr std::string_view kActivitySourceKind = "activity";
inline constexpr std::string_view kTranscriptSourceKind = "transcript";

// A passage of one exact revision of one source of one class, bound to the digest of the
// payload the passage was cut from, with a caption for people.
struct SourceCitation {
    Uuid id;
    Uuid classID;
    Text sourceKind;  // "material", "activity" or "transcript"
    Uuid sourceID;
    Uuid revisionID;
    Text payloadSHA256;
    SourceLocator locator;
    Text label;

    bool operator==(const SourceCitation&) const = default;
};

template <>
struct JsonCoder<PayloadReference> {
    static void write(JsonWriter& w, const PayloadReference& v);
    static PayloadReference read(const JsonValue& v);
};

template <>
struct JsonCoder<SourceLocator> {
    static void write(JsonWriter& w, const SourceLocator& v);
    static SourceLocator read(const JsonValue& v);
};

template <>
struct JsonCoder<SourceCitation> {
    static void write(JsonWriter& w, const SourceCitation& v);
    static SourceCitation read(const JsonValue& v);
};

}  // namespace velto

template <>
struct std::hash<velto::PayloadReference> {
    std::size_t operator()(const velto::PayloadReference& reference) const noexcept;
};

template <>
struct std::hash<velto::SourceLocator> {
    std::size_t operator()(const velto::SourceLocator& locator) const noexcept;
};
