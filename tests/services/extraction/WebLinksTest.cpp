#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/ContextServiceError.h"
#include "services/extraction/TextPassages.h"
#include "services/extraction/WebLinks.h"
#include "tests/support/ErrorTesting.h"

namespace velto::testing {
namespace web_links_test {

using Kind = ContextServiceError::Kind;

std::string addressOfLength(std::size_t bytes) {
    std::string address = "https://example.edu/";
    address += std::string(bytes - address.size(), 'a');
    return address;
}

TEST(WebLinkRules, AddressTable) {
    struct Case {
        std::string text;
        std::optional<std::string> accepted;  // none: refused
    };
    const Case cases[] = {
        {"https://example.edu/cs101", "https://example.edu/cs101"},
        {"  https://example.edu/a?b=c#d \n\t", "https://example.edu/a?b=c#d"},
        {"HTTPS://Example.EDU", "HTTPS://Example.EDU"},  // kept as written
        {"http://example.edu:65535/", "http://example.edu:65535/"},
        {"http://example.edu:1/", "http://example.edu:1/"},
        {"http://[2001:db8::1]/x", "http://[2001:db8::1]/x"},
        {addressOfLength(8'192), addressOfLength(8'192)},
        {addressOfLength(8'192) + "   ", addressOfLength(8'192)},  // limit after trimming
        // every character RFC 3986 allows in a path, query and fragment
        {"https://example.edu/p;x=1/(a)!$'*+,=:@~-._?q=/?&r=%41#f/?:@",
         "https://example.edu/p;x=1/(a)!$'*+,=:@~-._?q=/?&r=%41#f/?:@"},
        {"https://example.edu/caf%C3%A9", "https://example.edu/caf%C3%A9"},
        // user info
        {"https://student@example.edu/", std::nullopt},
        {"https://student:secret@example.edu/", std::nullopt},
        {"https://:secret@example.edu/", std::nullopt},
        {"https://@example.edu/", std::nullopt},
        // ports
        {"http://example.edu:0/", std::nullopt},
        {"http://example.edu:65536/", std::nullopt},
        {"http://example.edu:-1/", std::nullopt},
        // blanks, controls and backslashes inside
        {"https://example.edu/a b", std::nullopt},
        {"https://exa mple.edu/", std::nullopt},
        {"https://example.edu/a\tb", std::nullopt},
        {"https://example.edu/a\nb", std::nullopt},
        {"https://example.edu/a\xC2\xA0"
         "b",
         std::nullopt},                                      // no-break space
        {"https://example.edu/\xE2\x80\x8B", std::nullopt},  // zero-width space (format)
        {"https://example.edu/\x7F", std::nullopt},
        {"https://example.edu\\@evil.example/", std::nullopt},
        {"https://example.edu/a\\b", std::nullopt},
        // characters RFC 3986 does not allow where they stand (libcurl alone takes them)
        {"https://example.com/a<b>", std::nullopt},
        {"https://example.com/\"x\"", std::nullopt},
        {"https://example.com/{x}|^`", std::nullopt},
        {"https://example.com/%zz", std::nullopt},
        {"https://example.com/%2", std::nullopt},
        {"https://example.com/a#b#c", std::nullopt},
        {"https://example.com/a?x=[1]", std::nullopt},
        {"https://example.edu/caf\xC3\xA9", std::nullopt},  // not percent-encoded
        {"https://b\xC3\xBC"
         "cher.example/",
         std::nullopt},
        // hosts
        {"https:///path", std::nullopt},
        {"https:/example.edu/", std::nullopt},
        {"https:example.edu", std::nullopt},
        {"https://", std::nullopt},
        {"https://?q", std::nullopt},
        {"https://exa%2Fmple.edu/", std::nullopt},
        // schemes
        {"file:///etc/passwd", std::nullopt},
        {"mailto:student@example.edu", std::nullopt},
        {"ftp://example.edu/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"//example.edu/path", std::nullopt},
        {"example.edu", std::nullopt},
        // sizes and encodings
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {addressOfLength(8'193), std::nullopt},
        {"https://example.edu/\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 40) + "..." : c.text);
        if (c.accepted) {
            EXPECT_EQ(validatedWebURL(c.text).absoluteString, *c.accepted);
        } else {
            EXPECT_EQ(errorKindOf<ContextServiceError>([&] { validatedWebURL(c.text); }),
                      Kind::invalidWebURL);
        }
    }
}

TEST(WebLinkRules, TitleTable) {
    const std::string title1024 = std::string(1'022, 't') + "\xC3\xA9";  // 1,024 bytes
    struct Case {
        std::string title;
        std::optional<std::string> accepted;
    };
    const Case cases[] = {
        {"Course page", "Course page"},
        {"  Course page \n", "Course page"},
        {title1024, title1024},
        {" " + title1024 + " ", title1024},
        {"", std::nullopt},
        {"   \n\t ", std::nullopt},
        {"two\nlines", std::nullopt},
        {"two\r\nlines", std::nullopt},
        {"line\xE2\x80\xA8separator", std::nullopt},
        {"tab\tinside", std::nullopt},
        {"zero\xE2\x80\x8Bwidth", std::nullopt},
        {std::string(1'023, 't') + "\xC3\xA9", std::nullopt},  // 1,025 bytes
        {std::string(1'025, 't'), std::nullopt},
        {"bad \xC3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.size() > 40 ? c.title.substr(0, 20) + "..." : c.title);
        if (c.accepted) {
            EXPECT_EQ(validatedWebTitle(c.title), Text(*c.accepted));
        } else {
            EXPECT_EQ(errorKindOf<ContextServiceError>([&] { validatedWebTitle(c.title); }),
                      Kind::invalidWebTitle);
        }
    }
}

TEST(WebLinkRules, ReadsOnlyTheThreeLineForm) {
    auto documentOf = [](const std::string& text) { return textDocument(text); };
    EXPECT_EQ(webLink(documentOf("Saved web link\nPiazza\nhttps://piazza.com/class/x")),
              (WebLink{Text("Piazza"), WebAddress{"https://piazza.com/class/x"}}));
    for (const std::string text : {
             "Saved web link\nPiazza",
             "Saved web link\nPiazza\nhttps://piazza.com/\n",
             "Saved web link\n\nhttps://piazza.com/",
             "Saved link\nPiazza\nhttps://piazza.com/",
             "Saved web link\nPiazza\nfile:///etc/passwd",
         }) {
        EXPECT_EQ(errorKindOf<ContextServiceError>([&] { webLink(documentOf(text)); }),
                  Kind::invalidWebURL)
            << text;
    }
}

}  // namespace web_links_test
}  // namespace velto::testing
