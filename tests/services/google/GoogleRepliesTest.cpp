/*
 * Checks how Google's JSON replies turn into the records of GoogleUniversityClient, without any
 * network. Literal JSON goes through decodeJson, and the tests look either at whether it is
 * accepted or at the values that come out. One table fixes which fields are required and which
 * types they take; the other tests cover absent optionals, header lookup and the attachment rule,
 * the last two on parts that partWith decodes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/JsonReader.h"
#include "services/google/GoogleReplies.h"

namespace velto {
namespace google_replies_test {

using Client = GoogleUniversityClient;

// Turns the decode into a yes or no. Just JsonDecodeError counts as a refusal; another exception
// escapes and fails the test. As a plain function for each record type, it can be stored in the
// table below.
template <class Record>
bool decodes(const std::string& json) {
    try {
        decodeJson<Record>(json);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

struct StrictCase {
    const char* what;
    // A function pointer hides the record type, so cases for different records can share one array
    // and one loop.
    bool (*decode)(const std::string&);
    std::string json;
    bool accepted;
};

TEST(GoogleRepliesTest, DecodingIsStrictAboutTypesAndRequiredFields) {
    // The two size fields differ on purpose: a Drive file's size must be text, as in "12", and a
    // Gmail body's must be a whole number. Null passes for an optional field but not for a
    // required one, and a fault deep inside a list or a nested part rejects the entire reply.
    const StrictCase cases[] = {
        {"drive file, size as text", decodes<Client::DriveFile>,
         R"({"id": "a", "name": "n", "mimeType": "m", "size": "12"})", true},
        {"drive file, size as a number", decodes<Client::DriveFile>,
         R"({"id": "a", "name": "n", "mimeType": "m", "size": 12})", false},
        {"drive file without name", decodes<Client::DriveFile>, R"({"id": "a", "mimeType": "m"})",
         false},
        {"drive file with null id", decodes<Client::DriveFile>,
         R"({"id": null, "name": "n", "mimeType": "m"})", false},
        {"drive file, extra keys and null optionals", decodes<Client::DriveFile>,
         R"({"kind": "drive#file", "id": "a", "name": "n", "mimeType": "m", "trashed": null,
             "capabilities": {"canDownload": null, "canEdit": true}})",
         true},
        {"drive file, trashed as text", decodes<Client::DriveFile>,
         R"({"id": "a", "name": "n", "mimeType": "m", "trashed": "false"})", false},
        {"drive list, one bad file fails the page", decodes<Client::DriveList>,
         R"({"files": [{"id": "a", "name": "n", "mimeType": "m"}, {"id": "b", "name": "n"}]})",
         false},
        {"generated ids missing", decodes<Client::GeneratedIDs>, R"({"space": "drive"})", false},
        {"gmail body, size as a number", decodes<Client::MailBody>, R"({"size": 5, "data": "YQ"})",
         true},
        {"gmail body, size as text", decodes<Client::MailBody>, R"({"size": "5"})", false},
        {"gmail body, fractional size", decodes<Client::MailBody>, R"({"size": 5.5})", false},
        {"message without payload", decodes<Client::Message>, R"({"id": "m", "threadId": "t"})",
         false},
        {"message with null payload", decodes<Client::Message>,
         R"({"id": "m", "threadId": "t", "payload": null})", false},
        {"message with a bad nested part", decodes<Client::Message>,
         R"({"id": "m", "threadId": "t", "payload": {"parts": [{"parts": [{"filename": 3}]}]}})",
         false},
        {"header without value", decodes<Client::Header>, R"({"name": "Subject"})", false},
        {"calendar page without items", decodes<Client::CalendarList>, R"({"nextPageToken": "n"})",
         true},
        {"calendar page with an event without id", decodes<Client::CalendarList>,
         R"({"items": [{"id": "e1", "summary": "A"}, {"summary": "B"}]})", false},
        {"calendar event with a start object of strings", decodes<Client::CalendarEvent>,
         R"({"id": "e", "start": {"date": "2025-03-01", "timeZone": "UTC"}})", true},
        {"profile address as a number", decodes<Client::Profile>, R"({"emailAddress": 5})", false},
    };
    for (const StrictCase& c : cases) EXPECT_EQ(c.decode(c.json), c.accepted) << c.what;
}

TEST(GoogleRepliesTest, MissingAndNullOptionalsReadAsAbsent) {
    auto file = decodeJson<Client::DriveFile>(
        R"({"id": "a", "name": "n", "mimeType": "m", "parents": null})");
    // This field is missing from the JSON while parents is null; both must read the same way.
    EXPECT_EQ(file.trashed, std::nullopt);
    EXPECT_EQ(file.parents, std::nullopt);
    EXPECT_EQ(file.capabilities, std::nullopt);
    auto list = decodeJson<Client::CalendarList>("{}");
    // A page without "items" gives an absent list and not an empty one, so code that reads it has
    // to test for that first.
    EXPECT_EQ(list.items, std::nullopt);
    auto message = decodeJson<Client::Message>(
        R"({"id": "m", "threadId": "t", "payload": {"parts": [{"mimeType": "text/plain",
            "body": {"data": "aGk", "size": 2}}]}})");
    // Stops the test here if the list is absent, because the next line dereferences it.
    ASSERT_TRUE(message.payload.parts);
    EXPECT_EQ((*message.payload.parts)[0].body->size, 2);
}

// Builds the part from JSON, so the helpers under test see headers as decoding leaves them. Bad
// JSON throws and fails the calling test.
Client::MailPart partWith(const std::string& json) {
    return decodeJson<Client::MailPart>(json);
}

TEST(GoogleRepliesTest, HeaderLookupTakesTheFirstMatchIgnoringCase) {
    auto part = partWith(R"({"headers": [{"name": "Content-Type", "value": "text/plain"},
                                         {"name": "CONTENT-TYPE", "value": "text/html"}]})");
    // Both headers match when case is ignored, so the result also proves the order: the first
    // one's value is returned.
    EXPECT_EQ(part.header("content-type"), Text("text/plain"));
    EXPECT_EQ(part.header("Subject"), std::nullopt);
    EXPECT_EQ(partWith("{}").header("Subject"), std::nullopt);
}

TEST(GoogleRepliesTest, AttachmentsByFilenameOrDisposition) {
    struct Case {
        const char* json;
        bool attachment;
    };
    // A filename that is not empty is enough, even with an "inline" disposition. With an empty
    // filename the disposition decides: leading blanks, letter case and the parameters after ";"
    // do not matter, so "  ATTACHMENT; filename=..." counts. A part with neither is no attachment.
    const Case cases[] = {
        {R"({"filename": "a.pdf"})", true},
        {R"({"filename": "a.pdf", "headers": [{"name": "Content-Disposition",
                                                "value": "inline"}]})",
         true},
        {R"({"filename": "", "headers": [{"name": "Content-Disposition",
             "value": "  ATTACHMENT; filename=\"x.txt\""}]})",
         true},
        {R"({"filename": "", "headers": [{"name": "Content-Disposition", "value": "inline"}]})",
         false},
        {R"({"mimeType": "text/plain"})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(partWith(c.json).isAttachment(), c.attachment) << c.json;
}

}  // namespace google_replies_test
}  // namespace velto
