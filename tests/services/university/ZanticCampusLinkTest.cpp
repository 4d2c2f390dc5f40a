/*
 * Checks which pasted course and meeting links are accepted and what they look like afterwards. A
 * table of inputs drives one parameterised test, which either compares the normalised address or
 * expects the refusal sentence for that kind of link. Separate tests cover the list of kinds with
 * their texts, and the exact sentence for a refused Zoom link.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCampusLink.h"

namespace velto {
namespace zantic_campus_link_test {

using Kind = ZanticCampusLink::Kind;

// One row of the table: the text is tried as a link of the given kind, so the same address can be
// valid for one kind and refused for the other.
struct LinkCase {
    Kind kind;
    const char* pasted;
    const char* normalised;  // null when the link is refused
};

// Names the case by its input in test listings (the default prints the struct's raw bytes).
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.pasted;
}

class CampusLinkTest : public ::testing::TestWithParam<LinkCase> {};

// Runs once for each row. A null expectation selects the refusal branch, where returning from the
// constructor is itself the failure and the address it produced is printed to help find the cause.
TEST_P(CampusLinkTest, ValidatesAndNormalises) {
    const LinkCase& c = GetParam();
    if (c.normalised) {
        ZanticCampusLink link(c.kind, c.pasted);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.url.absoluteString, c.normalised) << c.pasted;
        return;
    }
    try {
        ZanticCampusLink link(c.kind, c.pasted);
        ADD_FAILURE() << c.pasted << " was accepted as " << link.url.absoluteString;
    } catch (const UniversityServiceError& error) {
        // The sentence is put together from the label of the kind, so a change of label changes
        // the expected text along with it.
        EXPECT_EQ(error.what(),
                  "Paste a valid HTTPS " + std::string(label(c.kind)) + " course or meeting link.")
            << c.pasted;
    }
}

// Accepted rows show what is normalised: surrounding white space goes, the default port 443 is
// dropped, and further path segments stay. Refused rows often sit next to an accepted one. "/j/"
// fails because nothing follows the prefix, "/j//123" because the segment after it is empty, and
// "/classes/abc" because the prefix must match as a whole segment. A host that merely begins with
// the right name, or another subdomain of it, does not match either.
INSTANTIATE_TEST_SUITE_P(
    Links, CampusLinkTest,
    ::testing::Values(
        // Zoom: the passcode query and the fragment are dropped; the host is lower-cased.
        LinkCase{Kind::zoom, "https://zantic.zoom.us/j/123456789?pwd=abc#success",
                 "https://zantic.zoom.us/j/123456789"},
        LinkCase{Kind::zoom, "https://ZANTIC.Zoom.US/j/123456789?pwd=abc",
                 "https://zantic.zoom.us/j/123456789"},
        LinkCase{Kind::zoom, "  \n https://zoom.us/my/professor\t\n",
                 "https://zoom.us/my/professor"},
        LinkCase{Kind::zoom, "https://www.zoom.us/wc/join/42", "https://www.zoom.us/wc/join/42"},
        LinkCase{Kind::zoom, "https://zoom.us:443/j/1", "https://zoom.us/j/1"},
        LinkCase{Kind::zoom, "https://zoom.us/j/123/extra", "https://zoom.us/j/123/extra"},
        LinkCase{Kind::zoom, "https://zoom.us/j/", nullptr},
        LinkCase{Kind::zoom, "https://zoom.us/j//123", nullptr},
        LinkCase{Kind::zoom, "https://zoom.us/", nullptr},
        LinkCase{Kind::zoom, "https://zoom.us", nullptr},
        LinkCase{Kind::zoom, "https://zoom.us/s/123", nullptr},
        LinkCase{Kind::zoom, "https://other.zoom.us/j/123", nullptr},
        LinkCase{Kind::zoom, "https://piazza.com/class/abc", nullptr},
        LinkCase{Kind::zoom, "http://zoom.us/j/123", nullptr},
        LinkCase{Kind::zoom, "https://zoom.us:8443/j/123", nullptr},
        LinkCase{Kind::zoom, "https://student@zoom.us/j/123", nullptr},
        LinkCase{Kind::zoom, "https://:pw@zoom.us/j/123", nullptr},
        LinkCase{Kind::zoom, "zoom.us/j/123", nullptr}, LinkCase{Kind::zoom, "", nullptr},
        // Piazza: "/class/" then "/course/"; percent escapes in the path are decoded.
        LinkCase{Kind::piazza, "https://piazza.com/class/lx1abc2def",
                 "https://piazza.com/class/lx1abc2def"},
        LinkCase{Kind::piazza, "https://www.piazza.com/course/cs101?cid=7",
                 "https://www.piazza.com/course/cs101"},
        LinkCase{Kind::piazza, "https://piazza.com/class/%7Estudent",
                 "https://piazza.com/class/~student"},
        LinkCase{Kind::piazza, "https://piazza.com/class", nullptr},
        LinkCase{Kind::piazza, "https://piazza.com/classes/abc", nullptr},
        LinkCase{Kind::piazza, "https://zoom.us/j/123", nullptr},
        LinkCase{Kind::piazza, "https://piazza.com.evil.org/class/abc", nullptr}));

// The order is part of what is checked, so adding or moving a kind means updating this test.
TEST(CampusLinkKindTest, OffersBothServicesInOrder) {
    ASSERT_EQ(kAllCampusLinkKinds.size(), 2u);
    EXPECT_EQ(kAllCampusLinkKinds[0], Kind::piazza);
    EXPECT_EQ(kAllCampusLinkKinds[1], Kind::zoom);
    EXPECT_EQ(rawValue(Kind::piazza), "piazza");
    EXPECT_EQ(rawValue(Kind::zoom), "zoom");
    EXPECT_EQ(label(Kind::piazza), "Piazza");
    EXPECT_EQ(label(Kind::zoom), "Zantic Zoom");
    EXPECT_EQ(helpURL(Kind::piazza).absoluteString, "https://piazza.com/");
    EXPECT_EQ(helpURL(Kind::zoom).absoluteString, "https://zantic.zoom.us/");
    EXPECT_EQ(campusLinkKindFromRawValue("zoom"), Kind::zoom);
    EXPECT_EQ(campusLinkKindFromRawValue("piazza"), Kind::piazza);
    // The lookup is exact: a capital letter is enough to miss, and unknown text gives no value
    // rather than an error.
    EXPECT_EQ(campusLinkKindFromRawValue("Zoom"), std::nullopt);
    EXPECT_EQ(campusLinkKindFromRawValue(""), std::nullopt);
}

TEST(CampusLinkTest, ZoomSentenceNamesTheUniversityLabel) {
    try {
        // The address is well-formed HTTPS, so the refusal comes from its host and path and not
        // from its syntax. The label is spelled out below instead of being computed, which pins
        // the wording that the table test would let change.
        ZanticCampusLink(Kind::zoom, "https://example.org/");
        FAIL();
    } catch (const UniversityServiceError& error) {
        EXPECT_STREQ(error.what(), "Paste a valid HTTPS Zantic Zoom course or meeting link.");
        EXPECT_EQ(error.kind(), UniversityServiceError::Kind::message);
    }
}

}  // namespace zantic_campus_link_test
}  // namespace velto
