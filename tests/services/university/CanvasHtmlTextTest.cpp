/*
 * Checks how ZanticCanvasClient turns Canvas HTML and links into plain text and documents. The
 * cases call its static functions directly: visibleText renders HTML, publicLink resolves and
 * filters one address, and textDocument and externalDocument lay out a file name, body, source
 * address and remote ID. Relative links resolve against one constant page address, so many
 * expected strings depend on it. No client object is built and nothing mutable is shared, so the
 * tests may run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/university/ZanticCanvasClient.h"

namespace velto {
namespace canvas_html_text_test {

using Client = ZanticCanvasClient;

// Both parts of this address matter to the expected values. The path is the base for relative
// links, so "files/3" replaces "week-1" and becomes /courses/1/pages/files/3. The host decides
// what happens to a link with a secret query parameter: on this host the parameter is cut out, on
// another host the whole address is dropped.
const WebAddress kSource{"https://canvas.zantic.edu/courses/1/pages/week-1"};

std::string visible(const std::string& html) {
    return Client::visibleText(html, kSource);
}

// Line feeds add up where block elements meet: a closing paragraph gives one and the next opening
// paragraph another, so two paragraphs are a blank line apart, while a heading followed by bare
// text gets just one. A table cell is followed by a tab. The ends of the whole text are trimmed,
// which is why "A\tB" has no final tab but the tab after "H2", in the middle of the text, stays.
TEST(CanvasHtmlTextTest, VisibleTextTable) {
    struct Case {
        std::string html;
        std::string expected;
    };
    // A link shows its address in parentheses unless the text already equals it or publicLink
    // would refuse it, as with mailto, javascript, user information or a signed address on a
    // foreign host. On the source's own host "a=1&token=abc&b=2&verifier=v" shrinks to "a=1&b=2",
    // and when no parameter is left the "?" goes too while the fragment stays.
    const std::vector<Case> cases = {
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"Line<br>break", "Line\nbreak"},
        {"<ul><li>a</li><li>b</li></ul>", "a\n\nb"},
        {"<table><tr><td>A</td><td>B</td></tr></table>", "A\tB"},
        {"<table><tr><th>H1</th><th>H2</th></tr><tr><td>1</td><td>2</td></tr></table>",
         "H1\tH2\t\n\n1\t2"},
        {"<script>var x = 1;</script><style>p { color: red }</style>Hi", "Hi"},
        {"<iframe src=\"https://e.org/\">fallback</iframe>A<object>inner <b>text</b></object>B",
         "AB"},
        {"<img src=\"d.png\" alt=\"Diagram\">", "Diagram"},
        {"<img src=\"d.png\">", ""},
        {"<a href=\"/courses/1/files/2\">Slides</a>",
         "Slides (https://canvas.zantic.edu/courses/1/files/2)"},
        {"<a href=\"https://e.org/x\">https://e.org/x</a>", "https://e.org/x"},
        {"<a href=\"mailto:prof@zantic.edu\">Email me</a>", "Email me"},
        {"<a href=\"javascript:alert(1)\">Click</a>", "Click"},
        {"<a>No address</a>", "No address"},
        {"<a href=\"\">Empty</a>", "Empty"},
        {"<a href=\"https://e.org/f?token=abc\">File</a>", "File"},
        {"<a href=\"https://e.org/f?X-Goog-Signature=abc\">File</a>", "File"},
        {"<a href=\"https://canvas.zantic.edu/f?a=1&amp;token=abc&amp;b=2&amp;verifier=v\">F</a>",
         "F (https://canvas.zantic.edu/f?a=1&b=2)"},
        {"<a href=\"/f?access_token=abc#part\">F</a>", "F (https://canvas.zantic.edu/f#part)"},
        {"<a href=\"https://user:pw@e.org/\">Site</a>", "Site"},
        {"<a href=\"http://e.org/page\">Plain</a>", "Plain (http://e.org/page)"},
        {"<a href=\"https://e.org/\">Two <b>parts</b></a>", "Two parts (https://e.org/)"},
        {"Caf&eacute; &amp; &lt;tags&gt; &#x1F600;", "Caf\u00E9 & <tags> \U0001F600"},
        {"  keep   inner   spaces  ", "keep   inner   spaces"},
        {"<!-- a comment -->Text", "Text"},
        {"<p>Unclosed <b>bold<p>Next", "Unclosed bold\n\nNext"},
        {"<div><p>Nested</p></div>", "Nested"},
        {"<h2>Title</h2>Body", "Title\nBody"},
        {"<h2>Title</h2><p>Body</p>", "Title\n\nBody"},
        {"<pre>code\n  indented</pre>", "code\n  indented"},
        {"<blockquote>Quoted</blockquote>", "Quoted"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(c.html), c.expected) << c.html;
}

// Trimming also applies to a paragraph holding just a space, so markup without visible text gives
// the same result as no markup.
TEST(CanvasHtmlTextTest, EmptyHtmlIsEmptyText) {
    EXPECT_EQ(visible(""), "");
    EXPECT_EQ(visible("<p> </p>"), "");
}

TEST(CanvasHtmlTextTest, LinkTextInsideSkippedElementsCountsAsTheLinksText) {
    // The link's whole text content equals its address, so the address is not repeated, even
    // though the part inside <script> is not shown.
    EXPECT_EQ(visible("<a href=\"https://e.org/\">https://e.org<script>/</script></a>"),
              "https://e.org");
}

// Builds 200,000 nested elements, since a tree walk that used one call frame per level could run
// out of stack here. Each closing div adds a line feed, giving 100,000 of them after "deep", and
// the opening paragraph adds one more before "after".
TEST(CanvasHtmlTextTest, DeeplyNestedHtmlDoesNotExhaustTheStack) {
    std::string html;
    const int depth = 100'000;
    html.reserve(depth * 16);
    for (int i = 0; i < depth; ++i) html += "<div><span>";
    html += "deep";
    for (int i = 0; i < depth; ++i) html += "</span></div>";
    html += "<p>after</p>";
    std::string text;
    ASSERT_NO_THROW(text = visible(html));
    // Nothing is lost below the parser's usual nesting bound.
    EXPECT_EQ(text, "deep" + std::string(depth, '\n') + "\nafter");

    // Here 50,000 links and divs stay unclosed and the sole text comes last. The result is not
    // compared; the call just has to return without throwing.
    std::string anchors;
    for (int i = 0; i < 50'000; ++i) anchors += "<a href=\"/x\"><div>";
    anchors += "t";
    ASSERT_NO_THROW(visible(anchors));
}

// Links are resolved first, then filtered: the scheme must be http or https, and user information
// is refused even when it is just an "@". Names of secret parameters match in any letter case, so
// "Sig" and "SIGNATURE" both count. The host also compares without regard to case, yet "CANVAS"
// keeps its spelling in the result, while the scheme "HTTP" comes out in lower case.
TEST(CanvasHtmlTextTest, PublicLinks) {
    struct Case {
        std::string link;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/courses/1/files/2", "https://canvas.zantic.edu/courses/1/files/2"},
        {"files/3", "https://canvas.zantic.edu/courses/1/pages/files/3"},
        {"https://e.org:8443/a?x=1#f", "https://e.org:8443/a?x=1#f"},
        {"HTTP://e.org/", "http://e.org/"},
        {"", std::nullopt},
        {"ftp://e.org/file", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"https://@e.org/", std::nullopt},
        {"https://e.org/?Sig=1", std::nullopt},
        {"https://e.org/?x-amz-security-token=1", std::nullopt},
        {"https://e.org/?password=1", std::nullopt},
        {"https://canvas.zantic.edu/a?sig=1", "https://canvas.zantic.edu/a"},
        {"https://CANVAS.zantic.edu/a?keep=1&SIGNATURE=2&also=3",
         "https://CANVAS.zantic.edu/a?keep=1&also=3"},
        {"https://e.org/a b", std::nullopt},
    };
    for (const Case& c : cases) {
        auto link = Client::publicLink(c.link, kSource);
        // A refused link has no expected address to dereference, so it is compared with nullopt
        // instead.
        if (c.expected)
            EXPECT_EQ(link, WebAddress{*c.expected}) << c.link;
        else
            EXPECT_EQ(link, std::nullopt) << c.link;
    }
}

// The body is title, subtitle and address on lines of their own, then a blank line and the
// rendered HTML. Just the file name has ":" and "/" replaced by "-"; the title inside the text
// keeps them.
TEST(CanvasHtmlTextTest, TextDocumentLayout) {
    UniversityDocument document = Client::textDocument(
        "Week 1: Notes/Slides", "Due: soon", "<p>Body</p>", kSource, "1/pages/5", std::nullopt);
    EXPECT_EQ(document.filename, Text("Week 1- Notes-Slides.txt"));
    EXPECT_EQ(document.data,
              "Week 1: Notes/Slides\nDue: "
              "soon\nhttps://canvas.zantic.edu/courses/1/pages/week-1\n\nBody");
    EXPECT_EQ(document.sourceURL, kSource);
    EXPECT_EQ(document.remoteID, Text("1/pages/5"));

    // No subtitle leaves no line; an empty one leaves an empty line; no HTML ends the text
    // with the address and two line feeds.
    EXPECT_EQ(
        Client::textDocument("T", std::nullopt, std::nullopt, kSource, "r", std::nullopt).data,
        "T\nhttps://canvas.zantic.edu/courses/1/pages/week-1\n\n");
    EXPECT_EQ(Client::textDocument("T", "", "", kSource, "r", std::nullopt).data,
              "T\n\nhttps://canvas.zantic.edu/courses/1/pages/week-1\n\n");
    // A title of nothing but spaces leaves no usable file name, so a fixed one takes its place.
    EXPECT_EQ(Client::textDocument("   ", std::nullopt, std::nullopt, kSource, "r", std::nullopt)
                  .filename,
              Text("Canvas material.txt"));

    ImportedCourseworkContext facts{"T", "quiz", std::nullopt};
    EXPECT_EQ(Client::textDocument("T", std::nullopt, std::nullopt, kSource, "r", facts)
                  .courseworkContext,
              facts);
}

// Unlike textDocument, this layout ends right after the address, with no trailing line feeds, and
// carries no coursework context.
TEST(CanvasHtmlTextTest, ExternalDocument) {
    WebAddress link{"https://example.org/reading"};
    UniversityDocument document = Client::externalDocument("Reading", link, "1/modules/2/items/3");
    EXPECT_EQ(document.filename, Text("Reading.txt"));
    EXPECT_EQ(document.data, "Reading\nCanvas external link\nhttps://example.org/reading");
    EXPECT_EQ(document.sourceURL, link);
    EXPECT_EQ(document.remoteID, Text("1/modules/2/items/3"));
    EXPECT_EQ(document.courseworkContext, std::nullopt);
    // "/" becomes "-", which still serves as a name, whereas ".." is given up for the fallback
    // name.
    EXPECT_EQ(Client::externalDocument("/", link, "r").filename, Text("-.txt"));
    EXPECT_EQ(Client::externalDocument("..", link, "r").filename, Text("Canvas external link.txt"));
}

}  // namespace canvas_html_text_test
}  // namespace velto
