/*
 * Checks how Url takes an address apart, resolves a reference against it and builds one from raw
 * parts. Parsing is strict, and a refusal shows as an empty optional from parse, resolve and build
 * alike.
 */
#include <gtest/gtest.h>

#include "platform/Url.h"

namespace velto {
namespace url_test {

TEST(UrlTest, SplitsAnAddressIntoItsParts) {
    // The scheme comes back in lower case, but the host keeps its spelling, and the port "0443"
    // reads as the number 443.
    auto url = Url::parse("HTTPS://Student:pw@Canvas.Zantic.EDU:0443/a/%7Eb/../c?x=1&y=2#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "Student");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "Canvas.Zantic.EDU");
    EXPECT_EQ(url->port(), 443);
    EXPECT_EQ(url->path(), "/a/%7Eb/../c");  // kept as written
    // Decoding turns %7E into "~" but does not resolve the ".." segment.
    EXPECT_EQ(url->decodedPath(), "/a/~b/../c");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "frag");
}

TEST(UrlTest, EmptyCredentialsArePresent) {
    // An empty user is not the same as none: the "@" makes it present, and without one the
    // optional is empty.
    EXPECT_EQ(Url::parse("https://@host/")->user(), "");
    EXPECT_EQ(Url::parse("https://:@host/")->password(), "");
    EXPECT_FALSE(Url::parse("https://host/")->user());
    EXPECT_FALSE(Url::parse("https://host/")->port());
}

TEST(UrlTest, ParsesOnlyThePlainAuthorityForm) {
    // The refused forms include missing slashes, an empty host, a missing scheme, a raw blank or
    // control character, and a port above 65535.
    for (const char* text : {"https:/host/x", "https:///host/x", "https:host/x", "//host/x",
                             "host/x", "https://host/a b", "https://host/\x01", "", "https://",
                             "mailto:someone@example.org", "https://host:99999/"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
    EXPECT_TRUE(Url::parse("https://host"));
    EXPECT_EQ(Url::parse("https://host")->path(), "/");
}

TEST(UrlTest, ResolvesReferencesUnderTheSameRules) {
    auto base = Url::parse("https://canvas.zantic.edu/courses/1/files?page=2");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->resolve("/api/v1/x")->absoluteString(), "https://canvas.zantic.edu/api/v1/x");
    // A relative reference replaces the last segment, "files", and the base's query is dropped.
    EXPECT_EQ(base->resolve("other")->absoluteString(),
              "https://canvas.zantic.edu/courses/1/other");
    EXPECT_EQ(base->resolve("https://files.example.org/f")->host(), "files.example.org");
    // Three slashes leave the host empty, so this is refused and not repaired into another host.
    EXPECT_FALSE(base->resolve("https:///evil.example.org/"));
    EXPECT_FALSE(base->resolve("/with space"));
}

TEST(UrlTest, BuildsEncodedAddresses) {
    auto url = Url::build("https", "quorvane.reg.zantic.edu", "/perl/Quorvane",
                          {{"Dept", "T&Q ARTS"}, {"Submit", "Display Text Results"}});
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(),
              "https://quorvane.reg.zantic.edu/perl/Quorvane?Dept=T%26Q%20ARTS&"
              "Submit=Display%20Text%20Results");
    // The path is given raw, so "?" and "#" are encoded as part of it and do not start a query or
    // fragment.
    EXPECT_EQ(Url::build("https", "zoom.us", "/j/1 2?#")->absoluteString(),
              "https://zoom.us/j/1%202%3F%23");
    EXPECT_FALSE(Url::build("https", "", "/x"));
    // Pasted in as it stands, this host would make evil.org the real one and push the rest into
    // the path.
    EXPECT_FALSE(Url::build("https", "evil.org/x@zoom.us", "/x"));
    EXPECT_EQ(percentEncodeQueryComponent("a b&c=d~"), "a%20b%26c%3Dd~");
}

TEST(UrlTest, CopiesAreIndependent) {
    auto original = Url::parse("https://a.example.org/x");
    Url copy = *original;
    // Assigning over the copy must leave the original's host as it was.
    copy = *Url::parse("https://b.example.org/y");
    EXPECT_EQ(original->host(), "a.example.org");
    EXPECT_EQ(copy.host(), "b.example.org");
}

}  // namespace url_test
}  // namespace velto
