// Canvas items other than files become small plain-text documents. Their HTML (assignment
// descriptions, page bodies, messages) is turned into the text a reader sees, through
// libxml2's HTML parser in recover mode, with no network access and no entity loading.

#include "services/university/CanvasHtmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "services/HtmlNodes.h"
#include "services/university/CanvasLinks.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

namespace {

// Elements whose whole content is left out (code, styling, embedded documents).
constexpr std::array<std::string_view, 5> kSkippedElements = {"script", "style", "head", "iframe",
                                                              "object"};
// Elements that start and end a line.
constexpr std::array<std::string_view, 17> kBlockElements = {
    "p",  "li", "div", "section", "article", "h1",    "h2",         "h3", "h4",
    "h5", "h6", "tr",  "ul",      "ol",      "table", "blockquote", "pre"};

HtmlDocument parseHtml(const std::string& markup) {
    HtmlDocument document = readUTF8Html(markup, kVisibleTextParseOptions);
    if (!document) throw HtmlParseError();
    return document;
}

// What a reader of the page sees: text nodes and images' alternative texts, lines around
// block elements, tabs after table cells, and a link's public address after its text.
class VisibleTextWalk {
  public:
    struct Frame {
        std::string name;
        // Inside a skipped element: visited only for the text content of an enclosing link.
        bool silent;
        // For a link: where its text content starts in `linkText_`.
        std::size_t linkTextStart = 0;
        std::optional<std::string> href;
    };

    explicit VisibleTextWalk(const WebAddress& source) : source_(source) {}

    std::string run(xmlNode* root) {
        walkHtmlTree(root, *this);
        return trimWhitespace(text_);
    }

    std::optional<Frame> enter(xmlNode* node, const Frame* parent) {
        const bool silent = parent && parent->silent;
        if (isTextNode(node)) {
            const char* content = reinterpret_cast<const char*>(node->content);
            if (!content) return std::nullopt;
            if (!silent) text_ += content;
            if (openLinks_ > 0) linkText_ += content;
            return std::nullopt;
        }
        if (node->type != XML_ELEMENT_NODE) return std::nullopt;  // comments, instructions
        std::string name = lowercasedName(node);
        if (!silent && isOneOf(name, kSkippedElements)) {
            // Its content shows nowhere; only an enclosing link's text content includes it.
            if (openLinks_ > 0) return Frame{name, true, 0, std::nullopt};
            return std::nullopt;
        }
        Frame frame{name, silent, 0, std::nullopt};
        if (!silent) {
            if (isOneOf(name, kBlockElements) || name == "br") text_ += '\n';
            if (name == "img")
                if (auto alt = attribute(node, "alt")) text_ += *alt;
            if (name == "a") {
                frame.href = attribute(node, "href");
                frame.linkTextStart = linkText_.size();
                ++openLinks_;
            }
        }
        return frame;
    }

    void leave(const Frame& frame) {
        if (frame.silent) return;
        if (frame.name == "a") {
            appendLinkAddress(frame);
            if (--openLinks_ == 0) linkText_.clear();
        }
        if (frame.name == "td" || frame.name == "th") text_ += '\t';
        if (isOneOf(frame.name, kBlockElements)) text_ += '\n';
    }

  private:
    // " (address)" after a link's text, unless the text already is that address.
    void appendLinkAddress(const Frame& frame) {
        if (!frame.href) return;
        auto address = ZanticCanvasClient::publicLink(*frame.href, source_);
        if (!address) return;
        std::string_view content = std::string_view(linkText_).substr(frame.linkTextStart);
        if (content == address->absoluteString) return;
        text_ += " (" + address->absoluteString + ")";
    }

    const WebAddress& source_;
    std::string text_;
    // The text content of the open links, outermost first, kept once for all of them.
    std::string linkText_;
    int openLinks_ = 0;
};

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) text += '\n';
        text += lines[index];
    }
    return text;
}

}  // namespace

std::string ZanticCanvasClient::visibleText(std::string_view html, const WebAddress& source) {
    if (html.empty()) return "";
    HtmlDocument document = parseHtml("<html><body>" + std::string(html) + "</body></html>");
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return "";
    return VisibleTextWalk(source).run(root);
}

std::optional<WebAddress> ZanticCanvasClient::publicLink(std::string_view link,
                                                         const WebAddress& source) {
    if (link.empty()) return std::nullopt;
    auto base = Url::parse(source.absoluteString);
    if (!base) return std::nullopt;
    auto address = base->resolve(link);
    if (!address) return std::nullopt;
    std::string scheme = address->scheme();
    if (scheme != "https" && scheme != "http") return std::nullopt;
    auto host = lowercasedHost(*address);
    if (!host || host->empty() || address->user() || address->password()) return std::nullopt;

    auto items = canvasQueryItems(*address);
    if (!items) return std::nullopt;
    std::vector<CanvasQueryItem> kept;
    for (CanvasQueryItem& item : *items)
        if (!isSecretQueryItemName(item.name)) kept.push_back(std::move(item));
    if (kept.size() == items->size()) return address->webAddress();
    // A secret in a link is only ever dropped from our own Canvas links; a link elsewhere
    // that carries one is not shown at all.
    if (*host != ProviderHosts::kZanticCanvas) return std::nullopt;
    auto cleaned = withQueryItems(*address, kept);
    if (!cleaned) return std::nullopt;
    return cleaned->webAddress();
}

UniversityDocument ZanticCanvasClient::textDocument(
    std::string_view title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& html, const WebAddress& source, std::string_view remoteID,
    const std::optional<ImportedCourseworkContext>& courseworkContext) {
    std::vector<std::string> lines = {std::string(title)};
    if (subtitle) lines.push_back(*subtitle);
    lines.push_back(source.absoluteString);
    lines.push_back("");
    lines.push_back(html ? visibleText(*html, source) : std::string());
    return UniversityDocument{
        .filename = Text(filename(title, "Canvas material") + ".txt"),
        .data = joinedLines(lines),
        .sourceURL = source,
        .remoteID = Text(remoteID),
        .courseworkContext = courseworkContext,
    };
}

UniversityDocument ZanticCanvasClient::externalDocument(std::string_view title,
                                                        const WebAddress& source,
                                                        std::string_view remoteID) {
    return UniversityDocument{
        .filename = Text(filename(title, "Canvas external link") + ".txt"),
        .data = joinedLines({std::string(title), "Canvas external link", source.absoluteString}),
        .sourceURL = source,
        .remoteID = Text(remoteID),
        .courseworkContext = std::nullopt,
    };
}

}  // namespace velto
