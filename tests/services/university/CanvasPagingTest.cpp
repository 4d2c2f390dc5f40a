/*
 * Checks how ZanticCanvasClient finds the next page in a Link header and decides whether a page
 * address may be used. nextLink picks the link whose relation is next and holds it to the same
 * limits that pageURL sets for a cursor. Three outcomes are kept apart: a usable address, no next
 * link, and a next link that is refused with a failure. All cases measure against one listing
 * address, and no request is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/university/ZanticCanvasClient.h"
#include "tests/services/university/CanvasTesting.h"

namespace velto {
namespace canvas_paging_test {

using testing::kUnexpectedPage;
using testing::serviceFailure;
using Client = ZanticCanvasClient;

const std::string kListing = "https://canvas.zantic.edu/api/v1/courses/7/assignments";
const std::string kPage2 = kListing + "?page=2&per_page=50";
const std::string kPage9 = kListing + "?page=9&per_page=50";

// Dereferences the parse result without a check, which holds as long as kListing is a valid
// address.
Url listingBase() {
    return *Url::parse(kListing);
}

std::optional<std::string> next(const std::string& header) {
    return Client::nextLink(header, listingBase());
}

// Parameter names and the value match in any letter case, with or without quotes, and other
// parameters may come first. The value must be exactly "next", so a list such as "next prev" does
// not count.
TEST(CanvasPagingTest, NextLinkInAnyPositionAndSpelling) {
    struct Case {
        std::string header;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"<" + kPage2 + ">; rel=\"next\", <" + kPage9 + ">; rel=\"last\"", kPage2},
        {"<" + kPage9 + ">; rel=\"last\", <" + kPage2 + ">; rel=\"next\"", kPage2},
        {"<" + kListing + "?page=1>; rel=\"current\", <" + kPage2 + ">; rel=\"next\", <" +
             kListing + "?page=1>; rel=\"first\", <" + kPage9 + ">; rel=\"last\"",
         kPage2},
        {"<" + kPage2 + ">;rel=next", kPage2},
        {"<" + kPage2 + "> ;  REL = \"NEXT\" ; title=\"Page two\"", kPage2},
        {"<" + kPage2 + ">; type=\"text/html\"; rel=\"next\"", kPage2},
        {"<" + kPage2 + ">; rel=\"next\"  ", kPage2},
        // Relations that are not exactly next.
        {"<" + kPage2 + ">; rel=\"next prev\"", std::nullopt},
        {"<" + kPage2 + ">; rel=\"nextpage\"", std::nullopt},
        {"<" + kPage2 + ">; rel=\"next\"x", std::nullopt},
        {"<" + kPage2 + ">; rel=\"prev\", <" + kPage9 + ">; rel=\"last\"", std::nullopt},
        // A rel parameter after a "," belongs to no link.
        {"<" + kPage2 + ">; title=\"a, rel=next\"", std::nullopt},
        {"<" + kPage2 + ">", std::nullopt},
        {"<>; rel=\"next\"", std::nullopt},
        {"", std::nullopt},
        {"garbage; rel=next", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(next(c.header), c.expected) << c.header;
    EXPECT_EQ(Client::nextLink(std::nullopt, listingBase()), std::nullopt);
}

// A refused link must fail and not return nullopt, since nullopt means the last page and the
// remaining rows would be lost unnoticed.
TEST(CanvasPagingTest, EveryInvalidNextLinkIsRefusedRatherThanEndingTheList) {
    // Scheme, host, port and path must agree with the listing, and the path is compared as
    // spelled, so "%61ssignments" fails although it decodes to "assignments". An access token
    // parameter is found in any case and behind percent encoding. A fragment or user information
    // is refused even when empty, as in "#" and ":@", and a relative address is not resolved.
    const std::vector<std::string> invalid = {
        "https://mirror.zantic.edu/api/v1/courses/7/assignments?page=2",
        "http://canvas.zantic.edu/api/v1/courses/7/assignments?page=2",
        "https://canvas.zantic.edu:8443/api/v1/courses/7/assignments?page=2",
        "https://canvas.zantic.edu/api/v1/courses/7/assignments?page=2#top",
        "https://canvas.zantic.edu/api/v1/courses/7/assignments?page=2#",
        "https://canvas.zantic.edu/api/v1/courses/7/assignments?page=2&ACCESS_TOKEN=x",
        "https://canvas.zantic.edu/api/v1/courses/7/assignments?page=2&access%5Ftoken=x",
        "https://canvas.zantic.edu/api/v1/courses/7/quizzes?page=2",
        "https://canvas.zantic.edu/api/v1/courses/8/assignments?page=2",
        "https://canvas.zantic.edu/api/v1/courses/7/%61ssignments?page=2",
        "https://user@canvas.zantic.edu/api/v1/courses/7/assignments?page=2",
        "https://:@canvas.zantic.edu/api/v1/courses/7/assignments?page=2",
        "/api/v1/courses/7/assignments?page=2",
    };
    for (const std::string& link : invalid) {
        EXPECT_EQ(serviceFailure([&] { next("<" + link + ">; rel=\"next\""); }), kUnexpectedPage)
            << link;
        // The bad next link decides even when a good one follows.
        EXPECT_EQ(serviceFailure([&] {
                      next("<" + link + ">; rel=\"next\", <" + kPage2 + ">; rel=\"next\"");
                  }),
                  kUnexpectedPage)
            << link;
    }
}

// The limit of 16,384 characters is inclusive and covers the whole address, so the padding is what
// remains after the prefix. One more "a" is refused both as a cursor and as a header link.
TEST(CanvasPagingTest, CursorLengthLimit) {
    std::string prefix = kListing + "?page=2&pad=";
    std::string longest = prefix + std::string(16'384 - prefix.size(), 'a');
    ASSERT_EQ(longest.size(), 16'384u);
    EXPECT_EQ(Client::pageURL(longest, listingBase()).absoluteString(), longest);
    EXPECT_EQ(next("<" + longest + ">; rel=\"next\""), longest);
    EXPECT_EQ(serviceFailure([&] { Client::pageURL(longest + "a", listingBase()); }),
              kUnexpectedPage);
    EXPECT_EQ(serviceFailure([&] { next("<" + longest + "a>; rel=\"next\""); }), kUnexpectedPage);
}

// The host matches in any letter case and port 443 is the default for https, so neither difference
// makes this another site. The query may hold any page token or be absent.
TEST(CanvasPagingTest, CursorAcceptedWithCanvasQueryAndHostCase) {
    EXPECT_EQ(Client::pageURL(kPage2, listingBase()).absoluteString(), kPage2);
    EXPECT_NO_THROW(Client::pageURL(
        "https://CANVAS.zantic.edu:443/api/v1/courses/7/assignments?page=bookmark:abc",
        listingBase()));
    EXPECT_NO_THROW(Client::pageURL(kListing, listingBase()));
}

}  // namespace canvas_paging_test
}  // namespace velto
