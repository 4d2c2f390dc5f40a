/*
 * Checks how Gmail MIME trees become attachment items, and how thread and calendar links are
 * built. Most tests call static functions of the client on hand-made parts and need no network;
 * the mailbox test alone scripts a GoogleSite. The part helpers build the trees, itemsOf lists
 * them with fixed message, thread and mailbox values, and googleFailure turns a refusal into text,
 * or "(no error)" if nothing was thrown.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace gmail_attachments_test {

using testing::googleFailure;
using testing::GoogleSite;
using testing::kGmailHost;
using testing::kInvalidGoogleID;
using testing::kMailbox;

using Client = GoogleUniversityClient;
using Part = Client::MailPart;

Part container(std::vector<Part> children) {
    Part part;
    part.mimeType = Text("multipart/mixed");
    part.parts = std::move(children);
    return part;
}

// The body carries its data and no attachment identifier, so the listing has to derive one from
// the part's path, such as "inline-0-1-2". The size of 3 shows up in the item's detail.
Part inlineFile(const std::string& name) {
    Part part;
    part.mimeType = Text("text/plain");
    part.filename = Text(name);
    part.body = Client::MailBody{Text("YWJj"), std::nullopt, 3};
    return part;
}

// The reverse of inlineFile: the body holds just an identifier, with neither data nor size, so the
// item's detail is the bare MIME type.
Part storedFile(const std::string& name, const std::string& attachmentID) {
    Part part;
    part.mimeType = Text("application/pdf");
    part.filename = Text(name);
    part.body = Client::MailBody{std::nullopt, Text(attachmentID), std::nullopt};
    return part;
}

// The walk starts with the payload at path {0} and depth 0, so the paths below begin with 0.
std::vector<UniversityItem> itemsOf(const Part& payload) {
    return Client::attachmentItems(payload, "m1", "t1", kMailbox, {0}, 0);
}

std::vector<std::string> ids(const std::vector<UniversityItem>& items) {
    std::vector<std::string> out;
    for (const UniversityItem& item : items) out.push_back(item.id);
    return out;
}

TEST(GmailAttachmentsTest, ItemsNameTheirPartsInDocumentOrder) {
    Part noBytes = inlineFile("empty.txt");
    // With neither data nor identifier this part is not listed itself, despite its file name.
    noBytes.body = Client::MailBody{};
    noBytes.parts = std::vector<Part>{inlineFile("inside.txt")};  // still searched
    // Paths count children from zero, and parts that yield no item still take a number. The stored
    // file is child 1 of child 1, hence 0.1.1, and inside.txt is child 0 of child 2, hence 0.2.0.
    Part payload = container({
        Part{},
        container({Part{}, storedFile("Lab/1.pdf", "ANGjdJ_2"), inlineFile("deep.txt")}),
        noBytes,
    });
    std::vector<UniversityItem> items = itemsOf(payload);
    EXPECT_EQ(ids(items), (std::vector<std::string>{"ANGjdJ_2", "inline-0-1-2", "inline-0-2-0"}));

    const std::string mailbox = kMailbox;
    // The slash in "Lab/1.pdf" becomes a space in the title. importID joins mailbox, message and
    // attachment, and gmailBodyAttachmentID is set because the bytes are stored apart from the
    // message.
    EXPECT_EQ(items[0], (UniversityItem{Text("ANGjdJ_2"),
                                        Text("Lab 1.pdf"),
                                        Text("application/pdf"),
                                        {{"mailbox", Text(mailbox)},
                                         {"gmailMessageID", Text("m1")},
                                         {"gmailAttachmentID", Text("ANGjdJ_2")},
                                         {"gmailThreadID", Text("t1")},
                                         {"gmailPartPath", Text("0.1.1")},
                                         {"importID", Text(mailbox + "/m1/ANGjdJ_2")},
                                         {"gmailBodyAttachmentID", Text("ANGjdJ_2")}}}));
    EXPECT_EQ(items[1].detail, Text("text/plain \u00B7 3 bytes"));
    EXPECT_EQ(items[1].metadata.at(Text("gmailPartPath")), Text("0.1.2"));
    EXPECT_FALSE(items[1].metadata.contains(Text("gmailBodyAttachmentID")));

    // The payload itself may be the attachment.
    EXPECT_EQ(ids(itemsOf(inlineFile("only.txt"))), std::vector<std::string>{"inline-0"});
}

TEST(GmailAttachmentsTest, ListingLimits) {
    std::vector<Part> sixtyFour(64, inlineFile("a.txt"));
    std::vector<Part> sixtyFive(65, inlineFile("a.txt"));
    Part deep = inlineFile("deep.txt");
    // Each pass adds one container around the file, so 32 passes put it at depth 32, counting the
    // payload as 0.
    for (int level = 0; level < 32; ++level) deep = container({deep});
    struct Case {
        const char* what;
        Part payload;
        std::string failure;
    };
    // The attachment limit includes 64, while depth 32 is already refused. Equal file names do not
    // merge: each part counts.
    const Case cases[] = {
        {"64 attachments", container(sixtyFour), "(no error)"},
        {"65 attachments", container(sixtyFive), "This message has too many attachments."},
        {"depth 32", deep, "This message has too many nested MIME parts."},
        {"bad attachment identifier", container({storedFile("a.pdf", "a/b")}), kInvalidGoogleID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(googleFailure([&] { itemsOf(c.payload); }), c.failure) << c.what;
}

TEST(GmailAttachmentsTest, ListingRereadsTheConnectedMailbox) {
    GoogleSite site;
    site.mailbox("other@zantic.edu");
    UniversityItem listed{Text("m1"), Text("Hi"), Text(""), {{"mailbox", Text(kMailbox)}}};
    EXPECT_EQ(googleFailure([&] { site.client().gmailAttachments(listed); }),
              "The connected Gmail account changed. Search again to select a message from this "
              "account.");
    // The profile is the sole request, so a changed account is noticed before the message is read.
    EXPECT_EQ(site.requestPaths(),
              std::vector<std::string>{std::string(kGmailHost) + "/gmail/v1/users/me/profile"});
}

TEST(GmailAttachmentsTest, ThreadLinks) {
    // In the query "+" must become %2B, since a bare one can be read as a space. The thread
    // identifier goes into the fragment, so one with its own "#" is refused.
    EXPECT_EQ(Client::mailThreadURL("a+b@zantic.edu", "18c_3-F").absoluteString,
              "https://mail.google.com/mail/u/?authuser=a%2Bb%40zantic.edu#all/18c_3-F");
    EXPECT_EQ(googleFailure([] { Client::mailThreadURL(kMailbox, "t#1"); }), kInvalidGoogleID);
}

TEST(GmailAttachmentsTest, CalendarLinksKeepOnlyTheEventPathAndEid) {
    const std::string fallback = "https://calendar.google.com/calendar/u/0/r";
    struct Case {
        std::optional<std::string> link;
        std::string expected;
    };
    // The result is rebuilt from the path and the first eid, so `ctz` and the second eid vanish
    // and %3D stays encoded. Scheme and host ignore case. Port 443 is the https default and is
    // dropped, while 8443, a fragment, a user name, plain http or another host gives the fallback.
    // An empty eid loses just the query.
    const Case cases[] = {
        {"https://calendar.google.com/calendar/event?ctz=UTC&eid=abc%3D&eid=second",
         "https://calendar.google.com/calendar/event?eid=abc%3D"},
        {"HTTPS://Calendar.Google.com/calendar/event?eid=x",
         "https://calendar.google.com/calendar/event?eid=x"},
        {"https://calendar.google.com/calendar/event?eid=",
         "https://calendar.google.com/calendar/event"},
        {std::nullopt, fallback},
        {"not a link", fallback},
        {"http://calendar.google.com/calendar/event?eid=x", fallback},
        {"https://evil.example/calendar/event?eid=x", fallback},
        {"https://calendar.google.com:8443/calendar/event?eid=x", fallback},
        {"https://calendar.google.com:443/calendar/event?eid=x",
         "https://calendar.google.com/calendar/event?eid=x"},
        {"https://calendar.google.com/calendar/event?eid=x#top", fallback},
        {"https://me@calendar.google.com/calendar/event?eid=x", fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::calendarURL(c.link).absoluteString, c.expected) << c.link.value_or("-");
}

}  // namespace gmail_attachments_test
}  // namespace velto
