#pragma once

// The Google API replies the client reads (Drive v3, Gmail v1, Calendar v3). They are
// decode-only and strict: every field has one JSON type (Drive's "size" is text, Gmail's
// body "size" a number), a required field that is missing, null or of another type fails the
// whole reply, an optional field reads as absent when missing or null, and one array element
// that does not fit fails the whole reply (a page is never returned in part). Keys are
// Google's own, matched exactly; other keys are ignored. Nothing here checks content: the
// operation that uses a record checks what it relies on.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Json.h"
#include "platform/Text.h"
#include "services/google/GoogleUniversityClient.h"

namespace velto {

struct GoogleUniversityClient::DriveFile {
    struct Capabilities {
        std::optional<bool> canDownload;

        bool operator==(const Capabilities&) const = default;
    };

    Text id;
    Text name;
    Text mimeType;
    std::optional<Text> modifiedTime;
    std::optional<Text> size;  // Drive writes the 64-bit byte count as decimal text
    std::optional<Capabilities> capabilities;
    std::optional<bool> trashed;
    std::optional<std::vector<Text>> parents;
    std::optional<Text> driveId;

    bool operator==(const DriveFile&) const = default;
};

struct GoogleUniversityClient::DriveList {
    std::optional<std::vector<DriveFile>> files;
    std::optional<Text> nextPageToken;
    std::optional<bool> incompleteSearch;

    bool operator==(const DriveList&) const = default;
};

struct GoogleUniversityClient::GeneratedIDs {
    std::vector<Text> ids;

    bool operator==(const GeneratedIDs&) const = default;
};

struct GoogleUniversityClient::Header {
    Text name;
    Text value;

    bool operator==(const Header&) const = default;
};

// The body of one part; also the whole reply of Gmail's attachment read.
struct GoogleUniversityClient::MailBody {
    std::optional<Text> data;  // the bytes in base64url, as Gmail writes them
    std::optional<Text> attachmentId;
    std::optional<std::int64_t> size;

    bool operator==(const MailBody&) const = default;
};

// One MIME part; the message's payload is the top part.
struct GoogleUniversityClient::MailPart {
    using Body = MailBody;

    std::optional<Text> mimeType;
    std::optional<Text> filename;
    std::optional<std::vector<Header>> headers;
    std::optional<Body> body;
    std::optional<std::vector<MailPart>> parts;

    // The value of the first header whose name equals `name` ignoring case; later headers of
    // the same name are never consulted.
    std::optional<Text> header(std::string_view name) const;
    // A non-empty filename, or else a Content-Disposition that begins with "attachment".
    bool isAttachment() const;

    bool operator==(const MailPart&) const = default;
};

struct GoogleUniversityClient::Message {
    Text id;
    Text threadId;
    MailPart payload;

    bool operator==(const Message&) const = default;
};

struct GoogleUniversityClient::MailList {
    struct Entry {
        Text id;

        bool operator==(const Entry&) const = default;
    };

    std::optional<std::vector<Entry>> messages;
    std::optional<Text> nextPageToken;

    bool operator==(const MailList&) const = default;
};

struct GoogleUniversityClient::Profile {
    Text emailAddress;

    bool operator==(const Profile&) const = default;
};

// Nothing checks that exactly one of `date` and `dateTime` is present.
struct GoogleUniversityClient::CalendarDate {
    std::optional<Text> date;
    std::optional<Text> dateTime;
    std::optional<Text> timeZone;

    bool operator==(const CalendarDate&) const = default;
};

struct GoogleUniversityClient::CalendarEvent {
    Text id;
    std::optional<Text> summary;
    std::optional<Text> description;
    std::optional<Text> location;
    std::optional<Text> htmlLink;
    std::optional<Text> status;
    std::optional<Text> updated;
    std::optional<CalendarDate> start;
    std::optional<CalendarDate> end;

    bool operator==(const CalendarEvent&) const = default;
};

struct GoogleUniversityClient::CalendarList {
    std::optional<std::vector<CalendarEvent>> items;
    std::optional<Text> nextPageToken;

    bool operator==(const CalendarList&) const = default;
};

template <class Record>
Record GoogleUniversityClient::fetch(std::string_view host, std::string_view path,
                                     const QueryItems& query, std::int64_t limit,
                                     const std::stop_token& stop) const {
    return decodeJson<Record>(get(requestURL(host, path, query), limit, stop).body);
}

template <>
struct JsonCoder<GoogleUniversityClient::DriveFile::Capabilities> {
    static GoogleUniversityClient::DriveFile::Capabilities read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::DriveFile> {
    static GoogleUniversityClient::DriveFile read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::DriveList> {
    static GoogleUniversityClient::DriveList read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::GeneratedIDs> {
    static GoogleUniversityClient::GeneratedIDs read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::Header> {
    static GoogleUniversityClient::Header read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::MailBody> {
    static GoogleUniversityClient::MailBody read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::MailPart> {
    static GoogleUniversityClient::MailPart read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::Message> {
    static GoogleUniversityClient::Message read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::MailList::Entry> {
    static GoogleUniversityClient::MailList::Entry read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::MailList> {
    static GoogleUniversityClient::MailList read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::Profile> {
    static GoogleUniversityClient::Profile read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::CalendarDate> {
    static GoogleUniversityClient::CalendarDate read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::CalendarEvent> {
    static GoogleUniversityClient::CalendarEvent read(const JsonValue& v);
};
template <>
struct JsonCoder<GoogleUniversityClient::CalendarList> {
    static GoogleUniversityClient::CalendarList read(const JsonValue& v);
};

}  // namespace velto
