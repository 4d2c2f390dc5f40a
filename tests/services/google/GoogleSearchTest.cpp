/*
 * Tests Drive and Calendar searches of GoogleUniversityClient against GoogleSite, which serves
 * prepared JSON by host and path and records the requests it gets. A test sets the reply first,
 * calls items, then checks both the page that comes back and the query that was sent. Between them
 * they cover the limits on input, the escaping of search text, the refusal of bad identifiers and
 * the way events become rows. The last test covers the kind names and the choice of a calendar
 * date.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace google_search_test {

using testing::googleFailure;
using testing::GoogleSite;
using testing::kAPIHost;
using testing::kInvalidGoogleID;
using testing::kSearchLength;
using testing::QueryItems;
using testing::queryItems;
using testing::RecordedRequest;

const std::string kDriveFiles = "/drive/v3/files";
const std::string kEvents = "/calendar/v3/calendars/primary/events";

TEST(GoogleSearchTest, SearchTextAndCursorLimits) {
    GoogleSite site;
    site.json(kAPIHost, kDriveFiles, R"({"files": []})");
    GoogleUniversityClient client = site.client();
    // The longest text that is still searched. The padded case below is 2,051 characters long and
    // passes, because the limit applies after trimming.
    const std::string exact(2'048, 'a');
    struct Case {
        std::string query;
        std::optional<std::string> cursor;
        bool searched;
    };
    const Case cases[] = {
        {" \n\t ", std::nullopt, false},
        {std::string(2'049, 'a'), std::nullopt, false},
        {"  " + exact + "\n", std::nullopt, true},  // trimmed first
        {"notes", std::string(4'096, 'c'), true},
        {"notes", std::string(4'097, 'c'), false},
        {"notes", std::string(), true},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        std::string failure =
            googleFailure([&] { client.items(GoogleUniversityKind::drive, c.query, c.cursor); });
        EXPECT_EQ(failure, c.searched ? "(no error)" : kSearchLength) << c.query.size();
        if (c.searched) ++sent;
    }
    auto requests = site.requests();
    // Refused searches must not reach the network at all. Three of the six cases are sent, in
    // table order: the padded text, the 4,096-character cursor and the empty cursor. The indexes
    // below rely on that order.
    ASSERT_EQ(requests.size(), sent);
    // A given cursor, even an empty one, is the last query item.
    EXPECT_EQ(queryItems(requests[1].target).back(),
              (std::pair<std::string, std::string>{"pageToken", std::string(4'096, 'c')}));
    EXPECT_EQ(queryItems(requests[2].target).back().first, "pageToken");
    // Without a cursor no pageToken may be added, which is different from sending an empty one.
    EXPECT_NE(queryItems(requests[0].target).back().first, "pageToken");
}

TEST(GoogleSearchTest, DriveQueryEscapingAndParameters) {
    GoogleSite site;
    site.json(kAPIHost, kDriveFiles,
              R"({"kind": "drive#fileList", "nextPageToken": "p2", "incompleteSearch": true,
                  "files": [{"id": "f-1_A", "name": "Lab 1", "mimeType": "application/pdf",
                             "modifiedTime": "2025-03-01T10:00:00.000Z"},
                            {"id": "f2", "name": "Notes", "mimeType": "text/plain"}]})");
    UniversityPage page =
        site.client().items(GoogleUniversityKind::drive, R"( it's a\'b+c )", std::string("p1"));
    // The detail joins the type and the modified time with a middle dot. The second file has no
    // modified time, so its detail is the type alone, with no dot left over.
    EXPECT_EQ(page.items,
              (std::vector<UniversityItem>{
                  {"f-1_A", "Lab 1", "application/pdf \u00B7 2025-03-01T10:00:00.000Z", {}},
                  {"f2", "Notes", "text/plain", {}}}));
    EXPECT_EQ(page.next, Text("p2"));

    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.host(), kAPIHost);
    EXPECT_EQ(request.header("Authorization"), "Bearer google-token-123");
    // Worked through: the outer blanks are trimmed, a quote becomes \' and a backslash becomes \\,
    // so the typed \' turns into \\\'. Without this the quote would end the text inside Google's
    // query expression early.
    const std::string escaped = R"(it\'s a\\\'b+c)";
    EXPECT_EQ(
        queryItems(request.target),
        (QueryItems{{"q",
                     "trashed = false and mimeType != 'application/vnd.google-apps.folder' and "
                     "mimeType != 'application/vnd.google-apps.shortcut' and (name contains '" +
                         escaped + "' or fullText contains '" + escaped + "')"},
                    {"spaces", "drive"},
                    {"corpora", "allDrives"},
                    {"includeItemsFromAllDrives", "true"},
                    {"supportsAllDrives", "true"},
                    {"orderBy", "modifiedTime desc"},
                    {"pageSize", "50"},
                    {"fields", "nextPageToken,files(id,name,mimeType,modifiedTime)"},
                    {"pageToken", "p1"}}));
    // A plus sign must reach Google as a plus sign, not as a space.
    EXPECT_NE(request.target.find("b%2Bc"), std::string::npos);
    // The query also holds many spaces, so this shows in addition that they are not written as
    // plus signs.
    EXPECT_EQ(request.target.find('+'), std::string::npos);
}

TEST(GoogleSearchTest, OneBadIdentifierFailsTheWholePage) {
    // Covers a dot, a slash, letters outside ASCII, an empty identifier and one character over the
    // limit of 1,024. The good file placed first in the reply must not be returned on its own.
    for (const std::string& id :
         {std::string("a.b"), std::string("a/b"), std::string("\u00E9t\u00E9"), std::string(""),
          std::string(1'025, 'x')}) {
        GoogleSite site;
        site.json(kAPIHost, kDriveFiles,
                  R"({"files": [{"id": "ok", "name": "A", "mimeType": "m"},
                                {"id": ")" +
                      id + R"(", "name": "B", "mimeType": "m"}]})");
        EXPECT_EQ(googleFailure([&] { site.client().items(GoogleUniversityKind::drive, "a", {}); }),
                  kInvalidGoogleID)
            << id;
    }
    // The longest identifier allowed, one shorter than the last one refused above.
    EXPECT_NO_THROW(GoogleUniversityClient::checkID(std::string(1'024, 'x')));
}

TEST(GoogleSearchTest, CalendarEventsAndTheirRows) {
    GoogleSite site;
    // e3 has a title, so it can be dropped only for its status, whose capital letter must not
    // matter. e4 and e5 are dropped for a blank and an absent title. e6 has empty dates and e7 has
    // no start; both stay, as unscheduled rows.
    site.json(kAPIHost, kEvents, R"({"nextPageToken": "n2", "items": [
        {"id": "e1", "summary": "  Exam \n", "start": {"dateTime": "2025-03-01T09:00:00-08:00"},
         "htmlLink": "https://www.google.com/calendar/event?eid=abc"},
        {"id": "e2", "summary": "Holiday", "start": {"date": "2025-03-02"}},
        {"id": "e3", "summary": "Gone", "status": "Cancelled"},
        {"id": "e4", "summary": "   "},
        {"id": "e5"},
        {"id": "e6", "summary": "Someday", "start": {"date": "", "dateTime": ""}},
        {"id": "e7", "summary": "Open", "status": "confirmed"}]})");
    UniversityPage page = site.client().items(GoogleUniversityKind::calendar, "exam", {});
    // Builds the row expected for an event without a link. Each row carries the calendar and event
    // identifiers in its metadata.
    auto row = [](std::string id, std::string title, std::string detail) {
        UniversityItem item{Text(id),
                            Text(title),
                            Text(detail),
                            {{"calendarID", "primary"}, {"eventID", Text(id)}}};
        return item;
    };
    UniversityItem exam = row("e1", "Exam", "2025-03-01T09:00:00-08:00");
    // The link is added for e1 alone; an event without one gets no such key.
    exam.metadata[Text("htmlLink")] = Text("https://www.google.com/calendar/event?eid=abc");
    EXPECT_EQ(page.items, (std::vector<UniversityItem>{exam, row("e2", "Holiday", "2025-03-02"),
                                                       row("e6", "Someday", "Unscheduled"),
                                                       row("e7", "Open", "Unscheduled")}));
    EXPECT_EQ(page.next, Text("n2"));
    // The fields item names what the reply should contain, so a field newly read from events has
    // to be added there and here. No cursor was given, hence no pageToken at the end.
    EXPECT_EQ(queryItems(site.requests()[0].target),
              (QueryItems{{"q", "exam"},
                          {"singleEvents", "true"},
                          {"showDeleted", "false"},
                          {"orderBy", "startTime"},
                          {"maxResults", "50"},
                          {"fields",
                           "nextPageToken,items(id,summary,description,location,htmlLink,status,"
                           "updated,start,end)"}}));
}

TEST(GoogleSearchTest, CalendarPageOfSkippedEventsKeepsItsCursor) {
    GoogleSite site;
    site.json(kAPIHost, kEvents,
              R"({"nextPageToken": "n3", "items": [{"id": "e1", "status": "cancelled"}]})");
    UniversityPage page = site.client().items(GoogleUniversityKind::calendar, "x", {});
    EXPECT_TRUE(page.items.empty());
    // The cursor must survive even when no row does, or a caller would take an empty page for the
    // end of the results.
    EXPECT_EQ(page.next, Text("n3"));

    // An element without an identifier fails the decode of the whole page.
    site.json(kAPIHost, kEvents, R"({"items": [{"id": "e1", "summary": "A"}, {"summary": "B"}]})");
    // The second reply takes over from the first for the same path. An absent identifier is a
    // decode error, unlike a present but malformed one, which fails as an invalid identifier in
    // the Drive test.
    EXPECT_THROW(site.client().items(GoogleUniversityKind::calendar, "x", {}), JsonDecodeError);
}

TEST(GoogleSearchTest, KindsAndCalendarDates) {
    EXPECT_EQ(
        allGoogleUniversityKinds(),
        (std::vector<GoogleUniversityKind>{GoogleUniversityKind::drive, GoogleUniversityKind::gmail,
                                           GoogleUniversityKind::calendar}));
    // Each kind must survive the trip to its text and back, so a new kind needs both directions.
    for (GoogleUniversityKind kind : allGoogleUniversityKinds())
        EXPECT_EQ(googleUniversityKind(rawValue(kind)), kind);
    // The lookup is exact about letter case.
    EXPECT_EQ(googleUniversityKind("Drive"), std::nullopt);

    using Date = GoogleUniversityClient::CalendarDate;
    EXPECT_EQ(GoogleUniversityClient::calendarDate(std::nullopt), std::nullopt);
    // The second field, the date with a time, wins over the plain date. When it is empty, as on
    // the next line, the plain date is used, and with neither there is no value.
    EXPECT_EQ(GoogleUniversityClient::calendarDate(Date{Text("d"), Text("t"), std::nullopt}), "t");
    EXPECT_EQ(GoogleUniversityClient::calendarDate(Date{Text("d"), Text(""), std::nullopt}), "d");
    EXPECT_EQ(GoogleUniversityClient::calendarDate(Date{}), std::nullopt);
}

}  // namespace google_search_test
}  // namespace velto
