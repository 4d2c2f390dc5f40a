/*
 * Tests GoogleUniversityClient::document, which turns a listed item into a document: Drive files,
 * Gmail messages and attachments, and calendar events. Each test serves canned replies from a
 * GoogleSite, builds or lists the item, and checks the document or the sentence of the failure.
 * The recorded requests show which calls were made and that refusals came before the bytes were
 * fetched. Gmail calls look up the mailbox profile first, so those sites need mailbox()
 * registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Base64.h"
#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace google_documents_test {

using testing::googleFailure;
using testing::googleJSON;
using testing::GoogleSite;
using testing::kAPIHost;
using testing::kContentHost;
using testing::kGmailHost;
using testing::kMailbox;
using testing::pathOf;
using testing::QueryItems;
using testing::queryItems;
using testing::RecordedRequest;
using testing::ScriptedReply;

const std::string kFile = "/drive/v3/files/F1";
const std::string kMessage = "/gmail/v1/users/me/messages/m1";
const std::string kEvent = "/calendar/v3/calendars/primary/events/e1";
// Made from the mailbox, with its @ percent-encoded, and the thread id t1, not the message id m1.
const std::string kThreadLink =
    "https://mail.google.com/mail/u/?authuser=student%40zantic.edu#all/t1";

// The values are pasted in unescaped. extra follows the mime type and must start with a comma, as
// in `, "size": "33554432"`.
std::string driveFile(const std::string& name, const std::string& mimeType,
                      const std::string& extra = "") {
    return R"({"id": "F1", "name": ")" + name + R"(", "mimeType": ")" + mimeType + "\"" + extra +
           "}";
}

// The file's metadata, and its bytes for "alt=media" on the same path.
void serveDriveFile(GoogleSite& site, const std::string& metadata) {
    // Handlers are found by path without the query, so metadata and download share one entry, and
    // only alt=media tells them apart.
    site.on(kAPIHost, kFile, [metadata](const RecordedRequest& request) {
        if (request.target.find("alt=media") != std::string::npos)
            return ScriptedReply::respond(200, {}, "file bytes");
        return googleJSON(metadata);
    });
    // The export has its own path and its own bytes, so a document's data reveals which way it was
    // fetched.
    site.on(kAPIHost, kFile + "/export",
            [](const RecordedRequest&) { return ScriptedReply::respond(200, {}, "%PDF-1.7"); });
}

// The title differs from the Drive names used below, so a filename taken from the listing instead
// of the metadata would show up.
UniversityItem listed(const std::string& id) {
    return UniversityItem{Text(id), Text("Listed title"), Text(""), {}};
}

TEST(GoogleDocumentsTest, DriveFilesAreDownloadedOrExportedAsPDF) {
    struct Case {
        std::string mimeType;
        std::string name;
        std::string extra;
        std::string filename;
        std::string sourceURL;
        std::string data;
    };
    // Expected for files downloaded as they are; exported ones link to the edit page of their own
    // editor.
    const std::string view = "https://drive.google.com/file/d/F1/view";
    // An exported name gets .pdf unless it already ends that way in any letter case, as Slides.PDF
    // does. An empty name becomes "Drive file". 33,554,432 bytes are exactly 32 MiB and still
    // pass, and capabilities without canDownload do not block the download.
    const Case cases[] = {
        {"application/vnd.google-apps.document", "Notes", "", "Notes.pdf",
         "https://docs.google.com/document/d/F1/edit", "%PDF-1.7"},
        {"application/vnd.google-apps.presentation", "Slides.PDF", "", "Slides.PDF",
         "https://docs.google.com/presentation/d/F1/edit", "%PDF-1.7"},
        {"application/vnd.google-apps.spreadsheet", "Grades", "", "Grades.pdf",
         "https://docs.google.com/spreadsheets/d/F1/edit", "%PDF-1.7"},
        {"application/vnd.google-apps.drawing", "Sketch", "", "Sketch.pdf",
         "https://docs.google.com/drawings/d/F1/edit", "%PDF-1.7"},
        {"application/pdf", "Paper.pdf", R"(, "size": "33554432")", "Paper.pdf", view,
         "file bytes"},
        {"text/plain", "", R"(, "capabilities": {})", "Drive file", view, "file bytes"},
    };
    for (const Case& c : cases) {
        // A new site for each case keeps the request list to this case's two calls.
        GoogleSite site;
        serveDriveFile(site, driveFile(c.name, c.mimeType, c.extra));
        UniversityDocument document =
            site.client().document(GoogleUniversityKind::drive, listed("F1"));
        EXPECT_EQ(document.filename, Text(c.filename)) << c.mimeType;
        EXPECT_EQ(document.sourceURL.absoluteString, c.sourceURL) << c.mimeType;
        EXPECT_EQ(document.data, c.data) << c.mimeType;
        EXPECT_EQ(document.remoteID, std::nullopt);

        auto requests = site.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The metadata request has to ask for size and canDownload, because the refusals in the
        // next test are decided from them.
        EXPECT_EQ(queryItems(requests[0].target),
                  (QueryItems{{"fields", "id,name,mimeType,size,capabilities(canDownload)"},
                              {"supportsAllDrives", "true"}}));
        // The two routes return different bytes, so the expected data also tells which second
        // request to look for.
        bool exported = c.data != "file bytes";
        EXPECT_EQ(pathOf(requests[1].target), exported ? kFile + "/export" : kFile);
        EXPECT_EQ(queryItems(requests[1].target),
                  (exported ? QueryItems{{"mimeType", "application/pdf"}}
                            : QueryItems{{"alt", "media"}, {"supportsAllDrives", "true"}}));
    }
}

TEST(GoogleDocumentsTest, DriveRefusalsComeBeforeAnyDownload) {
    struct Case {
        std::string metadata;
        std::string failure;
    };
    // 33,554,433 is one byte over 32 MiB. The last reply describes F2 although F1 was requested,
    // and such a mismatch is reported like a denied download.
    const Case cases[] = {
        {driveFile("Quiz", "application/vnd.google-apps.form"),
         "This Google Workspace file type has no supported Velto export."},
        {driveFile("Big.zip", "application/zip", R"(, "size": "33554433")"),
         "This Drive file exceeds the 32 MiB material import limit."},
        {driveFile("Locked", "application/pdf", R"(, "capabilities": {"canDownload": false})"),
         "Google Drive did not grant download access to this file."},
        {R"({"id": "F2", "name": "Other", "mimeType": "application/pdf"})",
         "Google Drive did not grant download access to this file."},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        serveDriveFile(site, c.metadata);
        EXPECT_EQ(googleFailure(
                      [&] { site.client().document(GoogleUniversityKind::drive, listed("F1")); }),
                  c.failure);
        // One request means that only the metadata was read. The site would have answered a
        // download, so the refusal cannot come from a missing handler.
        EXPECT_EQ(site.requests().size(), 1u) << c.metadata;
    }
}

TEST(GoogleDocumentsTest, DriveDownloadMayMoveToGoogleContentServersWithoutTheToken) {
    GoogleSite site;
    // Only the download is redirected; the metadata request on the same path is answered as usual.
    site.on(kAPIHost, kFile, [](const RecordedRequest& request) {
        if (request.target.find("alt=media") == std::string::npos)
            return googleJSON(driveFile("Scan.png", "image/png"));
        return ScriptedReply::redirect(302, std::string("https://") + kContentHost + "/blob/1");
    });
    site.on(kContentHost, "/blob/1",
            [](const RecordedRequest&) { return ScriptedReply::respond(200, {}, "png bytes"); });
    UniversityDocument document = site.client().document(GoogleUniversityKind::drive, listed("F1"));
    EXPECT_EQ(document.data, "png bytes");
    auto requests = site.requests();
    // Metadata, the download that is redirected, and the content host, in that order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].host(), kContentHost);
    // The header must be absent altogether: the token may not follow the redirect to another host.
    EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
}

std::string encoded(const std::string& bytes) {
    return base64URLEncode(bytes);
}

// Both arguments are the inside of a JSON array, comma-separated and possibly empty. The root is a
// multipart, so the first part given has the path 0.0.
std::string message(const std::string& headers, const std::string& parts) {
    return R"({"id": "m1", "threadId": "t1", "payload": {"mimeType": "multipart/mixed",
               "headers": [)" +
           headers + R"(], "parts": [)" + parts + "]}}";
}

// The size of 6 counts the line break after "Hello"; the text read from the part loses it.
const std::string kPlainBody =
    R"({"mimeType": "text/plain", "body": {"data": ")" + encoded("Hello\n") + R"(", "size": 6}})";

// The metadata ties the item to the mailbox it was listed from. Another address here gives an item
// that belongs to a different account.
UniversityItem mailItem(const std::string& mailbox = kMailbox) {
    return UniversityItem{Text("m1"),
                          Text("Listed"),
                          Text(""),
                          {{"mailbox", Text(mailbox)}, {"importID", Text(mailbox + "/m1")}}};
}

TEST(GoogleDocumentsTest, GmailMessageText) {
    GoogleSite site;
    site.mailbox();
    // Header names match in any letter case and the first match wins, so "subject" is used and
    // "Later subject" is ignored. The text lists Subject, From, Date and Message-ID in its own
    // fixed order, whatever the order in the message.
    site.json(kGmailHost, kMessage,
              message(R"({"name": "subject", "value": "Lab 2: results"},
                         {"name": "Date", "value": "Mon, 3 Mar 2025"},
                         {"name": "From", "value": "Prof <p@z.edu>"},
                         {"name": "Message-ID", "value": "<x@z.edu>"},
                         {"name": "Subject", "value": "Later subject"})",
                      kPlainBody));
    UniversityDocument document = site.client().document(GoogleUniversityKind::gmail, mailItem());
    EXPECT_EQ(document.data,
              "Subject: Lab 2: results\nFrom: Prof <p@z.edu>\nDate: Mon, 3 Mar 2025\n"
              "Message-ID: <x@z.edu>\nGmail message ID: m1\n\nHello");
    // The colon becomes a space beside the one already there, hence the two spaces. The text above
    // keeps the colon.
    EXPECT_EQ(document.filename, Text("Lab 2  results.txt"));
    EXPECT_EQ(document.sourceURL.absoluteString, kThreadLink);
    EXPECT_EQ(document.remoteID, std::nullopt);
    // Request 0 is the profile lookup, so the message is at index 1.
    EXPECT_EQ(queryItems(site.requests()[1].target),
              (QueryItems{{"format", "full"}, {"fields", "id,threadId,payload"}}));
}

TEST(GoogleDocumentsTest, GmailMessageRefusals) {
    // Readable text by its type, but the filename makes it an attachment, so the message counts as
    // having no body.
    const std::string attachmentOnly =
        R"({"mimeType": "text/plain", "filename": "a.txt", "body": {"data": "YQ", "size": 1}})";
    struct Case {
        const char* what;
        UniversityItem item;
        std::string parts;
        std::string failure;
        // Calls made by the time of the refusal: a changed mailbox is noticed after the profile
        // alone, a missing body only after the message was read.
        std::size_t requests;
    };
    const Case cases[] = {
        {"listed under another mailbox", mailItem("other@zantic.edu"), kPlainBody,
         "The connected Gmail account changed. Search again to select a message from this "
         "account.",
         1},
        {"only an attachment", mailItem(), attachmentOnly,
         "This message has no readable text or HTML body.", 2},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.mailbox();
        site.json(kGmailHost, kMessage, message("", c.parts));
        EXPECT_EQ(
            googleFailure([&] { site.client().document(GoogleUniversityKind::gmail, c.item); }),
            c.failure)
            << c.what;
        EXPECT_EQ(site.requests().size(), c.requests) << c.what;
    }

    GoogleSite site;
    site.mailbox();
    site.json(kGmailHost, kMessage, message("", kPlainBody));
    // Without a Subject header the name is "(No subject)"; the item's own title, "Listed", is not
    // used.
    EXPECT_EQ(site.client().document(GoogleUniversityKind::gmail, mailItem()).filename,
              Text("(No subject).txt"));
}

// A message with a stored attachment at 0.1 and an inline one at 0.2.
std::string attachmentMessage(const std::string& inlineBody = R"({"data": "YWJj", "size": 3})",
                              std::int64_t storedSize = 3) {
    // The plain body comes first and takes path 0.0. storedSize is only a declaration, so a case
    // can claim 40 MiB without sending it.
    return message(R"({"name": "Subject", "value": "Files"})",
                   kPlainBody +
                       R"(, {"mimeType": "application/pdf", "filename": "notes.pdf",
                             "body": {"attachmentId": "att1", "size": )" +
                       std::to_string(storedSize) +
                       R"(}}, {"mimeType": "text/plain", "filename": "inline.txt",
                               "body": )" +
                       inlineBody + "}");
}

TEST(GoogleDocumentsTest, GmailAttachmentsFromTheirListedItems) {
    GoogleSite site;
    site.mailbox();
    site.json(kGmailHost, kMessage, attachmentMessage());
    // JVBE decodes to the three bytes "%PD", the size that the message declares for this part.
    site.json(kGmailHost, kMessage + "/attachments/att1", R"({"data": "JVBE", "size": 3})");
    GoogleUniversityClient client = site.client();
    // The items come from the client's own listing, because document needs the metadata stored
    // there to find the part again.
    std::vector<UniversityItem> items = client.gmailAttachments(mailItem());
    ASSERT_EQ(items.size(), 2u);

    UniversityDocument stored = client.document(GoogleUniversityKind::gmail, items[0]);
    EXPECT_EQ(stored.filename, Text("notes.pdf"));
    EXPECT_EQ(stored.data, "%PD");
    // A stored attachment is identified by its attachment id. The inline one has none, so its part
    // path is used: 0.2 becomes inline-0-2 below.
    EXPECT_EQ(stored.remoteID, Text(std::string(kMailbox) + "/m1/att1"));
    EXPECT_EQ(stored.sourceURL.absoluteString, kThreadLink);

    UniversityDocument inlined = client.document(GoogleUniversityKind::gmail, items[1]);
    EXPECT_EQ(inlined.filename, Text("inline.txt"));
    EXPECT_EQ(inlined.data, "abc");
    EXPECT_EQ(inlined.remoteID, Text(std::string(kMailbox) + "/m1/inline-0-2"));
}

TEST(GoogleDocumentsTest, GmailAttachmentRefusals) {
    // The listing comes from a separate site, so each case below can serve a message that has
    // changed since, and the listing's requests stay out of its checks.
    GoogleSite lister;
    lister.mailbox();
    lister.json(kGmailHost, kMessage, attachmentMessage());
    const std::vector<UniversityItem> items = lister.client().gmailAttachments(mailItem());
    ASSERT_EQ(items.size(), 2u);
    UniversityItem otherMailbox = items[0];
    otherMailbox.metadata[Text("mailbox")] = Text("other@zantic.edu");
    UniversityItem withoutPath = items[0];
    // Without the part path the attachment cannot be located in the message, so the item counts as
    // incomplete.
    withoutPath.metadata.erase(Text("gmailPartPath"));

    const std::string notFound =
        "Gmail could not find this attachment. Refresh the message and try again.";
    struct Case {
        const char* what;
        UniversityItem item;
        std::string message;
        std::string failure;
    };
    // items[0] is the stored part at 0.1 and items[1] the inline one at 0.2. In the third case a
    // part still sits at 0.2, but it now has an attachment id and no longer matches the listed
    // item. 41,943,040 bytes are 40 * 1024 * 1024, refused on the declared size alone.
    const Case cases[] = {
        {"another mailbox", otherMailbox, attachmentMessage(),
         "Search your connected mailbox again to identify this attachment."},
        {"incomplete metadata", withoutPath, attachmentMessage(),
         "Search your connected mailbox again to identify this attachment."},
        {"inline part now stored separately", items[1],
         attachmentMessage(R"({"attachmentId": "att2", "size": 3})"), notFound},
        {"declared 40 MiB", items[0], attachmentMessage(R"({"data": "YQ"})", 41'943'040),
         "This Gmail attachment exceeds the 32 MiB material import limit."},
        {"part gone", items[1], message("", kPlainBody), notFound},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.mailbox();
        site.json(kGmailHost, kMessage, c.message);
        EXPECT_EQ(
            googleFailure([&] { site.client().document(GoogleUniversityKind::gmail, c.item); }),
            c.failure)
            << c.what;
        // No case may get as far as requesting stored bytes, whatever the reason for its refusal.
        for (const std::string& path : site.requestPaths())
            EXPECT_EQ(path.find("/attachments/"), std::string::npos) << c.what;
    }
}

UniversityItem eventItem(const std::string& calendar = "primary") {
    UniversityItem item{Text("e1"), Text("Listed exam"), Text(""), {}};
    // An empty argument leaves the key out entirely, which gives an item with no calendar at all.
    if (!calendar.empty()) item.metadata[Text("calendarID")] = Text(calendar);
    return item;
}

TEST(GoogleDocumentsTest, CalendarEventText) {
    struct Case {
        std::string event;
        std::string data;
        std::string filename;
        std::string sourceURL;
    };
    // An empty end object reads "Unscheduled", while a missing end gives no line. The title keeps
    // its trailing space in the text but not in the filename. Without a summary the listed title
    // is used, and without a link the general calendar page. Of the link's query only eid is kept;
    // ctz is dropped.
    const Case cases[] = {
        {R"({"id": "e1", "summary": "Exam ", "start": {"date": "2025-03-01"}, "end": {},
             "location": "Hall 2", "updated": "2025-02-01T00:00:00Z",
             "description": "Bring pencils",
             "htmlLink": "https://calendar.google.com/calendar/event?ctz=UTC&eid=abc"})",
         "Google Calendar event\nTitle: Exam \nStarts: 2025-03-01\nEnds: Unscheduled\n"
         "Location: Hall 2\nUpdated: 2025-02-01T00:00:00Z\n\nBring pencils",
         "Exam.txt", "https://calendar.google.com/calendar/event?eid=abc"},
        {R"({"id": "e1", "start": {"dateTime": "2025-03-01T09:00:00Z"}, "status": "confirmed"})",
         "Google Calendar event\nTitle: Listed exam\nStarts: 2025-03-01T09:00:00Z",
         "Listed exam.txt", "https://calendar.google.com/calendar/u/0/r"},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.json(kAPIHost, kEvent, c.event);
        UniversityDocument document =
            site.client().document(GoogleUniversityKind::calendar, eventItem());
        EXPECT_EQ(document.data, c.data);
        EXPECT_EQ(document.filename, Text(c.filename));
        EXPECT_EQ(document.sourceURL.absoluteString, c.sourceURL);
        // Calendar id and event id joined by a slash.
        EXPECT_EQ(document.remoteID, Text("primary/e1"));
    }
}

TEST(GoogleDocumentsTest, CalendarRefusals) {
    const std::string changed =
        "This calendar event was cancelled or changed. Refresh the list and select it again.";
    const std::string search = "Search your connected calendar again to identify this event.";
    struct Case {
        UniversityItem item;
        std::string event;
        std::string failure;
    };
    // The status is compared in any letter case, and a reply with another id counts as a changed
    // event. An item from the "work" calendar and one without a calendar get the sentence that
    // asks for a new search.
    const Case cases[] = {
        {eventItem(), R"({"id": "e1", "summary": "A", "status": "CANCELLED"})", changed},
        {eventItem(), R"({"id": "e2", "summary": "A"})", changed},
        {eventItem("work"), R"({"id": "e1"})", search},
        {eventItem(""), R"({"id": "e1"})", search},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.json(kAPIHost, kEvent, c.event);
        EXPECT_EQ(
            googleFailure([&] { site.client().document(GoogleUniversityKind::calendar, c.item); }),
            c.failure)
            << c.event;
    }
}

}  // namespace google_documents_test
}  // namespace velto
