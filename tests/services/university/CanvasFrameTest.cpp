/*
 * Checks the parts of ZanticCanvasClient that the imports rest on: the item kinds and their names,
 * the permitted hosts, the token, and the functions that turn identifiers, slugs and titles into
 * path parts and file names. Most of these are static and are called directly without a site. A
 * CanvasSite is used where a test must show that a refusal came before any request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/university/CanvasItemKind.h"
#include "services/university/ProviderHosts.h"
#include "services/university/ZanticCanvasClient.h"
#include "tests/services/university/CanvasTesting.h"

namespace velto {
namespace canvas_frame_test {

using testing::CanvasSite;
using testing::kInvalidIdentifier;
using testing::serviceFailure;
using Client = ZanticCanvasClient;

// The position in the list matters as well as the content, because both lists are compared index
// by index. A new kind needs a line here at the same place.
TEST(CanvasItemKindTest, RawValuesAndNamesInPickerOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"assignments", "Assignments"},
        {"quizzes", "Quizzes"},
        {"files", "Files"},
        {"pages", "Pages"},
        {"syllabus", "Syllabus"},
        {"modules", "Modules"},
        {"discussion_topics", "Discussions"},
        {"announcements", "Announcements"},
        {"calendar_events", "Calendar events"},
    };
    // Stops the test when the sizes differ, since the loop would otherwise index past the end of
    // the shorter list.
    ASSERT_EQ(kAllCanvasItemKinds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawValue(kAllCanvasItemKinds[i]), expected[i].first);
        EXPECT_EQ(displayName(kAllCanvasItemKinds[i]), expected[i].second);
        EXPECT_EQ(canvasItemKindFromRawValue(expected[i].first), kAllCanvasItemKinds[i]);
    }
    EXPECT_EQ(canvasItemKindFromRawValue("Assignments"), std::nullopt);
    // Raw values are matched exactly, including case. The enumerator's spelling "discussionTopics"
    // is not one of them.
    EXPECT_EQ(canvasItemKindFromRawValue("discussionTopics"), std::nullopt);
    EXPECT_EQ(canvasItemKindFromRawValue("discussion_topics"), CanvasItemKind::discussionTopics);
}

TEST(CanvasClientFrameTest, OriginAndHostSets) {
    EXPECT_EQ(Client::origin().absoluteString, "https://canvas.zantic.edu");
    EXPECT_EQ(Client::apiHosts(), std::set<std::string>{"canvas.zantic.edu"});
    // The file hosts include the API host, which allows a download to start on Canvas itself.
    // Adding or removing a host means changing this count.
    EXPECT_EQ(Client::fileHosts().size(), 7u);
    EXPECT_TRUE(Client::fileHosts().contains("canvas.zantic.edu"));
    EXPECT_TRUE(Client::fileHosts().contains("*.instructure.com"));
}

TEST(CanvasClientFrameTest, TokenIsTrimmedAtBothEndsOnly) {
    UniversityHTTP http(UniversityHTTPConfiguration::ephemeral());
    EXPECT_EQ(Client("  abc\n", http).token(), "abc");
    EXPECT_EQ(Client("\t \n", http).token(), "");
    // Inner blanks are kept, so the constructor does not reject such a token. The refusal comes
    // later, when a request is attempted.
    EXPECT_EQ(Client(" a b ", http).token(), "a b");
}

TEST(CanvasClientFrameTest, BlankTokenFailsWithoutAnyRequest) {
    CanvasSite site;
    for (const char* token : {"", "   \n"}) {
        // A token of blanks is trimmed to nothing and then treated like a missing one.
        // Construction succeeds, and each call reports the problem.
        Client client = site.client(token);
        EXPECT_EQ(serviceFailure([&] { client.courses(std::nullopt); }),
                  "Enter your Zantic Canvas access token to connect.");
        EXPECT_EQ(
            serviceFailure([&] {
                client.document("12", CanvasItemKind::assignments, UniversityItem{"5", "", "", {}});
            }),
            "Enter your Zantic Canvas access token to connect.");
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST(CanvasClientFrameTest, TokenWithInnerBlankIsRefusedByTheTransport) {
    CanvasSite site;
    // The message differs from that for a blank token: "abc def" passes the client's own check and
    // is stopped by the transport, still before anything is recorded.
    EXPECT_EQ(serviceFailure([&] { site.client("abc def").courses(std::nullopt); }),
              "The service credential or destination is invalid.");
    EXPECT_TRUE(site.requests().empty());
}

TEST(CanvasClientFrameTest, NumericIdentifiers) {
    // The last valid value is the largest signed 64-bit integer. One more is refused below, as are
    // signs, leading zeros, blanks, fractions, exponents and digits outside ASCII.
    for (const char* valid : {"1", "42", "9223372036854775807"})
        EXPECT_EQ(Client::numericID(valid), valid);
    for (const char* invalid : {"", "0", "-3", "+42", "042", "007", " 42", "42 ", "4.2", "4e2",
                                "9223372036854775808", "99999999999999999999", "\xD9\xA4\xD9\xA2"})
        EXPECT_EQ(serviceFailure([&] { Client::numericID(invalid); }), kInvalidIdentifier)
            << invalid;
}

TEST(CanvasClientFrameTest, PageSlugs) {
    // "..a" is accepted because only the exact names "." and ".." stand for directories in a path.
    // "page_id:17" has to pass, as module pages can be addressed that way.
    for (const char* valid : {"week-1-notes", "a", "..a", "Caf\xC3\xA9", "page_id:17"})
        EXPECT_EQ(Client::validPageSlug(std::string(valid)), valid);
    EXPECT_EQ(Client::validPageSlug(std::string(2048, 'a')), std::string(2048, 'a'));

    // Percent signs are refused, so an already encoded slug does not pass. The literal with the
    // no-break space is split in two because the "b" of "break" is a hexadecimal digit and would
    // be read as part of the escape.
    std::vector<std::optional<std::string>> invalid = {std::nullopt,
                                                       "",
                                                       ".",
                                                       "..",
                                                       "week 1",
                                                       "week/1",
                                                       "week\\1",
                                                       "week?1",
                                                       "week#1",
                                                       "week%201",
                                                       "tab\there",
                                                       "line\nbreak",
                                                       "nul\x01",
                                                       "zero\xE2\x80\x8Bwidth",
                                                       "no\xC2\xA0"
                                                       "break",
                                                       std::string(2049, 'a'),
                                                       "\xFF"};
    // An unusable slug gives an absent value and no error, which leaves the choice of message to
    // the caller.
    for (const auto& slug : invalid)
        EXPECT_EQ(Client::validPageSlug(slug), std::nullopt) << slug.value_or("(absent)");
}

TEST(CanvasClientFrameTest, CollectionPaths) {
    // The path uses the raw value of the kind and has no leading slash or API prefix.
    EXPECT_EQ(Client::collection("1234", CanvasItemKind::discussionTopics),
              "courses/1234/discussion_topics");
    EXPECT_EQ(Client::collection("7", CanvasItemKind::calendarEvents), "courses/7/calendar_events");
    // The course identifier is checked before it is joined, so "12/.." cannot add segments to the
    // path.
    EXPECT_EQ(serviceFailure([] { Client::collection("12/..", CanvasItemKind::files); }),
              kInvalidIdentifier);
}

TEST(CanvasClientFrameTest, FileNames) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Each separator or control character is replaced by one hyphen, so "a//b" becomes "a--b". The
    // result is then trimmed, including the wide blank U+3000, and an empty name, "." or ".."
    // gives way to the fallback. Three dots are an ordinary name and stay.
    const Case cases[] = {
        {"Week 1: Notes/Slides", "Week 1- Notes-Slides"},
        {"Lab 1: intro/part A.pdf", "Lab 1- intro-part A.pdf"},
        {" / ", "-"},
        {"a\\b:c", "a-b-c"},
        {"a//b", "a--b"},
        {"tab\there", "tab-here"},
        {"  spaced.pdf \u3000", "spaced.pdf"},
        // A line break is a control character: it becomes a separator before trimming.
        {"notes.pdf\n", "notes.pdf-"},
        {"..", "fallback"},
        {".", "fallback"},
        {"   ", "fallback"},
        {"", "fallback"},
        {"...", "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::filename(c.name, "fallback"), c.expected) << c.name;
}

}  // namespace canvas_frame_test
}  // namespace velto
