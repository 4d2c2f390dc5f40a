#pragma once

// Small helpers over libxml2's HTML parser and tree, shared by the readers that turn HTML
// from a university or Google service into visible text: parsing, element names and
// attributes, and the walk over the tree.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace velto {

struct HtmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using HtmlDocument = std::unique_ptr<xmlDoc, HtmlDocumentDeleter>;

// How the readers parse markup from outside: in recover mode, as browsers do, with no network
// access and without the parser's messages. XML_PARSE_HUGE lifts the parser's own nesting
// bound (256 levels), past which it stops and hands back what it had, so a deeply nested page
// would silently lose the rest of its text; the parser and walkHtmlTree are both free of
// recursion, the input is bounded by the reply that carried it, and HTML declares no entities
// to expand, so lifting the bound is safe.
inline constexpr int kVisibleTextParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                XML_PARSE_HUGE;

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

// Text and CDATA nodes hold the text a reader sees.
inline bool isTextNode(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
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

// Visits the tree below `root` depth first without recursion: markup from outside may nest as
// deeply as it likes without reaching the thread's stack limit. Each open element keeps its
// place among its children on an explicit stack.
//
// `visitor.enter(node, parent)` sees every node reached, `parent` being the frame of the open
// element that holds it (null for the root). It returns the frame to keep while the node's
// children are visited, or nothing to pass over them; `visitor.leave(frame)` follows once the
// last of them has been visited.
template <class Visitor>
void walkHtmlTree(xmlNode* root, Visitor& visitor) {
    using Frame = typename Visitor::Frame;
    struct Open {
        xmlNode* nextChild;
        Frame frame;
    };
    std::vector<Open> stack;
    auto open = [&](xmlNode* node, const Frame* parent) {
        if (std::optional<Frame> frame = visitor.enter(node, parent))
            stack.push_back(Open{node->children, std::move(*frame)});
    };
    open(root, nullptr);
    while (!stack.empty()) {
        Open& top = stack.back();
        if (xmlNode* child = top.nextChild) {
            top.nextChild = child->next;
            open(child, &top.frame);  // may grow the stack: `top` is not used after this
        } else {
            Frame finished = std::move(top.frame);
            stack.pop_back();
            visitor.leave(finished);
        }
    }
}

}  // namespace velto
