#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonReader.h"
#include "services/university/CanvasRecords.h"

namespace velto {
namespace canvas_records_test {

using Client = ZanticCanvasClient;
using Target = Client::ModuleItem::Target;

template <class Record>
std::vector<Record> decodeList(const std::string& json) {
    return decodeJson<std::vector<Record>>(json);
}

TEST(CanvasRecordsTest, OptionalFieldsAreAbsentWhenMissingOrNull) {
    auto course = decodeJson<Client::Course>(R"({"id": 5})");
    EXPECT_EQ(course.id, 5);
    EXPECT_EQ(course.name, std::nullopt);
    EXPECT_EQ(course.course_code, std::nullopt);
    EXPECT_EQ(course.syllabus_body, std::nullopt);

    auto assignment = decodeJson<Client::Assignment>(
        R"({"id": 9, "name": "Essay", "due_at": null, "unknown": {"deep": [1, 2]}})");
    EXPECT_EQ(assignment.name, Text("Essay"));
    EXPECT_EQ(assignment.due_at, std::nullopt);
    // Absent, not false: "not locked" and "Canvas did not say" stay apart.
    EXPECT_EQ(assignment.locked_for_user, std::nullopt);
    EXPECT_EQ(assignment.course_id, std::nullopt);
}

TEST(CanvasRecordsTest, IdentifiersStayExactSixtyFourBitIntegers) {
    auto course = decodeJson<Client::Course>(R"({"id": 9223372036854775807})");
    EXPECT_EQ(course.id, 9223372036854775807LL);
}

TEST(CanvasRecordsTest, OneBadRecordFailsTheWholeReply) {
    const std::vector<std::string> bad = {
        R"([{"id": 1, "name": "A"}, {"id": 2}])",                // name missing
        R"([{"id": 1, "name": "A"}, {"id": 2, "name": null}])",  // name null
        R"([{"id": "1", "name": "A"}])",                         // id as a string
        R"([{"id": 1.5, "name": "A"}])",                         // id with a fraction
        R"([{"id": 1, "name": "A", "locked_for_user": 0}])",     // Boolean as a number
        R"([{"id": 1, "name": "A", "course_id": "7"}])",         // optional id as a string
        R"([{"id": 1, "name": 5}])",                             // text as a number
        R"({"id": 1, "name": "A"})",                             // one record, not a list
        R"([{"id": 9223372036854775808, "name": "A"}])",         // beyond 64 bits
    };
    for (const std::string& json : bad)
        EXPECT_THROW(decodeList<Client::Assignment>(json), JsonDecodeError) << json;
    EXPECT_EQ(decodeList<Client::Assignment>(R"([{"id": 1, "name": "A"}, {"id": 2, "name": "B"}])")
                  .size(),
              2u);
}

TEST(CanvasRecordsTest, KeysAreCanvassOwnSpelling) {
    auto file = decodeJson<Client::FileRecord>(
        R"({"id": 3, "filename": "a.pdf", "content_type": "application/pdf"})");
    EXPECT_EQ(file.contentType, std::nullopt);
    file = decodeJson<Client::FileRecord>(
        R"({"id": 3, "filename": "a.pdf", "content-type": "application/pdf", "size": 12})");
    EXPECT_EQ(file.contentType, Text("application/pdf"));
    EXPECT_EQ(file.size, 12);

    auto camel = decodeJson<Client::CalendarEvent>(
        R"({"id": 4, "title": "Exam", "startAt": "2025-03-01T09:00:00Z", "contextCode": "course_7"})");
    EXPECT_EQ(camel.startAt, std::nullopt);
    EXPECT_EQ(camel.contextCode, std::nullopt);
    auto event = decodeJson<Client::CalendarEvent>(
        R"({"id": 4, "title": "Exam", "start_at": "2025-03-01T09:00:00Z", "end_at": "x",
            "context_code": "course_7", "effective_context_code": "course_8",
            "location_name": "Hall", "location_address": "1 Road", "html_url": "https://a/"})");
    EXPECT_EQ(event.startAt, Text("2025-03-01T09:00:00Z"));
    EXPECT_EQ(event.endAt, Text("x"));
    EXPECT_EQ(event.contextCode, Text("course_7"));
    EXPECT_EQ(event.effectiveContextCode, Text("course_8"));
    EXPECT_EQ(event.locationName, Text("Hall"));
    EXPECT_EQ(event.locationAddress, Text("1 Road"));
    EXPECT_EQ(event.htmlURL, Text("https://a/"));
}

TEST(CanvasRecordsTest, ModuleItemDetails) {
    auto bare = decodeJson<Client::ModuleItem>(
        R"({"id": 1, "module_id": 2, "title": "T", "type": "File"})");
    EXPECT_FALSE(bare.content_details.has_value());
    auto empty = decodeJson<Client::ModuleItem>(
        R"({"id": 1, "module_id": 2, "title": "T", "type": "File", "content_details": {}})");
    ASSERT_TRUE(empty.content_details.has_value());
    EXPECT_EQ(empty.content_details->locked_for_user, std::nullopt);
    EXPECT_THROW(decodeJson<Client::ModuleItem>(R"({"id": 1, "title": "T", "type": "File"})"),
                 JsonDecodeError);
    EXPECT_THROW(decodeJson<Client::ModuleItem>(
                     R"({"id": 1, "module_id": 2, "title": "T", "type": "File",
                         "content_details": {"locked_for_user": "yes"}})"),
                 JsonDecodeError);
}

Client::ModuleItem entry(const std::string& fields) {
    return decodeJson<Client::ModuleItem>(R"({"id": 1, "module_id": 2, "title": "T", )" + fields +
                                          "}");
}

TEST(CanvasRecordsTest, ModuleItemTargets) {
    struct Case {
        std::string fields;
        std::optional<Target> expected;
    };
    const std::vector<Case> cases = {
        {R"("type": "File", "content_id": 30)", Target{CanvasItemKind::files, "30"}},
        {R"("type": "Assignment", "content_id": 31)", Target{CanvasItemKind::assignments, "31"}},
        {R"("type": "Quiz", "content_id": 32)", Target{CanvasItemKind::quizzes, "32"}},
        {R"("type": "Discussion", "content_id": 33)",
         Target{CanvasItemKind::discussionTopics, "33"}},
        {R"("type": "Page", "page_url": "week-1", "content_id": 34)",
         Target{CanvasItemKind::pages, "week-1"}},
        {R"("type": "Page", "page_url": "week 1", "content_id": 34)",
         Target{CanvasItemKind::pages, "page_id:34"}},
        {R"("type": "Page", "content_id": 34)", Target{CanvasItemKind::pages, "page_id:34"}},
        {R"("type": "Page", "page_url": "a/b")", std::nullopt},
        {R"("type": "File")", std::nullopt},
        {R"("type": "File", "content_id": 0)", std::nullopt},
        {R"("type": "file", "content_id": 30)", std::nullopt},
        {R"("type": "SubHeader")", std::nullopt},
        {R"("type": "ExternalTool", "content_id": 40)", std::nullopt},
        {R"("type": "File", "content_id": 30, "published": false)", std::nullopt},
        {R"("type": "File", "content_id": 30, "published": true)",
         Target{CanvasItemKind::files, "30"}},
        {R"("type": "File", "content_id": 30, "content_details": {"locked_for_user": true})",
         std::nullopt},
        {R"("type": "File", "content_id": 30, "content_details": {"locked_for_user": false})",
         Target{CanvasItemKind::files, "30"}},
    };
    for (const Case& c : cases) EXPECT_EQ(entry(c.fields).target(), c.expected) << c.fields;
}

TEST(CanvasRecordsTest, ModuleItemExternalLinks) {
    auto link = [](const std::string& url, const std::string& extra = "") {
        return entry(R"("type": "ExternalUrl", "external_url": ")" + url + "\"" + extra)
            .externalURL();
    };
    EXPECT_EQ(link("https://example.org/reading?chapter=2"),
              WebAddress{"https://example.org/reading?chapter=2"});
    EXPECT_EQ(
        entry(R"("type": "externalurl", "external_url": "https://example.org/")").externalURL(),
        WebAddress{"https://example.org/"});
    const std::vector<std::string> refused = {
        "http://example.org/reading",
        "https://example.org/reading#part",
        "https://user@example.org/reading",
        "https://example.org/r?Sig=abc",
        "https://example.org/r?X-Amz-Credential=abc",
        "https://example.org/r?x-goog-signature=abc",
        "https://example.org/r?a=1&TOKEN=abc",
        "https://example.org/r?verifier=abc",
        "https://example.org/r?password=abc",
        "mailto:someone@example.org",
        "https://example.org/" + std::string(8'192, 'a'),
    };
    for (const std::string& url : refused) EXPECT_EQ(link(url), std::nullopt) << url;
    EXPECT_EQ(link("https://example.org/r", R"(, "published": false)"), std::nullopt);
    EXPECT_EQ(entry(R"("type": "File", "external_url": "https://example.org/")").externalURL(),
              std::nullopt);
    // A refused link is no target either: such an entry cannot be imported.
    EXPECT_EQ(
        entry(R"("type": "ExternalUrl", "external_url": "https://e.org/?sig=1", "content_id": 5)")
            .target(),
        std::nullopt);
}

TEST(CanvasRecordsTest, SanitizedExternalURLRefusesSecretQueryItems) {
    EXPECT_EQ(Client::ModuleItem::sanitizedExternalURL(*Url::parse("https://e.org/?page=2")),
              WebAddress{"https://e.org/?page=2"});
    for (const char* name : {"access_token", "AUTH", "Secret", "signature", "sig", "token",
                             "verifier", "X-Amz-Date", "x-goog-credential", "%73ig"})
        EXPECT_EQ(Client::ModuleItem::sanitizedExternalURL(
                      *Url::parse(std::string("https://e.org/?a=1&") + name + "=v")),
                  std::nullopt)
            << name;
}

}  // namespace canvas_records_test
}  // namespace velto
