// The visible text of an HTML mail part, through libxml2's HTML parser in recover mode with
// no network access. The tree is walked with an explicit stack, so however deeply a message
// nests its markup, the walk never reaches the thread's stack limit.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"
#include "services/HtmlNodes.h"
#include "services/google/GoogleUniversityClient.h"

namespace velto {

namespace {

// Nodes deeper than this (the root element being depth 0) show nothing.
constexpr int kMaximumDepth = 127;

constexpr std::array<std::string_view, 7> kSkippedElements = {
    "head", "script", "style", "iframe", "object", "template", "noscript"};
constexpr std::array<std::string_view, 10> kBlockElements = {"p",  "div", "br", "li", "tr",
                                                             "h1", "h2",  "h3", "h4", "blockquote"};

struct XmlTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// The concatenated text of every text node below the element (libxml2 gathers it without
// recursion).
std::string stringValue(const xmlNode* node) {
    std::unique_ptr<xmlChar, XmlTextDeleter> content(xmlNodeGetContent(node));
    return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

// The address shown after a link's text: only an http or https address with a host, and
// only when the text is not already that address.
std::optional<std::string> shownLink(const xmlNode* anchor) {
    auto href = attribute(anchor, "href");
    if (!href) return std::nullopt;
    auto address = Url::parse(*href);
    if (!address) return std::nullopt;
    std::string scheme = address->scheme();
    if ((scheme != "http" && scheme != "https") || address->host().value_or("").empty())
        return std::nullopt;
    if (stringValue(anchor) == *href) return std::nullopt;
    return *href;
}

// What a reader of the mail sees: text nodes, a line break around block elements, and a
// link's address after its text.
class VisibleTextWalk {
  public:
    struct Frame {
        xmlNode* node;
        int depth;
        bool block;
    };

    std::string run(xmlNode* root) {
        walkHtmlTree(root, *this);
        return std::move(text_);
    }

    std::optional<Frame> enter(xmlNode* node, const Frame* parent) {
        const int depth = parent ? parent->depth + 1 : 0;
        if (depth > kMaximumDepth) return std::nullopt;
        if (isTextNode(node)) {
            if (node->content) text_ += reinterpret_cast<const char*>(node->content);
            return std::nullopt;
        }
        if (node->type != XML_ELEMENT_NODE) return std::nullopt;  // comments, instructions
        std::string name = lowercasedName(node);
        if (isOneOf(name, kSkippedElements)) return std::nullopt;
        bool block = isOneOf(name, kBlockElements);
        if (block) startLine();
        return Frame{node, depth, block};
    }

    void leave(const Frame& frame) {
        if (lowercasedName(frame.node) == "a")
            if (auto link = shownLink(frame.node)) text_ += " (" + *link + ")";
        if (frame.block) startLine();
    }

  private:
    // A line feed unless the text already ends with one (an empty text does not).
    void startLine() {
        if (text_.empty() || text_.back() != '\n') text_ += '\n';
    }

    std::string text_;
};

}  // namespace

std::string GoogleUniversityClient::visibleHTML(std::string_view html) {
    // An empty part has no visible text (the parser makes no document of nothing at all).
    if (html.empty()) return "";
    HtmlDocument document = readUTF8Html(html, kVisibleTextParseOptions);
    if (!document) throw GoogleHTMLError();
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return "";
    return VisibleTextWalk().run(root);
}

}  // namespace velto
