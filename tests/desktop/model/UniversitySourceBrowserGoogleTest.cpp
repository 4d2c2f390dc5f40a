// The source browser's Google side: the search field's rules, paged searches, Gmail
// attachments, and imports under each service's provider key and remote identity. Drive,
// Gmail and Calendar answer from a loopback TLS server under Google's host names; each
// service's grant is in the keyring as the sign-in stores it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"
#include "services/library/UniversityDocumentImport.h"
#include "tests/desktop/model/UniversitySourceBrowserTesting.h"

namespace velto {
namespace university_source_browser_google_test {

using testing::jsonReply;
using testing::kCourseworkClassID;
using testing::kGmailAPIHost;
using testing::kGoogleAPIHost;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::titlesOf;

// The address the profile reply reports. It is also the first part of a Gmail item's remote
// identity, as in kMailbox + "/m2".
const std::string kMailbox = "student@zantic.edu";
const std::string kDriveFiles = "/drive/v3/files";
const std::string kEvents = "/calendar/v3/calendars/primary/events";
const std::string kMessages = "/gmail/v1/users/me/messages";

// A message's headers, and its whole MIME tree: a text body and, for "m1", a stored PDF
// attachment and an inline text one.
std::string messageReply(const std::string& id, const std::string& subject, bool full) {
    // The payload object stays open here: this piece closes only the header and the headers array,
    // and the return statement adds the last two braces after any parts. The id and subject go in
    // unescaped, so they must contain no quotes or backslashes.
    std::string payload = R"({"mimeType": "multipart/mixed", "headers": [{"name": "Subject",
                              "value": ")" +
                          subject + "\"}]";
    if (full) {
        payload += R"(, "parts": [{"mimeType": "text/plain", "body": {"data": "SGVsbG8K",
                                                                      "size": 6}})";
        // The PDF carries only an attachment id, so its bytes take a further request, while the
        // inline file brings its data along. Both have a file name, unlike the text body.
        if (id == "m1")
            payload += R"(, {"mimeType": "application/pdf", "filename": "notes.pdf",
                             "body": {"attachmentId": "att1", "size": 3}},
                           {"mimeType": "text/plain", "filename": "inline.txt",
                            "body": {"data": "YWJj", "size": 3}})";
        payload += "]";
    }
    return R"({"id": ")" + id + R"(", "threadId": "t-)" + id + R"(", "payload": )" + payload + "}}";
}

// A test first installs replies with one of the serve functions, then calls searched() to connect,
// open a browser and run the first search. After an import, saved() looks in the stored materials
// for the identity it should have.
class UniversitySourceBrowserGoogleTest : public testing::SourceBrowserTest {
  protected:
    // Two Drive files, "Lab 1" and "Notes", on a page with a next cursor; the second page
    // holds "Lab 2". Either file downloads.
    void serveDrive() {
        // Only the page token is looked at, not the search words. Any query gets the first page,
        // which is why a search for "lab 2" below still lists "Lab 1" and "Notes".
        site.on(kGoogleAPIHost, kDriveFiles, [](const RecordedRequest& request) {
            if (request.target.find("pageToken=p2") != std::string::npos)
                return jsonReply(200, R"({"files": [{"id": "F3", "name": "Lab 2",
                                                     "mimeType": "application/pdf"}]})");
            return jsonReply(200, R"({"nextPageToken": "p2", "files": [
                {"id": "F1", "name": "Lab 1", "mimeType": "application/pdf"},
                {"id": "F2", "name": "Notes", "mimeType": "text/plain"}]})");
        });
        for (const std::string id : {"F1", "F2"}) {
            // The id is captured by value because the handler runs long after the loop variable is
            // gone.
            site.on(kGoogleAPIHost, kDriveFiles + "/" + id, [id](const RecordedRequest& request) {
                // One path serves two requests: with alt=media the file's bytes, otherwise its
                // description. The description says "Lab 1.pdf" for both files, so a message
                // naming "Notes" must have its title from the selected row.
                if (request.target.find("alt=media") != std::string::npos)
                    return ScriptedReply::respond(200, {}, "file bytes");
                return jsonReply(200,
                                 R"({"id": ")" + id +
                                     R"(", "name": "Lab 1.pdf", "mimeType": "application/pdf"})");
            });
        }
    }
    // Messages "m1" ("Lab files", with attachments) and "m2" ("Week 2", without) of the
    // mailbox kMailbox.
    void serveGmail() {
        site.json(kGmailAPIHost, "/gmail/v1/users/me/profile",
                  R"({"emailAddress": ")" + kMailbox + R"("})");
        // The listing holds ids alone. The subjects shown as row titles come from the separate
        // reply for each message below.
        site.json(kGmailAPIHost, kMessages, R"({"messages": [{"id": "m1"}, {"id": "m2"}]})");
        for (const auto& [id, subject] :
             {std::pair<std::string, std::string>{"m1", "Lab files"}, {"m2", "Week 2"}}) {
            site.on(kGmailAPIHost, kMessages + "/" + id,
                    [id, subject](const RecordedRequest& request) {
                        // The MIME parts are sent only when the request asks for the full format;
                        // other formats get the headers without attachments.
                        const bool full = request.target.find("format=full") != std::string::npos;
                        return jsonReply(200, messageReply(id, subject, full));
                    });
        }
        site.json(kGmailAPIHost, kMessages + "/m1/attachments/att1",
                  R"({"data": "JVBE", "size": 3})");
    }
    // One all-day event, with a date and no time, served both in the listing and by its id. The
    // query is not looked at.
    void serveCalendar() {
        site.json(kGoogleAPIHost, kEvents,
                  R"({"items": [{"id": "e1", "summary": "Midterm",
                                 "start": {"date": "2026-10-20"}}]})");
        site.json(kGoogleAPIHost, kEvents + "/e1",
                  R"({"id": "e1", "summary": "Midterm", "start": {"date": "2026-10-20"}})");
    }

    // A connected browser of `source` that searched and listed the first page.
    UniversitySourceBrowser& searched(UniversitySource source, const std::string& query = "lab") {
        // The grant has to be in place before the browser is opened, as it shows the search
        // controls only for a connected service. The dereference requires a Google source; another
        // one has no kind to give.
        connectGoogle(*googleKind(source));
        UniversitySourceBrowser& shown = open(source);
        shown.setQuery(query);
        shown.search();
        settle();
        return shown;
    }

    bool saved(const std::string& provider, const std::string& remoteID) {
        // The id is computed from the class, the provider and the remote identity, so finding it
        // in the library confirms all three at once. The kind is compared separately because it is
        // stored as a field of its own.
        const Uuid id = importID(kCourseworkClassID, provider, remoteID);
        const std::vector<SourceMaterial> materials = storedMaterials();
        return std::any_of(materials.begin(), materials.end(), [&](const SourceMaterial& m) {
            return m.id == id && m.kind.str() == provider;
        });
    }
};

TEST_F(UniversitySourceBrowserGoogleTest, TheSearchFieldOfEachService) {
    struct Case {
        UniversitySource source;
        std::string title;
        std::optional<std::string> caption;
    };
    const std::vector<Case> cases = {
        {UniversitySource::drive, "Search Drive files", std::nullopt},
        {UniversitySource::gmail, "Search Gmail messages",
         "Gmail search supports filters such as from: and subject:."},
        {UniversitySource::calendar, "Search calendar events",
         "Searches your primary Google Calendar. Events are imported as dated class context."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        connectGoogle(*googleKind(test.source));
        UniversitySourceBrowser& shown = open(test.source);
        EXPECT_TRUE(shown.showsSourceControls());
        EXPECT_EQ(shown.searchFieldTitle(), test.title);
        EXPECT_EQ(shown.searchCaption(), test.caption);
        EXPECT_FALSE(shown.canSearch()) << "nothing typed";

        // Only white space: Return and "Search" do nothing.
        shown.setQuery(" \n\t ");
        EXPECT_FALSE(shown.canSearch());
        shown.search();
        EXPECT_FALSE(shown.busy());
        EXPECT_FALSE(shown.loadedItems());
        // Spaces around a word do not count against it; only a query made up entirely of white
        // space is refused.
        shown.setQuery(" lab ");
        EXPECT_TRUE(shown.canSearch());
    }
    // No replies were set up, and none were needed: connecting, opening and typing send nothing,
    // and the blank search stopped before a request.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(UniversitySourceBrowserGoogleTest, TypingEmptiesTheResultsAndCancelsTheSearch) {
    serveDrive();
    UniversitySourceBrowser& shown = searched(UniversitySource::drive);
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Lab 1", "Notes"}));
    // Importing a row first leaves a selection and a message behind, so the checks after typing
    // have something to see cleared.
    shown.selectItem("F1");
    shown.usePrimaryButton();
    settle();
    ASSERT_EQ(shown.message(), "Saved Lab 1 in this class’s Materials.");

    // Replies are held from here on. The wait below makes sure the request for the second page has
    // reached the server before the query changes, so the test cancels a search that is really
    // under way.
    site.probes.close();
    shown.loadMoreResults();
    EXPECT_EQ(shown.status(), "Loading Google Drive materials…");
    waitForHeldReplies(1);
    shown.setQuery("lab 2");
    EXPECT_FALSE(shown.busy());
    EXPECT_TRUE(shown.items().empty());
    EXPECT_EQ(shown.selectedID(), std::nullopt);
    EXPECT_EQ(shown.message(), std::nullopt);
    EXPECT_FALSE(shown.loadedItems());

    site.probes.open();
    // The browser is no longer busy, so there is no end of work to wait for. Events are processed
    // for a fixed time instead, giving the released reply a chance to arrive and be ignored.
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(shown.items().empty()) << "the cancelled page never lands";
    EXPECT_EQ(shown.query(), "lab 2");

    shown.search();
    settle();
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Lab 1", "Notes"}));
    // The cursor is that of a first page again, so the new search did not continue from the page
    // the old one was loading.
    EXPECT_EQ(shown.itemCursor(), "p2");
}

TEST_F(UniversitySourceBrowserGoogleTest, EachServiceImportsUnderItsProviderAndRemoteIdentity) {
    struct Case {
        UniversitySource source;
        std::function<void()> serve;
        std::string row;
        std::string title;
        std::string provider;
        std::string remoteID;
    };
    // The remote identity differs by service: Drive uses the bare file id, Calendar puts
    // "primary/" before the event id, and Gmail puts the mailbox address and a slash before the
    // message id.
    const std::vector<Case> cases = {
        // Drive names no remote identity of its own: the file's id is used.
        {UniversitySource::drive, [this] { serveDrive(); }, "F2", "Notes", "google-drive", "F2"},
        {UniversitySource::calendar, [this] { serveCalendar(); }, "e1", "Midterm",
         "google-calendar", "primary/e1"},
        {UniversitySource::gmail, [this] { serveGmail(); }, "m2", "Week 2", "gmail",
         kMailbox + "/m2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.provider);
        test.serve();
        // The default query "lab" suits all three services, since the served replies do not depend
        // on it; Calendar answers with "Midterm" all the same.
        UniversitySourceBrowser& shown = searched(test.source);
        shown.selectItem(test.row);
        ASSERT_TRUE(shown.canUsePrimaryButton());
        EXPECT_EQ(shown.primaryButtonTitle(), "Import Selected Material");
        shown.usePrimaryButton();
        settle();
        EXPECT_EQ(shown.message(), "Saved " + test.title + " in this class’s Materials.");
        EXPECT_FALSE(shown.isError());
        EXPECT_TRUE(saved(test.provider, test.remoteID));
        // These imports end with the saved material and open no coursework step afterwards.
        EXPECT_EQ(shown.courseworkReview(), std::nullopt);
    }
}

TEST_F(UniversitySourceBrowserGoogleTest, GmailAttachmentsOfTheSelectedMessage) {
    serveGmail();
    UniversitySourceBrowser& shown = searched(UniversitySource::gmail, "from:prof");
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Lab files", "Week 2"}));
    EXPECT_FALSE(shown.showsLoadAttachments()) << "no message selected";

    shown.selectItem("m2");
    ASSERT_TRUE(shown.canLoadAttachments());
    shown.loadAttachments();
    // Read before settle(), while the request is still running; afterwards the status gives way to
    // the result message.
    EXPECT_EQ(shown.status(), "Loading Gmail attachments…");
    settle();
    // An empty result is reported as a plain notice, not as an error, and the attachment block
    // stays hidden.
    EXPECT_EQ(shown.message(), "This message has no downloadable file attachments.");
    EXPECT_FALSE(shown.isError());
    EXPECT_FALSE(shown.showsAttachmentBlock());

    shown.selectItem("m1");
    EXPECT_EQ(shown.message(), "This message has no downloadable file attachments.")
        << "selecting a row changes no notice";
    shown.loadAttachments();
    settle();
    EXPECT_EQ(shown.message(), "Choose an attachment to import.");
    ASSERT_TRUE(shown.showsAttachmentBlock());
    // The rows keep the order of the MIME parts. The text body is left out because it has no file
    // name, so two of the three parts are listed.
    EXPECT_EQ(titlesOf(shown.attachments()), (std::vector<std::string>{"notes.pdf", "inline.txt"}));
    EXPECT_EQ(shown.attachmentListHeight(), 92);
    // Loading selects nothing by itself; the import becomes possible only after an attachment has
    // been picked.
    EXPECT_FALSE(shown.canImportAttachment());

    shown.selectAttachment("att1");
    ASSERT_TRUE(shown.canImportAttachment());
    shown.importSelectedAttachment();
    settle();
    EXPECT_EQ(shown.message(), "Saved notes.pdf in this class’s Materials.");
    // The message row stayed selected during the attachment import, so the primary button now
    // imports the message itself.
    shown.usePrimaryButton();
    settle();
    EXPECT_EQ(shown.message(), "Saved Lab files in this class’s Materials.");
    // The message and its attachment are two materials.
    EXPECT_TRUE(saved("gmail", kMailbox + "/m1/att1"));
    // The message has its own identity, while the attachment's adds its id, giving "/m1/att1"
    // after the mailbox. Neither import therefore replaces the other.
    EXPECT_TRUE(saved("gmail", kMailbox + "/m1"));

    // Another row: the attachments belonged to the former one.
    shown.selectItem("m2");
    EXPECT_TRUE(shown.attachments().empty());
    EXPECT_EQ(shown.selectedAttachment(), std::nullopt);
    EXPECT_FALSE(shown.showsAttachmentBlock());
}

TEST_F(UniversitySourceBrowserGoogleTest, AttachmentsOfAMessageNoLongerSelectedAreDropped) {
    serveGmail();
    UniversitySourceBrowser& shown = searched(UniversitySource::gmail);
    shown.selectItem("m1");
    // Holding the reply keeps the attachment request open while the selection moves from m1 to m2.
    site.probes.close();
    shown.loadAttachments();
    waitForHeldReplies(1);
    shown.selectItem("m2");
    EXPECT_TRUE(shown.busy()) << "selecting a row cancels nothing";
    site.probes.open();
    // The request runs to its end, but its result belongs to m1. It is dropped without a list or a
    // notice, so m2 is never shown with another message's files.
    settle();
    EXPECT_TRUE(shown.attachments().empty());
    EXPECT_FALSE(shown.showsAttachmentBlock());
    EXPECT_EQ(shown.message(), std::nullopt);
}

TEST_F(UniversitySourceBrowserGoogleTest, AGmailItemWithoutImportIdentityIsRefusedAfterTheFetch) {
    serveGmail();
    UniversitySourceBrowser& shown = searched(UniversitySource::gmail);
    // The item is handed over directly instead of being picked from a search. It names its mailbox
    // but lacks the import identity, and the browser does not make one up from the mailbox and the
    // id.
    shown.startImport(
        UniversityItem{Text("m2"), Text("Week 2"), Text(""), {{Text("mailbox"), Text(kMailbox)}}});
    settle();
    EXPECT_EQ(shown.message(), "Search your connected mailbox again to identify this message.");
    EXPECT_TRUE(shown.isError());
    EXPECT_TRUE(storedMaterials().empty());
    // The requests show that the refusal came after the full message had been read, so it is no
    // check made up front. Nothing was stored all the same.
    const std::vector<RecordedRequest> requests = site.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& request) {
        return request.target.find("/messages/m2?format=full") != std::string::npos;
    })) << "the message was fetched first";
}

TEST_F(UniversitySourceBrowserGoogleTest, AnExpiredSignInAsksToConnectAgain) {
    serveDrive();
    connectGoogle(GoogleUniversityKind::drive, -60);
    // In OAuth, invalid_grant means that the grant is expired, revoked or otherwise no longer
    // valid. The browser turns this refusal into advice to connect again. Drive itself is served,
    // so the failure can come only from the sign-in.
    site.refreshRefusal = {{400, R"({"error":"invalid_grant"})"}};
    UniversitySourceBrowser& shown = open(UniversitySource::drive);
    shown.setQuery("lab");
    shown.search();
    settle();
    EXPECT_EQ(shown.message(),
              "Google authorization expired or was revoked. Connect this service again.");
    EXPECT_TRUE(shown.isError());
    EXPECT_EQ(shown.query(), "lab") << "a failed search keeps the text";

    // The panel reports the change: the browser reads the status the store now holds.
    shown.connectionChanged();
    // Reading the status again takes the browser back to its unconnected form: the search controls
    // disappear, and the query and the error that outlived the failed search are cleared with
    // them.
    EXPECT_EQ(shown.connectionButtonTitle(), "Set Up Connection…");
    EXPECT_FALSE(shown.showsSourceControls());
    EXPECT_EQ(shown.query(), "");
    EXPECT_EQ(shown.message(), std::nullopt);
}

}  // namespace university_source_browser_google_test
}  // namespace velto
