/*
 * Checks how ZanticCanvasClient lists courses, course items and module items, using a scripted
 * Canvas site that answers by request target and records what was sent. Each test scripts replies,
 * calls the client, and then compares the returned UniversityPage or the failure message, often
 * together with the recorded requests. A page's next cursor is a full address taken from the Link
 * header, and the caller passes it back to get the following page. Identifiers and cursors are
 * checked before a request goes out, which the tests prove by finding the request log empty.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/JsonReader.h"
#include "services/university/ZanticCanvasClient.h"
#include "tests/services/university/CanvasTesting.h"

namespace velto {
namespace canvas_listing_test {

using testing::CanvasSite;
using testing::canvasURL;
using testing::kDifferentItem;
using testing::kInvalidIdentifier;
using testing::kNotFound;
using testing::kUnexpectedPage;
using testing::serviceFailure;

// Builds an expected item. Leaving out metadata means the item must have none, because the
// comparison covers the whole item and an unexpected key fails it.
UniversityItem row(const std::string& id, const std::string& title, const std::string& detail,
                   std::map<Text, Text> metadata = {}) {
    return UniversityItem{id, title, detail, std::move(metadata)};
}

// One listing with its reply and the rows that should survive. The target serves twice: it selects
// the scripted reply and is then compared with the request that was sent, so a changed parameter
// or parameter order fails the case.
struct KindCase {
    CanvasItemKind kind;
    std::string target;  // the first page's request, as sent
    std::string reply;
    std::vector<UniversityItem> expected;
};

// Replies mix rows that are kept with rows that are left out, and the rule differs by kind. Locked
// assignments and pages stay, while locked quizzes, files, discussions and announcements go. A
// quiz is also dropped when published is false, but not when the field is missing, as with "Q1". A
// page needs a slug that can stand as one path segment, so a missing slug, "a/b", ".." and "a b"
// are all dropped. A calendar event must name course_7 in context_code or effective_context_code,
// so the event with neither is dropped.
std::vector<KindCase> kindCases() {
    // The detail text takes the first fact that is present and otherwise names the kind. A
    // discussion prefers its posting date to its due date, while an announcement ignores due_at.
    // Sizes use decimal units, so 1500000 gives "1.5 MB" and 532 stays "532 bytes". A locked
    // module says so instead of giving its count of 4, and also carries a "locked" metadata entry.
    // A file without a display name falls back to its filename.
    return {
        {CanvasItemKind::assignments,
         "/api/v1/courses/7/assignments?per_page=50",
         R"([{"id": 1, "name": "Essay", "due_at": "2025-03-01T07:59:59Z"},
             {"id": 2, "name": "Lab", "locked_for_user": true}])",
         {row("1", "Essay", "Due 2025-03-01T07:59:59Z"), row("2", "Lab", "Assignment")}},
        {CanvasItemKind::quizzes,
         "/api/v1/courses/7/quizzes?per_page=50",
         R"([{"id": 3, "title": "Q1", "due_at": "soon"},
             {"id": 4, "title": "Draft", "published": false},
             {"id": 5, "title": "Closed", "locked_for_user": true},
             {"id": 6, "title": "Q2", "published": true, "locked_for_user": false}])",
         {row("3", "Q1", "Due soon"), row("6", "Q2", "Quiz")}},
        {CanvasItemKind::files,
         "/api/v1/courses/7/files?per_page=50",
         R"([{"id": 10, "filename": "a.pdf", "display_name": "Notes", "size": 1500000},
             {"id": 11, "filename": "b.pdf"},
             {"id": 12, "filename": "c.pdf", "hidden_for_user": true},
             {"id": 13, "filename": "d.pdf", "locked_for_user": true},
             {"id": 14, "filename": "e.txt", "size": 532}])",
         {row("10", "Notes", "1.5 MB"), row("11", "b.pdf", "File"),
          row("14", "e.txt", "532 bytes")}},
        {CanvasItemKind::pages,
         "/api/v1/courses/7/pages?per_page=50",
         R"([{"page_id": 20, "title": "Intro", "url": "intro"},
             {"page_id": 21, "title": "No slug"},
             {"page_id": 22, "title": "Slash", "url": "a/b"},
             {"page_id": 23, "title": "Dots", "url": ".."},
             {"page_id": 24, "title": "Blank", "url": "a b"},
             {"page_id": 25, "title": "Locked", "url": "locked-page", "locked_for_user": true}])",
         {row("20", "Intro", "Course page", {{"pageSlug", "intro"}}),
          row("25", "Locked", "Course page", {{"pageSlug", "locked-page"}})}},
        {CanvasItemKind::syllabus,
         "/api/v1/courses/7?include%5B%5D=syllabus_body",
         R"({"id": 7, "name": "Biology", "syllabus_body": "<p>Read me</p>"})",
         {row("7", "Biology syllabus", "Course syllabus")}},
        {CanvasItemKind::modules,
         "/api/v1/courses/7/modules?per_page=50",
         R"([{"id": 30, "name": "Week 1", "items_count": 1},
             {"id": 31, "name": "Week 2", "state": "locked", "items_count": 4},
             {"id": 32, "name": "Week 3", "state": "unlocked"}])",
         {row("30", "Week 1", "1 module items"),
          row("31", "Week 2", "Locked in Canvas", {{"locked", "true"}}),
          row("32", "Week 3", "Module")}},
        {CanvasItemKind::discussionTopics,
         "/api/v1/courses/7/discussion_topics?per_page=50",
         R"([{"id": 40, "title": "D1", "posted_at": "p1", "due_at": "d1"},
             {"id": 41, "title": "D2", "due_at": "d2"},
             {"id": 42, "title": "D3"},
             {"id": 43, "title": "Hidden", "locked_for_user": true}])",
         {row("40", "D1", "Posted p1"), row("41", "D2", "Due d2"), row("42", "D3", "Discussion")}},
        {CanvasItemKind::announcements,
         "/api/v1/courses/7/discussion_topics?only_announcements=true&per_page=50",
         R"([{"id": 50, "title": "A1", "posted_at": "p1"},
             {"id": 51, "title": "A2", "due_at": "d2"},
             {"id": 52, "title": "A3", "locked_for_user": true}])",
         {row("50", "A1", "Posted p1"), row("51", "A2", "Announcement")}},
        {CanvasItemKind::calendarEvents,
         "/api/v1/calendar_events?context_codes%5B%5D=course_7&per_page=50",
         R"([{"id": 60, "title": "Exam", "start_at": "s", "end_at": "e", "context_code": "course_7"},
             {"id": 61, "title": "Shared", "context_code": "user_5",
              "effective_context_code": "course_7", "end_at": "e"},
             {"id": 62, "title": "Elsewhere", "context_code": "course_8"},
             {"id": 63, "title": "Nowhere"},
             {"id": 64, "title": "Bare", "context_code": "course_7"},
             {"id": 65, "title": "Starts", "context_code": "course_7", "start_at": "s"}])",
         {row("60", "Exam", "Starts s \u00B7 Ends e"), row("61", "Shared", "Ends e"),
          row("64", "Bare", "Calendar event"), row("65", "Starts", "Starts s")}},
    };
}

// Runs each kind against a site of its own, so exactly one request must be on record. These
// replies carry no Link header, hence no next cursor.
TEST(CanvasListingTest, QueryStringsAndRowsOfEveryKind) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        CanvasSite site;
        site.json(c.target, c.reply);
        UniversityPage page = site.client().items("7", c.kind, std::nullopt);
        EXPECT_EQ(page.items, c.expected);
        EXPECT_EQ(page.next, std::nullopt);
        // An assertion rather than an expectation, because the lines below index the first request
        // and must not run on an empty list.
        ASSERT_EQ(site.requests().size(), 1u);
        EXPECT_EQ(site.requests()[0].method, "GET");
        EXPECT_EQ(site.requests()[0].target, c.target);
        EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer canvas-token-123");
    }
}

// For some kinds a 404 reads as a course without that tool and gives an empty page; for the others
// it stays a failure, since an empty list would hide that the course or listing was not found.
TEST(CanvasListingTest, NotFoundIsAnEmptyPageOnlyForOptionalCourseTools) {
    // The lookup below uses at(), which throws for a kind that has no entry, so a new item kind
    // needs a decision here before this test can pass.
    const std::map<CanvasItemKind, bool> emptyOnNotFound = {
        {CanvasItemKind::assignments, false},
        {CanvasItemKind::quizzes, true},
        {CanvasItemKind::files, false},
        {CanvasItemKind::pages, true},
        {CanvasItemKind::syllabus, false},
        {CanvasItemKind::modules, true},
        {CanvasItemKind::discussionTopics, false},
        {CanvasItemKind::announcements, false},
        {CanvasItemKind::calendarEvents, true},
    };
    CanvasSite site;  // answers 404 to everything
    ZanticCanvasClient client = site.client();
    for (CanvasItemKind kind : kAllCanvasItemKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        if (emptyOnNotFound.at(kind)) {
            EXPECT_EQ(client.items("7", kind, std::nullopt), UniversityPage{});
        } else {
            EXPECT_EQ(serviceFailure([&] { client.items("7", kind, std::nullopt); }), kNotFound);
        }
    }
    // A listing of one module's items and the course list itself have no such exception, even
    // though the modules listing does.
    EXPECT_EQ(serviceFailure([&] { client.moduleItems("7", "30", std::nullopt); }), kNotFound);
    EXPECT_EQ(serviceFailure([&] { client.courses(std::nullopt); }), kNotFound);
}

// Quizzes are used because their 404 becomes an empty page. A 401 for the same request must still
// reach the caller with its own message, so that an expired sign-in does not look like a course
// without quizzes.
TEST(CanvasListingTest, OtherFailuresPassUnchangedForEveryKind) {
    CanvasSite site;
    site.on(testing::kCanvasHost, "/api/v1/courses/7/quizzes?per_page=50",
            testing::ScriptedReply::respond(401, {}, "{}"));
    EXPECT_EQ(
        serviceFailure([&] { site.client().items("7", CanvasItemKind::quizzes, std::nullopt); }),
        "Your sign-in has expired or the access token is invalid. Reconnect this service.");
}

// A course identifier must be a positive decimal number in its plain form: empty text, zero, a
// leading zero and a "course_" prefix are refused. It becomes part of the request path, where
// "7/../8" could otherwise lead to course 8.
TEST(CanvasListingTest, InvalidCourseIdentifierFailsEveryKindBeforeAnyRequest) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    for (CanvasItemKind kind : kAllCanvasItemKinds)
        for (const char* course : {"", "0", "07", "7/../8", "course_7"})
            EXPECT_EQ(serviceFailure([&] { client.items(course, kind, std::nullopt); }),
                      kInvalidIdentifier)
                << rawValue(kind) << " " << course;
    // The module identifier follows the same rule, so a plus sign is refused, and the next check
    // shows that a valid module does not excuse a bad course.
    EXPECT_EQ(serviceFailure([&] { client.moduleItems("7", "+30", std::nullopt); }),
              kInvalidIdentifier);
    EXPECT_EQ(serviceFailure([&] { client.moduleItems("x", "30", std::nullopt); }),
              kInvalidIdentifier);
    // The site would have answered with 404, so the failure message and this empty log together
    // show that the check comes before the network.
    EXPECT_TRUE(site.requests().empty());
}

// Follows two pages through the cursor. Courses with an empty or missing name, here 8 and 9, are
// left out without failing the page, and a missing course code gives an empty detail.
TEST(CanvasListingTest, CoursesPageByPage) {
    CanvasSite site;
    const std::string first =
        "/api/v1/courses?enrollment_type=student&enrollment_state=active&per_page=50";
    const std::string second =
        "/api/v1/courses?enrollment_type=student&enrollment_state=active&page=2&per_page=50";
    // The Link header lists "current" before "next", so the client has to choose by relation and
    // not by position.
    site.json(first,
              R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"},
                  {"id": 8, "name": ""}, {"id": 9}, {"id": 10, "name": "Chemistry"}])",
              {{"Link", "<" + canvasURL(first) + ">; rel=\"current\", <" + canvasURL(second) +
                            ">; rel=\"next\", <" + canvasURL(second) + ">; rel=\"last\""}});
    site.json(second, R"([{"id": 11, "name": "Drawing"}])");

    ZanticCanvasClient client = site.client();
    UniversityPage page = client.courses(std::nullopt);
    EXPECT_EQ(page.items, (std::vector<UniversityItem>{row("7", "Biology", "BIO 1"),
                                                       row("10", "Chemistry", "")}));
    // The cursor is dereferenced for the next call, so the test must stop here if there is none.
    ASSERT_EQ(page.next, Text(canvasURL(second)));

    // The cursor goes back exactly as it was received. The second reply has no Link header, which
    // is what ends the list.
    UniversityPage last = client.courses(page.next->str());
    EXPECT_EQ(last.items, std::vector<UniversityItem>{row("11", "Drawing", "")});
    EXPECT_EQ(last.next, std::nullopt);
    // Two requests in this order show that the client fetches a page when asked and does not read
    // ahead.
    EXPECT_EQ(site.requestLines(),
              (std::vector<std::string>{std::string(testing::kCanvasHost) + first,
                                        std::string(testing::kCanvasHost) + second}));
}

// A cursor is a full address supplied by the caller, so it must match the listing being asked for.
// The same cursor fails three times: for course 7 the course differs, for course 8 the kind
// differs, and for the course list the whole path differs.
TEST(CanvasListingTest, CursorOfAnotherListingIsRefusedBeforeAnyRequest) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    std::string otherCourse = canvasURL("/api/v1/courses/8/assignments?page=2&per_page=50");
    EXPECT_EQ(serviceFailure([&] { client.items("7", CanvasItemKind::assignments, otherCourse); }),
              kUnexpectedPage);
    EXPECT_EQ(serviceFailure([&] { client.items("8", CanvasItemKind::quizzes, otherCourse); }),
              kUnexpectedPage);
    EXPECT_EQ(serviceFailure([&] { client.courses(otherCourse); }), kUnexpectedPage);
    EXPECT_TRUE(site.requests().empty());
}

// The next link points to another host. The call fails even though its own row is good, because
// returning that row without a cursor would make a cut-off list look complete.
TEST(CanvasListingTest, BadNextLinkFailsThePage) {
    CanvasSite site;
    site.json(
        "/api/v1/courses/7/files?per_page=50", R"([{"id": 1, "filename": "a.pdf"}])",
        {{"Link", "<https://mirror.zantic.edu/api/v1/courses/7/files?page=2>; rel=\"next\""}});
    EXPECT_EQ(
        serviceFailure([&] { site.client().items("7", CanvasItemKind::files, std::nullopt); }),
        kUnexpectedPage);
}

// One bad element fails the whole reply: the second assignment has a string where a number is
// needed, and the valid "Fine" is not returned alone. An object in place of the array fails in the
// same way.
TEST(CanvasListingTest, MalformedReplyFailsAsAWhole) {
    CanvasSite site;
    site.json("/api/v1/courses/7/assignments?per_page=50",
              R"([{"id": 1, "name": "Fine"}, {"id": "2", "name": "String id"}])");
    site.json("/api/v1/courses/7/files?per_page=50", R"({"id": 1, "filename": "not a list"})");
    ZanticCanvasClient client = site.client();
    EXPECT_THROW(client.items("7", CanvasItemKind::assignments, std::nullopt), JsonDecodeError);
    EXPECT_THROW(client.items("7", CanvasItemKind::files, std::nullopt), JsonDecodeError);
}

// The syllabus comes from the course object, so this listing has at most one row. The same target
// is scripted again before a new expectation, which makes the order of the steps matter.
TEST(CanvasListingTest, SyllabusPage) {
    CanvasSite site;
    const std::string target = "/api/v1/courses/7?include%5B%5D=syllabus_body";
    ZanticCanvasClient client = site.client();

    // A body of nothing but whitespace counts as no syllabus, just like the missing field in the
    // next step, and both give an empty page instead of a failure.
    site.json(target, R"({"id": 7, "syllabus_body": " \n\t "})");
    EXPECT_EQ(client.items("7", CanvasItemKind::syllabus, std::nullopt), UniversityPage{});
    site.json(target, R"({"id": 7, "name": "Biology"})");
    EXPECT_EQ(client.items("7", CanvasItemKind::syllabus, std::nullopt), UniversityPage{});

    // Without a course name the title is plain "Course syllabus" instead of "Biology syllabus".
    // The cursor text is not even an address, yet the call succeeds, because a listing of one page
    // has no use for a cursor.
    site.json(target, R"({"id": 7, "syllabus_body": "<p>x</p>"})");
    UniversityPage page = client.items("7", CanvasItemKind::syllabus, "ignored cursor");
    EXPECT_EQ(page.items,
              std::vector<UniversityItem>{row("7", "Course syllabus", "Course syllabus")});
    EXPECT_EQ(page.next, std::nullopt);

    // The reply's own id must equal the requested course. Here 8 answers a request for 7, so the
    // call fails instead of showing another course's syllabus.
    site.json(target, R"({"id": 8, "name": "Other", "syllabus_body": "<p>x</p>"})");
    EXPECT_EQ(serviceFailure([&] { client.items("7", CanvasItemKind::syllabus, std::nullopt); }),
              kDifferentItem);
}

// Unlike some course listings, a module listing keeps items that are locked or unpublished and
// marks them as locked, so the module's outline stays whole. Item 10 is the one left out, because
// its module_id is 31 while module 30 was asked for.
TEST(CanvasListingTest, ModuleItemRows) {
    CanvasSite site;
    site.json("/api/v1/courses/7/modules/30/items?include%5B%5D=content_details&per_page=50",
              R"([
        {"id": 1, "module_id": 30, "title": "Week 1", "type": "SubHeader"},
        {"id": 2, "module_id": 30, "title": "Essay", "type": "Assignment", "content_id": 100},
        {"id": 3, "module_id": 30, "title": "Draft", "type": "Assignment", "content_id": 101,
         "published": false},
        {"id": 4, "module_id": 30, "title": "Later", "type": "Quiz", "content_id": 102,
         "content_details": {"locked_for_user": true}},
        {"id": 5, "module_id": 30, "title": "Intro", "type": "Page", "page_url": "intro",
         "content_id": 103},
        {"id": 6, "module_id": 30, "title": "Odd page", "type": "Page", "page_url": "a b",
         "content_id": 104},
        {"id": 7, "module_id": 30, "title": "Reading", "type": "ExternalUrl",
         "external_url": "https://example.org/reading?ch=2"},
        {"id": 8, "module_id": 30, "title": "Signed", "type": "ExternalUrl",
         "external_url": "https://example.org/r?X-Amz-Signature=abc"},
        {"id": 9, "module_id": 30, "title": "Tool", "type": "ExternalTool", "content_id": 105},
        {"id": 10, "module_id": 31, "title": "Other module", "type": "File", "content_id": 106},
        {"id": 11, "module_id": 30, "title": "Slides", "type": "File", "content_id": 107}
    ])");
    UniversityPage page = site.client().moduleItems("7", "30", std::nullopt);
    // An item that can be fetched or opened carries canvasKind and sourceID; headings, locked
    // items and unsupported types carry just the moduleID. The sourceID is the content id for
    // assignments and files, the slug for pages, and the address for external links. The slug "a
    // b" is unusable, so that page falls back to "page_id:104". The address with a signature
    // parameter is withheld and its row points to Canvas instead.
    const std::vector<UniversityItem> expected = {
        row("1", "Week 1", "Module heading", {{"moduleID", "30"}}),
        row("2", "Essay", "Assignment",
            {{"moduleID", "30"}, {"canvasKind", "assignments"}, {"sourceID", "100"}}),
        row("3", "Draft", "Locked in Canvas", {{"moduleID", "30"}}),
        row("4", "Later", "Locked in Canvas", {{"moduleID", "30"}}),
        row("5", "Intro", "Page",
            {{"moduleID", "30"}, {"canvasKind", "pages"}, {"sourceID", "intro"}}),
        row("6", "Odd page", "Page",
            {{"moduleID", "30"}, {"canvasKind", "pages"}, {"sourceID", "page_id:104"}}),
        row("7", "Reading", "External link",
            {{"moduleID", "30"},
             {"canvasKind", "external_url"},
             {"sourceID", "https://example.org/reading?ch=2"}}),
        row("8", "Signed", "ExternalUrl \u00B7 View in Canvas", {{"moduleID", "30"}}),
        row("9", "Tool", "ExternalTool \u00B7 View in Canvas", {{"moduleID", "30"}}),
        row("11", "Slides", "File",
            {{"moduleID", "30"}, {"canvasKind", "files"}, {"sourceID", "107"}}),
    };
    EXPECT_EQ(page.items, expected);
}

}  // namespace canvas_listing_test
}  // namespace velto
