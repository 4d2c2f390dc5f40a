// The visible text of an HTML mail part, through libxml2's HTML parser in recover mode with
// no network access. The tree is walked with an explicit stack, so however deeply a message
// nests its markup, the walk never reaches the thread's stack limit.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Url.h"
#include "services/HtmlNodes.h"
#include "services/google/GoogleUniversityClient.h"

namespace velto {

namespace {

// XML_PARSE_HUGE lifts the parser's own nesting bound (256 levels), past which it would stop
// and drop the rest of the message; the walk below is bounded instead. The input is a text
// part of at most 16 MiB, and HTML declares no entities to expand.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                              HTML_PARSE_NOWARNING | XML_PARSE_HUGE;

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

class VisibleTextWalk {
  public:
    std::string run(xmlNode* root) {
        enter(root, 0);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (xmlNode* child = top.nextChild) {
                top.nextChild = child->next;
                int depth = top.depth + 1;
                enter(child, depth);  // may grow the stack: `top` is not used after this
            } else {
                Frame finished = stack_.back();
                stack_.pop_back();
                leave(finished);
            }
        }
        return std::move(text_);
    }

  private:
    struct Frame {
        xmlNode* node;
        xmlNode* nextChild;
        int depth;
        bool block;
    };

    void enter(xmlNode* node, int depth) {
        if (depth > kMaximumDepth) return;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) text_ += reinterpret_cast<const char*>(node->content);
            return;
        }
        if (node->type != XML_ELEMENT_NODE) return;  // comments, processing instructions
        std::string name = lowercasedName(node);
        if (isOneOf(name, kSkippedElements)) return;
        bool block = isOneOf(name, kBlockElements);
        if (block) startLine();
        stack_.push_back(Frame{node, node->children, depth, block});
    }

    void leave(const Frame& frame) {
        if (lowercasedName(frame.node) == "a")
            if (auto link = shownLink(frame.node)) text_ += " (" + *link + ")";
        if (frame.block) startLine();
    }

    // A line feed unless the text already ends with one (an empty text does not).
    void startLine() {
        if (text_.empty() || text_.back() != '\n') text_ += '\n';
    }

    std::vector<Frame> stack_;
    std::string text_;
};

}  // namespace

std::string GoogleUniversityClient::visibleHTML(std::string_view html) {
    // An empty part has no visible text (the parser makes no document of nothing at all).
    if (html.empty()) return "";
    HtmlDocument document = readUTF8Html(html, kParseOptions);
    if (!document) throw GoogleHTMLError();
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return "";
    return VisibleTextWalk().run(root);
}

}  // namespace velto
