/*
 * Converts payload references, source locators and citations to and from JSON, and hashes
 * references and locators. A locator is a variant stored as an object with one key that names its
 * case. The variant's index picks that name on writing, the position of the name picks the case on
 * reading, and the index also enters the hash, so the alternatives, the name table and the switch
 * must keep one order. Citations embed their locator through the locator's own coder.
 */
#include "core/model/Citations.h"

#include <type_traits>

#include "core/model/Hashing.h"
#include "platform/Json.h"

namespace velto {

void JsonCoder<PayloadReference>::write(JsonWriter& w, const PayloadReference& v) {
    w.beginObject();
    w.field("byteCount", v.byteCount);
    w.field("mediaType", v.mediaType);
    w.field("sha256", v.sha256);
    w.endObject();
}

// The digest is taken as text and its form is not checked here. Code that makes a file name of it
// has to do so first, as deleteUnreferencedBlobs does with validDigest.
PayloadReference JsonCoder<PayloadReference>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return PayloadReference{
        .sha256 = o.required<Text>("sha256"),
        .byteCount = o.required<std::uint64_t>("byteCount"),
        .mediaType = o.required<Text>("mediaType"),
    };
}

namespace {

// Case names in the order of SourceLocator's alternatives, so a variant index names its case.
constexpr std::string_view kLocatorCaseNames[] = {"page", "text", "section", "cues", "whole"};

// Page and section share the key "_0", one with a number and the other with text; only the
// enclosing case name tells them apart. Page 3 is written as {"page":{"_0":3}}.
void writeLocatorCase(JsonWriter& w, const SourceLocator::Page& page) {
    w.field("_0", page.number);
}

// The length goes out before the start to keep the keys alphabetical, whereas SourceLocator::text
// takes the start first. Both are integers of one type, so a mix-up would compile.
void writeLocatorCase(JsonWriter& w, const SourceLocator::TextRange& range) {
    w.field("lengthUTF8", range.lengthUTF8);
    w.field("startUTF8", range.startUTF8);
}

void writeLocatorCase(JsonWriter& w, const SourceLocator::Section& section) {
    w.field("_0", section.name);
}

void writeLocatorCase(JsonWriter& w, const SourceLocator::Cues& cues) {
    w.field("end", cues.end);
    w.field("start", cues.start);
}

// Writes no fields, which leaves {"whole":{}}. The overload must exist all the same, since
// std::visit needs one for every alternative.
void writeLocatorCase(JsonWriter&, const SourceLocator::Whole&) {}

}  // namespace

// The outer object holds the case name as its one key and the inner object holds the fields of
// that case: cues 3 to 5 become {"cues":{"end":5,"start":3}}.
void JsonCoder<SourceLocator>::write(JsonWriter& w, const SourceLocator& v) {
    w.beginObject();
    w.key(kLocatorCaseNames[v.value.index()]);
    w.beginObject();
    std::visit([&](const auto& locatorCase) { writeLocatorCase(w, locatorCase); }, v.value);
    w.endObject();
    w.endObject();
}

// The index is the position of the key found in the list of names, so the case numbers below
// follow kLocatorCaseNames. A name added to the list without its own case would fall into the
// default and be read as a whole-source locator, losing its fields.
SourceLocator JsonCoder<SourceLocator>::read(const JsonValue& v) {
    return v.object().choice(
        {kLocatorCaseNames[0], kLocatorCaseNames[1], kLocatorCaseNames[2], kLocatorCaseNames[3],
         kLocatorCaseNames[4]},
        [](std::size_t index, const JsonObject& c) -> SourceLocator {
            switch (index) {
                case 0:
                    return SourceLocator::page(c.required<std::int64_t>("_0"));
                case 1:
                    return SourceLocator::text(c.required<std::int64_t>("startUTF8"),
                                               c.required<std::int64_t>("lengthUTF8"));
                case 2:
                    return SourceLocator::section(c.required<Text>("_0"));
                case 3:
                    return SourceLocator::cues(c.required<std::int64_t>("start"),
                                               c.required<std::int64_t>("end"));
                default:
                    // Whatever the "whole" object holds carries no meaning.
                    return SourceLocator::whole();
            }
        });
}

void JsonCoder<SourceCitation>::write(JsonWriter& w, const SourceCitation& v) {
    w.beginObject();
    w.field("classID", v.classID);
    w.field("id", v.id);
    w.field("label", v.label);
    w.field("locator", v.locator);
    w.field("payloadSHA256", v.payloadSHA256);
    w.field("revisionID", v.revisionID);
    w.field("sourceID", v.sourceID);
    w.field("sourceKind", v.sourceKind);
    w.endObject();
}

// Every field is required, including the label. The source kind and the digest are plain text at
// this point, and whether the source, revision and payload exist is not looked at.
SourceCitation JsonCoder<SourceCitation>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return SourceCitation{
        .id = o.required<Uuid>("id"),
        .classID = o.required<Uuid>("classID"),
        .sourceKind = o.required<Text>("sourceKind"),
        .sourceID = o.required<Uuid>("sourceID"),
        .revisionID = o.required<Uuid>("revisionID"),
        .payloadSHA256 = o.required<Text>("payloadSHA256"),
        .locator = o.required<SourceLocator>("locator"),
        .label = o.required<Text>("label"),
    };
}

}  // namespace velto

// Takes in all three stored fields, so references to the same bytes under different media types
// can hash apart.
std::size_t std::hash<velto::PayloadReference>::operator()(
    const velto::PayloadReference& reference) const noexcept {
    return velto::hashFields(reference.sha256, reference.byteCount, reference.mediaType);
}

std::size_t std::hash<velto::SourceLocator>::operator()(
    const velto::SourceLocator& locator) const noexcept {
    using velto::SourceLocator;
    // The case takes part in the hash, so that page 3 and section "3" or cues 3...3 differ.
    const std::size_t caseIndex = locator.value.index();
    // The decay is needed because the lambda's parameter is a const reference: without it no
    // is_same_v test would match, and each locator would end in the last branch.
    return std::visit(
        [caseIndex](const auto& locatorCase) -> std::size_t {
            using Case = std::decay_t<decltype(locatorCase)>;
            if constexpr (std::is_same_v<Case, SourceLocator::Page>) {
                return velto::hashFields(caseIndex, locatorCase.number);
            } else if constexpr (std::is_same_v<Case, SourceLocator::TextRange>) {
                return velto::hashFields(caseIndex, locatorCase.startUTF8, locatorCase.lengthUTF8);
            } else if constexpr (std::is_same_v<Case, SourceLocator::Section>) {
                return velto::hashFields(caseIndex, locatorCase.name);
            } else if constexpr (std::is_same_v<Case, SourceLocator::Cues>) {
                return velto::hashFields(caseIndex, locatorCase.start, locatorCase.end);
            } else {
                // Whole has no fields, so the index alone is its hash input. An alternative added
                // to the variant without its own branch would also land here, and all its values
                // would share one hash.
                return velto::hashFields(caseIndex);
            }
        },
        locator.value);
}
