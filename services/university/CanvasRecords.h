#pragma once

// The Canvas API records the client reads. They are decode-only and strict: an identifier
// must be a JSON integer, every field must have its stated JSON type, a required field that
// is missing or null fails the whole reply (a list is never returned in part), and an
// optional field is absent when its key is missing or null. Keys are Canvas's own,
// written exactly; keys a record does not name are ignored. Dates stay the text Canvas sent.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/WebAddress.h"
#include "services/university/CanvasItemKind.h"
#include "services/university/UniversityResults.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

struct ZanticCanvasClient::Course {
    std::int64_t id = 0;
    std::optional<Text> name;
    std::optional<Text> course_code;
    std::optional<Text> syllabus_body;  // HTML
};

struct ZanticCanvasClient::Assignment {
    std::int64_t id = 0;
    std::optional<std::int64_t> course_id;
    Text name;
    std::optional<Text> description;  // HTML
    std::optional<Text> due_at;
    std::optional<bool> locked_for_user;
};

struct ZanticCanvasClient::Quiz {
    std::int64_t id = 0;
    std::optional<std::int64_t> course_id;
    Text title;
    std::optional<Text> description;  // HTML
    std::optional<Text> due_at;
    std::optional<bool> published;
    std::optional<bool> locked_for_user;
};

struct ZanticCanvasClient::WikiPage {
    std::int64_t page_id = 0;
    Text title;
    std::optional<Text> url;   // the page's slug within the course
    std::optional<Text> body;  // HTML
    std::optional<bool> locked_for_user;
};

struct ZanticCanvasClient::Module {
    std::int64_t id = 0;
    Text name;
    std::optional<std::int64_t> items_count;
    std::optional<Text> state;
};

struct ZanticCanvasClient::ModuleItem {
    // The nested "content_details" object.
    struct Details {
        std::optional<bool> locked_for_user;
    };
    // What an entry opens: the kind it imports as and the key it is fetched by (a decimal
    // identifier, a page slug, or "page_id:" and the page's identifier).
    struct Target {
        CanvasItemKind kind = CanvasItemKind::assignments;
        std::string key;

        bool operator==(const Target&) const = default;
    };

    std::int64_t id = 0;
    std::int64_t module_id = 0;
    Text title;
    Text type;  // Canvas's item type, such as "Assignment" or "SubHeader"
    std::optional<std::int64_t> content_id;
    std::optional<Text> page_url;
    std::optional<Text> external_url;
    std::optional<bool> published;
    std::optional<Details> content_details;

    // The object the entry opens; none for unpublished or locked entries, headings,
    // external tools and links.
    std::optional<Target> target() const;
    // The entry's external link, only when it passes every link check.
    std::optional<WebAddress> externalURL() const;
    // The address without secret query items, or none when it carries one.
    static std::optional<WebAddress> sanitizedExternalURL(const Url& components);
    // The entry as a listed item (services/university/CanvasListing.cpp).
    UniversityItem row() const;

  private:
    // Unpublished and locked entries open nothing.
    bool isOpen() const;
};

struct ZanticCanvasClient::DiscussionTopic {
    std::int64_t id = 0;
    std::optional<std::int64_t> course_id;
    Text title;
    std::optional<Text> message;  // HTML
    std::optional<Text> posted_at;
    std::optional<Text> due_at;
    std::optional<bool> locked_for_user;
};

struct ZanticCanvasClient::CalendarEvent {
    std::int64_t id = 0;
    Text title;
    std::optional<Text> description;  // HTML
    std::optional<Text> startAt;
    std::optional<Text> endAt;
    // The event's owner: "course_" and the course identifier for a course event.
    std::optional<Text> contextCode;
    std::optional<Text> effectiveContextCode;
    std::optional<Text> locationName;
    std::optional<Text> locationAddress;
    std::optional<Text> htmlURL;
};

struct ZanticCanvasClient::FileRecord {
    std::int64_t id = 0;
    Text filename;
    std::optional<Text> display_name;
    std::optional<Text> url;          // the download address
    std::optional<Text> contentType;  // key "content-type", with a hyphen
    std::optional<std::int64_t> size;
    std::optional<bool> locked_for_user;
    std::optional<bool> hidden_for_user;
};

template <class Record>
Record ZanticCanvasClient::record(const Url& address, const std::stop_token& stop) const {
    return decodeJson<Record>(api(address, stop).body);
}

template <>
struct JsonCoder<ZanticCanvasClient::Course> {
    static ZanticCanvasClient::Course read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::Assignment> {
    static ZanticCanvasClient::Assignment read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::Quiz> {
    static ZanticCanvasClient::Quiz read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::WikiPage> {
    static ZanticCanvasClient::WikiPage read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::Module> {
    static ZanticCanvasClient::Module read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::ModuleItem::Details> {
    static ZanticCanvasClient::ModuleItem::Details read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::ModuleItem> {
    static ZanticCanvasClient::ModuleItem read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::DiscussionTopic> {
    static ZanticCanvasClient::DiscussionTopic read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::CalendarEvent> {
    static ZanticCanvasClient::CalendarEvent read(const JsonValue& v);
};
template <>
struct JsonCoder<ZanticCanvasClient::FileRecord> {
    static ZanticCanvasClient::FileRecord read(const JsonValue& v);
};

}  // namespace velto
