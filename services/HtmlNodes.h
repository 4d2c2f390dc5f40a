#pragma once

// Small helpers over libxml2's HTML parser and tree, shared by the readers that turn HTML
// from a university or Google service into visible text.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace velto {

struct HtmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using HtmlDocument = std::unique_ptr<xmlDoc, HtmlDocumentDeleter>;

// Parses UTF-8 markup with `options`; null when the markup is too large for the parser or it
// makes no document of it. The encoding is given, so a <meta charset> cannot switch it.
inline HtmlDocument readUTF8Html(std::string_view markup, int options) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    if (markup.size() > std::size_t(INT_MAX)) return nullptr;
    return HtmlDocument(
        htmlReadMemory(markup.data(), int(markup.size()), nullptr, "UTF-8", options));
}

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

// The element's name with ASCII letters lower-cased ("" for a node without one).
inline std::string lowercasedName(const xmlNode* node) {
    return node->name ? asciiLowercase(reinterpret_cast<const char*>(node->name)) : "";
}

// The value of the element's attribute `name`; none when it has no such attribute.
inline std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

}  // namespace velto
