/*
 * Exercises ZanticCanvasClient::document, which takes a course identifier, an item kind and a
 * listed item and returns a UniversityDocument. A test scripts replies on a CanvasSite, asks for
 * the document through the site's client, then compares the text, file name, source address,
 * remote identity and coursework facts. Refusals are read through serviceFailure, which yields the
 * message the client raised. The requests recorded by the site show what was asked for, in which
 * order, and whether the access token went along. Module entries come last because they lead on to
 * the kinds tested before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/university/ZanticCanvasClient.h"
#include "tests/services/university/CanvasTesting.h"

namespace velto {
namespace canvas_documents_test {

using testing::CanvasSite;
using testing::canvasURL;
using testing::kCanvasHost;
using testing::kDifferentItem;
using testing::kInvalidIdentifier;
using testing::kLocked;
using testing::kStorageHost;
using testing::ScriptedReply;
using testing::serviceFailure;

// These messages are compared as whole strings, so rewording one in the client means rewording it
// here too.
const std::string kInvalidDeadline =
    "Canvas returned an invalid deadline. Open the assignment in Canvas before saving "
    "coursework.";
const std::string kNoDownload = "Canvas did not provide a download address for this file.";
const std::string kTooLarge = "This Canvas file exceeds the 32 MiB material import limit.";
// The apostrophe in "Canvas’s" is the typographic U+2019, written as an escape. A plain ASCII
// apostrophe on either side would make the comparison fail.
const std::string kSizeDiffers =
    "The download size differs from Canvas\u2019s file record. Refresh the file list and try "
    "again.";
const std::string kWebPage = "Canvas returned a web page instead of the requested file.";

// Builds the item as a course listing would hand it over. Its title and detail are fixed fillers
// that no expectation repeats, so a title found in a document must have come from the scripted
// reply and not from the listing.
UniversityItem item(const std::string& id, std::map<Text, Text> metadata = {}) {
    return UniversityItem{id, "listed title", "listed detail", std::move(metadata)};
}

// ---------------------------------------------------------------------------------------------
// Assignments and quizzes

TEST(CanvasDocumentsTest, AssignmentBecomesATextDocumentWithCourseworkFacts) {
    CanvasSite site;
    // A reply is registered for one exact request target, so the client has to build this path
    // from the course, the kind and the item identifier to receive it.
    site.json("/api/v1/courses/7/assignments/5",
              R"({"id": 5, "course_id": 7, "name": "Essay 1: Draft",
                  "description": "<p>Write <b>two</b> pages.</p>",
                  "due_at": "2025-03-01T07:59:59Z"})");
    UniversityDocument document =
        site.client().document("7", CanvasItemKind::assignments, item("5"));
    // The colon cannot stay in a file name and becomes a hyphen, while the title inside the text
    // keeps it: "Essay 1: Draft" is saved as "Essay 1- Draft.txt".
    EXPECT_EQ(document.filename, Text("Essay 1- Draft.txt"));
    // The text is laid out as title, optional date line, source address, blank line, then the
    // description with its HTML tags removed. The due date is the string Canvas sent, not a
    // reformatted instant.
    EXPECT_EQ(document.data,
              "Essay 1: Draft\nDue: 2025-03-01T07:59:59Z\n"
              "https://canvas.zantic.edu/courses/7/assignments/5\n\nWrite two pages.");
    EXPECT_EQ(document.sourceURL, WebAddress{canvasURL("/courses/7/assignments/5")});
    // The remote identity joins course, raw value of the kind and item identifier with slashes.
    // Changing its form would change the identity that the same material gets on a later import.
    EXPECT_EQ(document.remoteID, Text("7/assignments/5"));
    // The coursework facts carry the due date as an instant, unlike the text. 07:59:59 UTC is
    // 28799 seconds into the day, and midnight of that day is 1740787200, which gives 1740815999.
    EXPECT_EQ(document.courseworkContext,
              (ImportedCourseworkContext{"Essay 1: Draft", "assignment",
                                         Instant::fromUnixSeconds(1740815999)}));
    // ASSERT rather than EXPECT, because the next line indexes the first request and must not run
    // when there is none.
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer canvas-token-123");
}

TEST(CanvasDocumentsTest, DeadlineForms) {
    // An absent deadline is a valid answer and stays absent. It differs from the empty string
    // below, which is present but malformed and is refused.
    EXPECT_EQ(ZanticCanvasClient::deadline(std::nullopt), std::nullopt);
    EXPECT_EQ(ZanticCanvasClient::deadline("2025-03-01T07:59:59Z"),
              Instant::fromUnixSeconds(1740815999));
    // Fractions of a second survive the conversion, so the expected value ends in .5 instead of
    // being rounded.
    EXPECT_EQ(ZanticCanvasClient::deadline("2025-03-01T07:59:59.500Z"),
              Instant::fromUnixSeconds(1740815999.5));
    // The offset is applied: 00:59:59 at seven hours behind UTC is 07:59:59 UTC, the same instant
    // as in the first form.
    EXPECT_EQ(ZanticCanvasClient::deadline("2025-03-01T00:59:59-07:00"),
              Instant::fromUnixSeconds(1740815999));
    // A date without a time and a time without a zone are both refused, since neither names one
    // instant. The client raises an error here instead of dropping the deadline silently.
    for (const char* invalid : {"2025-03-01", "2025-03-01T07:59:59", "", "soon"})
        EXPECT_EQ(serviceFailure([&] { ZanticCanvasClient::deadline(std::string(invalid)); }),
                  kInvalidDeadline)
            << invalid;
}

TEST(CanvasDocumentsTest, AssignmentChecks) {
    struct Case {
        std::string reply;
        std::string expected;  // "" when accepted
    };
    // A missing course_id or locked_for_user passes, but a value that is present must fit the
    // request. The last case shows that a malformed due date fails the whole import, so no
    // document is saved without its deadline.
    const std::vector<Case> cases = {
        {R"({"id": 5, "name": "A"})", ""},
        {R"({"id": 5, "name": "A", "course_id": 7, "locked_for_user": false})", ""},
        {R"({"id": 6, "name": "A"})", kDifferentItem},
        {R"({"id": 5, "name": "A", "course_id": 8})", kDifferentItem},
        {R"({"id": 5, "name": "A", "locked_for_user": true})", kLocked},
        {R"({"id": 5, "name": "A", "due_at": "2025-03-01"})", kInvalidDeadline},
    };
    for (const Case& c : cases) {
        // A new site for each case keeps the reply of one case from answering the next.
        CanvasSite site;
        site.json("/api/v1/courses/7/assignments/5", c.reply);
        std::string failure = serviceFailure(
            [&] { site.client().document("7", CanvasItemKind::assignments, item("5")); });
        // serviceFailure returns "(no error)" when the call completes, so an accepted case is
        // compared with that text and not with an empty string.
        EXPECT_EQ(failure, c.expected.empty() ? "(no error)" : c.expected) << c.reply;
    }
}

TEST(CanvasDocumentsTest, AssignmentWithoutDueDateHasNoSubtitleLine) {
    CanvasSite site;
    site.json("/api/v1/courses/7/assignments/5", R"({"id": 5, "name": "Reading"})");
    UniversityDocument document =
        site.client().document("7", CanvasItemKind::assignments, item("5"));
    // Without a due date the address follows the title directly, with no blank "Due:" line between
    // them. The blank line after the address is kept even though there is no description to follow
    // it.
    EXPECT_EQ(document.data, "Reading\nhttps://canvas.zantic.edu/courses/7/assignments/5\n\n");
    // The coursework facts still exist without a deadline: the title and the "assignment" label
    // are filled and the instant is absent.
    EXPECT_EQ(document.courseworkContext,
              (ImportedCourseworkContext{"Reading", "assignment", std::nullopt}));
}

TEST(CanvasDocumentsTest, QuizChecksAndFacts) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // An unpublished quiz is reported as locked even though locked_for_user is false, so either
    // field is enough to refuse it.
    site.json("/api/v1/courses/7/quizzes/3",
              R"({"id": 3, "title": "Quiz 1", "published": false, "locked_for_user": false})");
    EXPECT_EQ(serviceFailure([&] { client.document("7", CanvasItemKind::quizzes, item("3")); }),
              kLocked);

    // Registering the same target again replaces the earlier reply, and the client made before
    // that sees the new one. The published field is absent this time, which counts as available.
    site.json("/api/v1/courses/7/quizzes/3",
              R"({"id": 3, "title": "Quiz 1", "due_at": "2025-03-01T07:59:59.500Z"})");
    UniversityDocument document = client.document("7", CanvasItemKind::quizzes, item("3"));
    EXPECT_EQ(document.remoteID, Text("7/quizzes/3"));
    EXPECT_EQ(document.sourceURL, WebAddress{canvasURL("/courses/7/quizzes/3")});
    EXPECT_EQ(
        document.courseworkContext,
        (ImportedCourseworkContext{"Quiz 1", "quiz", Instant::fromUnixSeconds(1740815999.5)}));
    // The half second appears in the text exactly as Canvas wrote it, while the facts above hold
    // it as a fractional instant.
    EXPECT_EQ(
        document.data,
        "Quiz 1\nDue: 2025-03-01T07:59:59.500Z\nhttps://canvas.zantic.edu/courses/7/quizzes/3\n\n");
}

TEST(CanvasDocumentsTest, InvalidItemIdentifiersAreRefusedBeforeAnyRequest) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // The metadata holds both a module identifier and a page slug so that pages and modules have
    // what they otherwise need. The item identifier is then the only thing left to refuse, and the
    // same message is expected for each kind.
    for (CanvasItemKind kind : kAllCanvasItemKinds)
        for (const char* id : {"007", "+7", "0", ""})
            EXPECT_EQ(serviceFailure([&] {
                          client.document("7", kind,
                                          item(id, {{"moduleID", "30"}, {"pageSlug", "intro"}}));
                      }),
                      kInvalidIdentifier)
                << rawValue(kind) << " " << id;
    // The course identifier goes through the same check: "07" has a leading zero and is refused
    // although the item identifier "5" is valid.
    EXPECT_EQ(serviceFailure([&] { client.document("07", CanvasItemKind::files, item("5")); }),
              kInvalidIdentifier);
    // The checks have to run before a path is built from the identifiers, so not even a failed
    // request may be recorded.
    EXPECT_TRUE(site.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// Pages, syllabus, discussions, announcements

TEST(CanvasDocumentsTest, PageByItsSlug) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // A page is requested by its slug, but the reply also carries page_id, which the client
    // compares with the listed identifier.
    site.json("/api/v1/courses/7/pages/intro",
              R"({"page_id": 20, "title": "Intro", "url": "intro", "body": "<p>Hello</p>"})");
    UniversityDocument document =
        client.document("7", CanvasItemKind::pages, item("20", {{"pageSlug", "intro"}}));
    EXPECT_EQ(document.data, "Intro\nhttps://canvas.zantic.edu/courses/7/pages/intro\n\nHello");
    // The identity uses the numeric page_id and not the slug, while the source address uses the
    // slug.
    EXPECT_EQ(document.remoteID, Text("7/pages/20"));
    // Pages have no coursework facts at all, which is different from facts with an absent
    // deadline.
    EXPECT_EQ(document.courseworkContext, std::nullopt);

    // The returned page must be the one asked for.
    EXPECT_EQ(serviceFailure([&] {
                  // The slug matches here, but the listing says page 21 and the reply says page
                  // 20, so the slug alone does not settle which page this is.
                  client.document("7", CanvasItemKind::pages, item("21", {{"pageSlug", "intro"}}));
              }),
              kDifferentItem);
    // Now the identifier matches and the slug does not. With the listing as the starting point,
    // both have to agree.
    site.json("/api/v1/courses/7/pages/intro",
              R"({"page_id": 20, "title": "Intro", "url": "introduction"})");
    EXPECT_EQ(serviceFailure([&] {
                  client.document("7", CanvasItemKind::pages, item("20", {{"pageSlug", "intro"}}));
              }),
              kDifferentItem);
    site.json("/api/v1/courses/7/pages/intro",
              R"({"page_id": 20, "title": "Intro", "url": "intro", "locked_for_user": true})");
    EXPECT_EQ(serviceFailure([&] {
                  client.document("7", CanvasItemKind::pages, item("20", {{"pageSlug", "intro"}}));
              }),
              kLocked);
}

TEST(CanvasDocumentsTest, PageWithoutUsableSlugIsRefusedBeforeAnyRequest) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // The first entry is an empty map, a page listed without any slug. The others hold characters
    // that would split the path, start a query or need encoding. They fail as a different item,
    // not as an invalid identifier, because the identifier "20" itself is fine.
    for (const auto& metadata : std::vector<std::map<Text, Text>>{
             {}, {{"pageSlug", "a/b"}}, {{"pageSlug", "a?b"}}, {{"pageSlug", "a b"}}})
        EXPECT_EQ(serviceFailure(
                      [&] { client.document("7", CanvasItemKind::pages, item("20", metadata)); }),
                  kDifferentItem);
    EXPECT_TRUE(site.requests().empty());
}

TEST(CanvasDocumentsTest, Syllabus) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // A syllabus has no identifier of its own, so the listed item must carry the course's. Item 8
    // in course 7 is refused before any request.
    EXPECT_EQ(serviceFailure([&] { client.document("7", CanvasItemKind::syllabus, item("8")); }),
              kDifferentItem);
    EXPECT_TRUE(site.requests().empty());

    // The brackets of include[] are percent-encoded as %5B%5D. The target has to be spelled just
    // as the client sends it, or the scripted reply is not found.
    const std::string target = "/api/v1/courses/7?include%5B%5D=syllabus_body";
    site.json(target, R"({"id": 7, "name": "Biology", "syllabus_body": "<h1>Plan</h1>"})");
    UniversityDocument document = client.document("7", CanvasItemKind::syllabus, item("7"));
    EXPECT_EQ(document.filename, Text("Biology syllabus.txt"));
    // The title is the course name followed by "syllabus", and the source address is the course's
    // syllabus page in Canvas, not the API address the body came from.
    EXPECT_EQ(document.data,
              "Biology syllabus\nhttps://canvas.zantic.edu/courses/7/assignments/syllabus\n\nPlan");
    EXPECT_EQ(document.remoteID, Text("7/syllabus/7"));

    // A body of blanks counts as no syllabus, so the import fails instead of saving an empty
    // document.
    site.json(target, R"({"id": 7, "syllabus_body": "  "})");
    EXPECT_EQ(serviceFailure([&] { client.document("7", CanvasItemKind::syllabus, item("7")); }),
              "This course no longer has a published syllabus.");
    // The course name is missing here, and the word "Course" takes its place: the file becomes
    // "Course syllabus.txt".
    site.json(target, R"({"id": 7, "syllabus_body": "<p>x</p>"})");
    EXPECT_EQ(client.document("7", CanvasItemKind::syllabus, item("7")).filename,
              Text("Course syllabus.txt"));
}

TEST(CanvasDocumentsTest, DiscussionsAndAnnouncementsShareTheirAddressNotTheirIdentity) {
    CanvasSite site;
    // The due_at value would be refused as an invalid deadline on an assignment. It does no harm
    // here because discussions and announcements do not read a deadline from the reply.
    site.json("/api/v1/courses/7/discussion_topics/40",
              R"({"id": 40, "title": "Welcome", "message": "<p>Hi all</p>",
                  "posted_at": "2025-01-06T10:00:00Z", "due_at": "not a date"})");
    ZanticCanvasClient client = site.client();
    UniversityDocument discussion =
        client.document("7", CanvasItemKind::discussionTopics, item("40"));
    // Announcements are fetched from the discussion_topics path, so the single reply above answers
    // both calls.
    UniversityDocument announcement =
        client.document("7", CanvasItemKind::announcements, item("40"));
    // The date line shows posted_at under the label "Posted:", in the place where an assignment
    // has "Due:".
    EXPECT_EQ(discussion.data,
              "Welcome\nPosted: 2025-01-06T10:00:00Z\n"
              "https://canvas.zantic.edu/courses/7/discussion_topics/40\n\nHi all");
    EXPECT_EQ(discussion.remoteID, Text("7/discussion_topics/40"));
    // The identity is formed from the kind that was asked for, not from the path that was fetched.
    // The same topic 40 therefore has two identities, while its address and text are equal.
    EXPECT_EQ(announcement.remoteID, Text("7/announcements/40"));
    EXPECT_EQ(announcement.sourceURL, discussion.sourceURL);
    EXPECT_EQ(announcement.data, discussion.data);
    EXPECT_EQ(discussion.courseworkContext, std::nullopt);

    // The identifier 40 matches but the reply names course 9, so it is refused for course 7.
    site.json("/api/v1/courses/7/discussion_topics/40",
              R"({"id": 40, "title": "Welcome", "course_id": 9})");
    EXPECT_EQ(
        serviceFailure([&] { client.document("7", CanvasItemKind::announcements, item("40")); }),
        kDifferentItem);
}

// ---------------------------------------------------------------------------------------------
// Calendar events

TEST(CanvasDocumentsTest, CalendarEvents) {
    CanvasSite site;
    ZanticCanvasClient client = site.client();
    // The event path does not name the course, unlike those of the other kinds. The client has to
    // establish that the event belongs to course 7 from the context codes in the reply.
    const std::string target = "/api/v1/calendar_events/60";

    // The event's own context is a user, and its effective context is course 7. That second code
    // is enough for it to count as an event of the course.
    site.json(target, R"({"id": 60, "title": "Midterm", "context_code": "user_5",
                          "effective_context_code": "course_7", "end_at": "2025-03-02T10:00:00Z",
                          "description": "<p>Bring a pencil</p>", "location_name": "Hall A",
                          "location_address": "1 Campus Road"})");
    UniversityDocument document = client.document("7", CanvasItemKind::calendarEvents, item("60"));
    // With no html_url the general calendar address is used, and with no start only "Ends:" is
    // shown. Place and address follow the description after a blank line, each on its own line.
    EXPECT_EQ(document.data,
              "Midterm\nEnds: 2025-03-02T10:00:00Z\nhttps://canvas.zantic.edu/calendar\n\n"
              "Bring a pencil\n\nLocation: Hall A\nAddress: 1 Campus Road");
    EXPECT_EQ(document.remoteID, Text("7/calendar_events/60"));

    // Start and end are joined on one line by a middle dot. The values "s" and "e" are not dates
    // and still appear unchanged, so event times are copied without being parsed.
    site.json(target, R"({"id": 60, "title": "Lab", "context_code": "course_7",
                          "start_at": "s", "end_at": "e",
                          "html_url": "https://canvas.zantic.edu/calendar?event_id=60&include_contexts=course_7"})");
    document = client.document("7", CanvasItemKind::calendarEvents, item("60"));
    EXPECT_EQ(document.sourceURL,
              WebAddress{canvasURL("/calendar?event_id=60&include_contexts=course_7")});
    EXPECT_EQ(document.data,
              "Lab\nStarts: s \u00B7 Ends: e\n"
              "https://canvas.zantic.edu/calendar?event_id=60&include_contexts=course_7\n\n");

    // An event page that fails the outside-link checks is replaced by the course calendar.
    for (const char* htmlURL :
         {"javascript:alert(1)", "http://canvas.zantic.edu/calendar",
          "https://user:pw@canvas.zantic.edu/calendar", "https://e.org/c?access_token=x",
          "https://e.org/c?verifier=x", "not an address"}) {
        // The address is pasted into the JSON unescaped, so an address added to the list above
        // must not contain quotes or backslashes.
        site.json(target, std::string(R"({"id": 60, "title": "T", "context_code": "course_7",
                                          "html_url": ")") +
                              htmlURL + "\"}");
        document = client.document("7", CanvasItemKind::calendarEvents, item("60"));
        // A rejected event address does not stop the import: the document is still made, with the
        // calendar as its source. A module's external link that is rejected fails the import
        // instead.
        EXPECT_EQ(document.sourceURL, WebAddress{canvasURL("/calendar")}) << htmlURL;
        EXPECT_EQ(document.data, "T\nhttps://canvas.zantic.edu/calendar\n\n") << htmlURL;
    }

    // Neither context code names course 7, so the event is refused even though its identifier
    // matches.
    site.json(target, R"({"id": 60, "title": "Other", "context_code": "course_8",
                          "effective_context_code": "course_9"})");
    EXPECT_EQ(
        serviceFailure([&] { client.document("7", CanvasItemKind::calendarEvents, item("60")); }),
        kDifferentItem);
    // The opposite case: the course matches, but the reply describes event 61 instead of 60.
    site.json(target, R"({"id": 61, "title": "Wrong", "context_code": "course_7"})");
    EXPECT_EQ(
        serviceFailure([&] { client.document("7", CanvasItemKind::calendarEvents, item("60")); }),
        kDifferentItem);
}

// ---------------------------------------------------------------------------------------------
// Files

std::string fileRecord(const std::string& url, const std::string& extra) {
    // The extra text is placed directly after the quoted address, so it must be empty or begin
    // with a comma. Nothing is escaped, so both arguments have to be valid inside JSON already.
    return R"({"id": 10, "filename": "notes.pdf", "url": ")" + url + "\"" + extra + "}";
}

// The query belongs to the target, so the reply is found only if the client keeps it when
// following the address. This constant has to be defined before the next one, which is initialised
// from it.
const std::string kStorageTarget = "/dl/10?sig=abc";
const std::string kStorageURL = std::string("https://") + kStorageHost + kStorageTarget;

TEST(CanvasDocumentsTest, FileFromStorageWithoutTheToken) {
    CanvasSite site;
    // The stated size of 9 is the exact length of the body below: eight characters of "%PDF-1.7"
    // and one line feed. Changing the body means changing this number.
    site.json("/api/v1/courses/7/files/10",
              fileRecord(kStorageURL, R"(, "size": 9, "content-type": "application/pdf")"));
    site.on(kStorageHost, kStorageTarget,
            ScriptedReply::respond(200, {{"Content-Type", "application/pdf"}}, "%PDF-1.7\n"));
    UniversityDocument document = site.client().document("7", CanvasItemKind::files, item("10"));
    EXPECT_EQ(document.filename, Text("notes.pdf"));
    EXPECT_EQ(document.data, "%PDF-1.7\n");
    // The source is the file's page in Canvas, not the storage address with its signature.
    EXPECT_EQ(document.sourceURL, WebAddress{canvasURL("/courses/7/files/10")});
    EXPECT_EQ(document.remoteID, Text("7/files/10"));
    EXPECT_EQ(document.courseworkContext, std::nullopt);

    auto requests = site.requests();
    // Two requests are expected: the file record from the API, then the content from storage.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer canvas-token-123");
    EXPECT_EQ(requests[1].host(), kStorageHost);
    // The token belongs to Canvas, so the Authorization header must be absent, not merely empty,
    // on a request to the storage host.
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

TEST(CanvasDocumentsTest, FileFromTheCanvasHostCarriesTheTokenUntilItLeaves) {
    CanvasSite site;
    site.json("/api/v1/courses/7/files/10",
              fileRecord(canvasURL("/files/10/download"), R"(, "size": 3)"));
    // The download starts on the Canvas host and is redirected to storage. The client has to
    // decide about the token again at each hop, not once for the whole download.
    site.on(kCanvasHost, "/files/10/download", ScriptedReply::redirect(302, kStorageURL));
    site.on(kStorageHost, kStorageTarget, ScriptedReply::respond(200, {}, "abc"));
    EXPECT_EQ(site.client().document("7", CanvasItemKind::files, item("10")).data, "abc");
    auto requests = site.requests();
    // Record, Canvas download and storage are three separate requests. The first two go to Canvas,
    // and the third must have lost the header.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/files/10/download");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer canvas-token-123");
    EXPECT_EQ(requests[2].host(), kStorageHost);
    EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
}

TEST(CanvasDocumentsTest, FileRecordChecksBeforeDownload) {
    struct Case {
        std::string record;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {fileRecord(kStorageURL, R"(, "size": 33554433)"), kTooLarge},
        {fileRecord("HTTPS://files.instructure.com/dl/10", ""), kNoDownload},
        {fileRecord("http://files.instructure.com/dl/10", ""), kNoDownload},
        {fileRecord("files.instructure.com/dl/10", ""), kNoDownload},
        {R"({"id": 10, "filename": "notes.pdf"})", kNoDownload},
        {fileRecord(kStorageURL, R"(, "hidden_for_user": true)"), kLocked},
        {fileRecord(kStorageURL, R"(, "locked_for_user": true)"), kLocked},
        {R"({"id": 11, "filename": "notes.pdf", "url": ")" + kStorageURL + "\"}", kDifferentItem},
        {fileRecord("https://elsewhere.example.org/dl/10", ""),
         "The service returned an unsupported download address."},
    };
    for (const Case& c : cases) {
        CanvasSite site;
        site.json("/api/v1/courses/7/files/10", c.record);
        EXPECT_EQ(
            serviceFailure([&] { site.client().document("7", CanvasItemKind::files, item("10")); }),
            c.expected)
            << c.record;
        EXPECT_EQ(site.requests().size(), 1u) << c.record;  // the record only, no download
    }
}

TEST(CanvasDocumentsTest, DownloadMustMatchTheRecord) {
    struct Case {
        std::string recordExtra;
        std::string filename;
        std::string contentType;  // of the download
        std::string body;
        std::string expected;  // "" when accepted
    };
    // A stated size must equal the received length in both directions, and without one the length
    // is not compared. An HTML answer is refused unless HTML was expected, which the client
    // concludes from a name ending in .htm or .html or from the record's own content type,
    // ignoring case. "notes.pdf" answered with TEXT/HTML is refused, while "export" recorded as
    // Text/HTML is accepted.
    const std::vector<Case> cases = {
        {R"(, "size": 4)", "notes.pdf", "application/pdf", "abc", kSizeDiffers},
        {R"(, "size": 2)", "notes.pdf", "application/pdf", "abc", kSizeDiffers},
        {"", "notes.pdf", "application/pdf", "any length", ""},
        {R"(, "content-type": "application/pdf")", "notes.pdf", "text/html; charset=utf-8",
         "<html>Sign in</html>", kWebPage},
        {"", "notes.pdf", "TEXT/HTML", "<html>Sign in</html>", kWebPage},
        {"", "notes.HTM", "text/html", "<p>page</p>", ""},
        {"", "notes.html", "text/html", "<p>page</p>", ""},
        {R"(, "content-type": "Text/HTML; charset=utf-8")", "export", "text/html", "<p>x</p>", ""},
        {"", "notes.pdf", "text/plain", "plain", ""},
        {"", "notes.pdf", "", "no type", ""},
    };
    for (const Case& c : cases) {
        CanvasSite site;
        site.json("/api/v1/courses/7/files/10", R"({"id": 10, "filename": ")" + c.filename +
                                                    R"(", "url": ")" + kStorageURL + "\"" +
                                                    c.recordExtra + "}");
        ScriptedReply::Headers headers;
        // An empty content type leaves the header out altogether, so the last case tests a missing
        // header and not a blank value.
        if (!c.contentType.empty()) headers.emplace_back("Content-Type", c.contentType);
        site.on(kStorageHost, kStorageTarget, ScriptedReply::respond(200, headers, c.body));
        std::string failure =
            serviceFailure([&] { site.client().document("7", CanvasItemKind::files, item("10")); });
        EXPECT_EQ(failure, c.expected.empty() ? "(no error)" : c.expected)
            << c.filename << " " << c.contentType << " " << c.recordExtra;
    }
}

TEST(CanvasDocumentsTest, FileOfExactlyThirtyTwoMebibytes) {
    CanvasSite site;
    // 33554432 bytes is exactly 32 MiB, so the limit is inclusive. One byte more is refused in
    // FileRecordChecksBeforeDownload.
    const std::string body(33'554'432, 'x');
    site.json("/api/v1/courses/7/files/10", fileRecord(kStorageURL, R"(, "size": 33554432)"));
    site.on(kStorageHost, kStorageTarget, ScriptedReply::respond(200, {}, body));
    // Only the lengths are compared, which keeps a failure from printing the whole 32 MiB body.
    EXPECT_EQ(site.client().document("7", CanvasItemKind::files, item("10")).data.size(),
              body.size());
}

// ---------------------------------------------------------------------------------------------
// Module entries

const std::string kEntryTarget =
    "/api/v1/courses/7/modules/30/items/2?include%5B%5D=content_details";

// Builds a module entry as it was listed, remembering what kind of material it pointed to and
// under which identifier. The client compares both with the entry it fetches. Module 30 is fixed
// here, and kEntryTarget additionally expects the entry identifier "2".
UniversityItem moduleEntry(const std::string& id, const std::string& kind,
                           const std::string& source) {
    return item(id, {{"moduleID", "30"}, {"canvasKind", kind}, {"sourceID", source}});
}

TEST(CanvasDocumentsTest, ImportThroughAModuleReachesTheSameMaterial) {
    CanvasSite site;
    // The module entry is fetched first, and its type and content_id must still lead to what was
    // listed. Its title differs from the assignment's own on purpose of the comparison below.
    site.json(kEntryTarget, R"({"id": 2, "module_id": 30, "title": "Essay, module copy",
                                "type": "Assignment", "content_id": 100
})");
    site.json("/api/v1/courses/7/assignments/100",
              R"({"id": 100, "course_id": 7, "name": "Essay", "due_at": "2025-03-01T07:59:59Z"})");
    ZanticCanvasClient client = site.client();
    UniversityDocument throughModule =
        client.document("7", CanvasItemKind::modules, moduleEntry("2", "assignments", "100"));
    UniversityDocument direct = client.document("7", CanvasItemKind::assignments, item("100"));
    // Whole documents are compared, so the title has to come from the assignment ("Essay") and not
    // from the module entry. Importing by either route then gives the same identity.
    EXPECT_EQ(throughModule, direct);
    EXPECT_EQ(throughModule.remoteID, Text("7/assignments/100"));
    EXPECT_EQ(throughModule.sourceURL, WebAddress{canvasURL("/courses/7/assignments/100")});
}

TEST(CanvasDocumentsTest, ModulePageNamedByIdentifierIsTheSamePage) {
    CanvasSite site;
    // The page_url contains a space and so is no usable slug. The entry is known by its content_id
    // instead, in the form "page_id:104", which is also what the listing must hold as its source.
    site.json(kEntryTarget, R"({"id": 2, "module_id": 30, "title": "Odd page", "type": "Page",
                                "page_url": "odd page", "content_id": 104})");
    site.json("/api/v1/courses/7/pages/page_id:104",
              R"({"page_id": 104, "title": "Odd", "url": "odd-page", "body": "<p>x</p>"})");
    // The direct import asks for the page by its real slug, so the same page needs a second
    // scripted address.
    site.json("/api/v1/courses/7/pages/odd-page",
              R"({"page_id": 104, "title": "Odd", "url": "odd-page", "body": "<p>x</p>"})");
    ZanticCanvasClient client = site.client();
    UniversityDocument throughModule =
        client.document("7", CanvasItemKind::modules, moduleEntry("2", "pages", "page_id:104"));
    UniversityDocument direct =
        client.document("7", CanvasItemKind::pages, item("104", {{"pageSlug", "odd-page"}}));
    EXPECT_EQ(throughModule, direct);
    // The source address uses the slug from the page reply and not the "page_id:104" it was
    // requested with. Otherwise the two routes would give different documents.
    EXPECT_EQ(throughModule.sourceURL, WebAddress{canvasURL("/courses/7/pages/odd-page")});
    EXPECT_EQ(throughModule.remoteID, Text("7/pages/104"));

    // Another page's answer is refused.
    site.json("/api/v1/courses/7/pages/page_id:104",
              R"({"page_id": 105, "title": "Other", "url": "other"})");
    EXPECT_EQ(serviceFailure([&] {
                  client.document("7", CanvasItemKind::modules,
                                  moduleEntry("2", "pages", "page_id:104"));
              }),
              kDifferentItem);
}

TEST(CanvasDocumentsTest, ModulePageBySlugChecksOnlyTheSlug) {
    CanvasSite site;
    // The content_id of 999 does not match the page's own identifier, 20. When the entry has a
    // usable slug, the slug decides and this number is not compared.
    site.json(kEntryTarget, R"({"id": 2, "module_id": 30, "title": "Intro", "type": "Page",
                                "page_url": "intro", "content_id": 999})");
    site.json("/api/v1/courses/7/pages/intro",
              R"({"page_id": 20, "title": "Intro", "url": "intro"})");
    UniversityDocument document =
        site.client().document("7", CanvasItemKind::modules, moduleEntry("2", "pages", "intro"));
    // The identity comes from the fetched page, not from the entry's content_id.
    EXPECT_EQ(document.remoteID, Text("7/pages/20"));
}

TEST(CanvasDocumentsTest, ModuleExternalLink) {
    CanvasSite site;
    site.json(kEntryTarget, R"({"id": 2, "module_id": 30, "title": "Reading: Ch 2",
                                "type": "ExternalUrl",
                                "external_url": "https://example.org/reading?ch=2"})");
    UniversityDocument document = site.client().document(
        "7", CanvasItemKind::modules,
        moduleEntry("2", "external_url", "https://example.org/reading?ch=2"));
    EXPECT_EQ(document.filename, Text("Reading- Ch 2.txt"));
    // The document is built from the entry alone: title, a fixed line saying what it is, and the
    // address. There is no blank line and no body.
    EXPECT_EQ(document.data,
              "Reading: Ch 2\nCanvas external link\nhttps://example.org/reading?ch=2");
    EXPECT_EQ(document.sourceURL, WebAddress{"https://example.org/reading?ch=2"});
    // The link has no Canvas material behind it, so the identity is that of the module entry
    // itself.
    EXPECT_EQ(document.remoteID, Text("7/modules/30/items/2"));
    EXPECT_EQ(site.requests().size(), 1u);  // the link itself is never fetched
}

TEST(CanvasDocumentsTest, ModuleEntryThatChangedIsRefused) {
    struct Case {
        std::string entry;
        UniversityItem listed;
    };
    // In the cases with an unacceptable link, the listed address equals the one in the entry. The
    // refusal then comes from the check on the link and not from a mismatch, which has a case of
    // its own.
    const std::vector<Case> cases = {
        // Listed as an assignment, now a quiz.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "Quiz", "content_id": 100})",
         moduleEntry("2", "assignments", "100")},
        // Same kind, other content.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "Assignment", "content_id": 101})",
         moduleEntry("2", "assignments", "100")},
        // Another module's entry.
        {R"({"id": 2, "module_id": 31, "title": "T", "type": "Assignment", "content_id": 100})",
         moduleEntry("2", "assignments", "100")},
        // A link that carries a signature, or a fragment, or uses http.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "ExternalUrl",
             "external_url": "https://e.org/r?Sig=1"})",
         moduleEntry("2", "external_url", "https://e.org/r?Sig=1")},
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "ExternalUrl",
             "external_url": "https://e.org/r?X-Amz-Credential=1"})",
         moduleEntry("2", "external_url", "https://e.org/r?X-Amz-Credential=1")},
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "ExternalUrl",
             "external_url": "https://e.org/r#part"})",
         moduleEntry("2", "external_url", "https://e.org/r#part")},
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "ExternalUrl",
             "external_url": "http://e.org/r"})",
         moduleEntry("2", "external_url", "http://e.org/r")},
        // A link listed under another address.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "ExternalUrl",
             "external_url": "https://e.org/new"})",
         moduleEntry("2", "external_url", "https://e.org/old")},
        // Now unpublished.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "Assignment", "content_id": 100,
             "published": false})",
         moduleEntry("2", "assignments", "100")},
        // A heading opens nothing.
        {R"({"id": 2, "module_id": 30, "title": "T", "type": "SubHeader"})",
         item("2", {{"moduleID", "30"}})},
    };
    for (const Case& c : cases) {
        CanvasSite site;
        site.json(kEntryTarget, c.entry);
        EXPECT_EQ(
            serviceFailure([&] { site.client().document("7", CanvasItemKind::modules, c.listed); }),
            kDifferentItem)
            << c.entry;
        // The single request is for the entry. The material it points to must not be fetched once
        // the entry has been refused.
        EXPECT_EQ(site.requests().size(), 1u) << c.entry;
    }
    CanvasSite site;
    // The listed item has a kind and a source but no module identifier, so there is no entry to
    // ask for and the call fails before any request.
    EXPECT_EQ(serviceFailure([&] {
                  site.client().document("7", CanvasItemKind::modules,
                                         item("2", {{"canvasKind", "files"}, {"sourceID", "5"}}));
              }),
              kDifferentItem);
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace canvas_documents_test
}  // namespace velto
