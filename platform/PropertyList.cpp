/*
 * Turns the bytes of an XML property list into a tree of PropertyListValue. libxml2 parses them
 * into a document, the wrapper around the value is checked, and readValue then descends through
 * readDictionary and readArray, which call it back for their children, down to readLeaf. A node
 * that does not fit gives nullopt, which the callers pass up, so the result is the whole tree or
 * nothing. Text is copied out of the nodes, so the result outlives the document, which is freed on
 * return.
 */
#include "platform/PropertyList.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <memory>
#include <mutex>

namespace velto {

namespace {

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, DocumentDeleter>;

// The view points into the node's own name, so it must not outlive the document.
std::string_view nameOf(const xmlNode* node) {
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// xmlIsBlankNode also accepts blank CDATA sections; the type test keeps those out, so one between
// elements makes the container invalid.
bool isBlankText(const xmlNode* node) {
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

// The element children of a container; none when it holds text or anything unexpected
// between them (comments and blank text are allowed).
std::optional<std::vector<const xmlNode*>> elementChildren(const xmlNode* node) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            children.push_back(child);
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE &&
                   !isBlankText(child)) {
            return std::nullopt;
        }
    }
    return children;
}

// The text of a leaf element; none when it holds an element or an unexpanded entity.
std::optional<std::string> textOf(const xmlNode* node) {
    // An element without children gives an empty string, not nullopt, so an empty <string/> is a
    // valid value.
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            // A comment or CDATA section splits the text into several nodes, so the pieces are
            // joined: "ab<!--x-->cd" reads as "abcd".
            if (child->content) text += reinterpret_cast<const char*>(child->content);
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            return std::nullopt;
        }
    }
    return text;
}

std::string_view trimmedASCII(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // For " 42\n" the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimmedASCII(text);
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" parses but stops before the x, and 9223372036854775808 is one past the 64-bit range
    // and sets an error; both are refused instead of giving a partial number.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseReal(std::string_view text) {
    text = trimmedASCII(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    // The default format takes plain and exponent notation, with a point as the decimal sign
    // whatever the locale.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<PropertyListValue> readValue(const xmlNode* node, int depth);

std::optional<PropertyListValue> readDictionary(const xmlNode* node, int depth) {
    auto children = elementChildren(node);
    // Keys and values alternate as siblings, so an odd count means that one of them lacks its
    // partner.
    if (!children || children->size() % 2 != 0) return std::nullopt;
    PropertyListValue dictionary{.kind = PropertyListValue::Kind::dictionary};
    for (std::size_t i = 0; i < children->size(); i += 2) {
        const xmlNode* key = (*children)[i];
        std::optional<std::string> keyText = textOf(key);
        if (nameOf(key) != "key" || !keyText) return std::nullopt;
        std::optional<PropertyListValue> value = readValue((*children)[i + 1], depth + 1);
        if (!value) return std::nullopt;
        // Both lists grow together, and only once key and value are valid, so keys[i] always names
        // elements[i]; member() relies on this.
        dictionary.keys.push_back(std::move(*keyText));
        dictionary.elements.push_back(std::move(*value));
    }
    return dictionary;
}

std::optional<PropertyListValue> readArray(const xmlNode* node, int depth) {
    auto children = elementChildren(node);
    if (!children) return std::nullopt;
    PropertyListValue array{.kind = PropertyListValue::Kind::array};
    for (const xmlNode* child : *children) {
        std::optional<PropertyListValue> element = readValue(child, depth + 1);
        if (!element) return std::nullopt;
        array.elements.push_back(std::move(*element));
    }
    return array;
}

std::optional<PropertyListValue> readLeaf(const xmlNode* node) {
    using Kind = PropertyListValue::Kind;
    std::string_view name = nameOf(node);
    std::optional<std::string> text = textOf(node);
    if (!text) return std::nullopt;
    if (name == "true" || name == "false") {
        // Blank text inside is tolerated, but <true>x</true> is refused.
        if (!trimmedASCII(*text).empty()) return std::nullopt;
        return PropertyListValue{.kind = Kind::boolean, .boolean = name == "true"};
    }
    if (name == "integer") {
        std::optional<std::int64_t> integer = parseInteger(*text);
        if (!integer) return std::nullopt;
        // The floating value is filled in as well, so a reader that wants a double need not check
        // which number kind it got; beyond 2^53 it may be rounded, while the integer stays exact.
        return PropertyListValue{
            .kind = Kind::integer, .integer = *integer, .real = double(*integer)};
    }
    if (name == "real") {
        std::optional<double> real = parseReal(*text);
        if (!real) return std::nullopt;
        return PropertyListValue{.kind = Kind::real, .real = *real};
    }
    // Text is kept untrimmed here, since blanks belong to a string; dates and data are not checked
    // or decoded.
    if (name == "string") return PropertyListValue{.kind = Kind::string, .text = std::move(*text)};
    if (name == "date") return PropertyListValue{.kind = Kind::date, .text = std::move(*text)};
    if (name == "data") return PropertyListValue{.kind = Kind::data, .text = std::move(*text)};
    return std::nullopt;
}

std::optional<PropertyListValue> readValue(const xmlNode* node, int depth) {
    // The outermost value has depth 1 and each container adds one, so a value at depth 64 is read
    // and one at 65 fails the whole document. This also bounds the recursion.
    if (depth > kMaximumPropertyListDepth) return std::nullopt;
    std::string_view name = nameOf(node);
    if (name == "dict") return readDictionary(node, depth);
    if (name == "array") return readArray(node, depth);
    return readLeaf(node);
}

// A document may name the property-list DTD, but one that declares entities or anything else
// of its own is not a plain property list.
bool declaresNothing(const xmlDoc* document) {
    // A DOCTYPE that only names an external DTD creates a subset without children; a declaration
    // in its brackets, such as an entity, adds a child.
    return !document->intSubset || !document->intSubset->children;
}

}  // namespace

const PropertyListValue* PropertyListValue::member(std::string_view key) const {
    if (kind != Kind::dictionary) return nullptr;
    // Searching from the back lets the last duplicate win: for keys a, b, a the key "a" gives
    // elements[2]. Counting i from size() down to 1 keeps the unsigned index from wrapping, also
    // when empty. The pointer returned refers into this value's own elements.
    for (std::size_t i = keys.size(); i > 0; --i) {
        if (keys[i - 1] == key) return &elements[i - 1];
    }
    return nullptr;
}

std::optional<PropertyListValue> parseXMLPropertyList(std::string_view bytes) {
    static std::once_flag initialised;
    // The parser's global setup finishes before the first parse, even when several threads arrive
    // together.
    std::call_once(initialised, [] { xmlInitParser(); });
    // xmlReadMemory takes its size as an int, so longer input is refused before the cast below
    // could change its length.
    if (bytes.size() > std::size_t(INT_MAX)) return std::nullopt;
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no network; errors are
    // not printed.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocument document(
        xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr, kOptions));
    if (!document || !declaresNothing(document.get())) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || nameOf(root) != "plist") return std::nullopt;
    auto children = elementChildren(root);
    // Exactly one value is allowed: an empty <plist> and one with two values are both refused.
    if (!children || children->size() != 1) return std::nullopt;
    return readValue(children->front(), 1);
}

}  // namespace velto
