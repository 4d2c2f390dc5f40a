/*
 * Turns the JSON replies of Drive, Gmail and Calendar into the client's structs. A reader opens
 * its value as an object and picks out named fields, and nested structs go through their own
 * JsonCoder, so reading a Message also reads its tree of parts with their headers and bodies.
 * Fields read as optional stay none when absent, which leaves callers to decide what a gap means.
 * The lookups at the end work on parts already read, and the document builders use them to find
 * headers and recognise attachments.
 */
#include "services/google/GoogleReplies.h"

#include "platform/Text.h"

namespace velto {

namespace {

using Client = GoogleUniversityClient;

}  // namespace

Client::DriveFile::Capabilities JsonCoder<Client::DriveFile::Capabilities>::read(
    const JsonValue& v) {
    JsonObject o = v.object();
    return {.canDownload = o.optional<bool>("canDownload")};
}

// Here size is text, unlike the integer in MailBody, because Drive sends 64-bit numbers as JSON
// strings; it needs parsing before any comparison with a limit.
Client::DriveFile JsonCoder<Client::DriveFile>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<Text>("id"),
        .name = o.required<Text>("name"),
        .mimeType = o.required<Text>("mimeType"),
        .modifiedTime = o.optional<Text>("modifiedTime"),
        .size = o.optional<Text>("size"),
        .capabilities = o.optional<Client::DriveFile::Capabilities>("capabilities"),
        .trashed = o.optional<bool>("trashed"),
        .parents = o.optional<std::vector<Text>>("parents"),
        .driveId = o.optional<Text>("driveId"),
    };
}

// An empty object is a valid page. The files field is then none rather than an empty vector, so
// test it before iterating.
Client::DriveList JsonCoder<Client::DriveList>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .files = o.optional<std::vector<Client::DriveFile>>("files"),
        .nextPageToken = o.optional<Text>("nextPageToken"),
        .incompleteSearch = o.optional<bool>("incompleteSearch"),
    };
}

Client::GeneratedIDs JsonCoder<Client::GeneratedIDs>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {.ids = o.required<std::vector<Text>>("ids")};
}

Client::Header JsonCoder<Client::Header>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {.name = o.required<Text>("name"), .value = o.required<Text>("value")};
}

// No field is required, since a body may hold its bytes in data or only name them through
// attachmentId. The data is kept as received, still Base64; the attachment builder decodes it and
// passes size along.
Client::MailBody JsonCoder<Client::MailBody>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .data = o.optional<Text>("data"),
        .attachmentId = o.optional<Text>("attachmentId"),
        .size = o.optional<std::int64_t>("size"),
    };
}

// Recursive through "parts"; the JSON reader's depth bound (128 levels) bounds the recursion.
Client::MailPart JsonCoder<Client::MailPart>::read(const JsonValue& v) {
    // A multipart part reads its children through this same coder, giving a tree; a part without
    // "parts" is a leaf.
    JsonObject o = v.object();
    return {
        .mimeType = o.optional<Text>("mimeType"),
        .filename = o.optional<Text>("filename"),
        .headers = o.optional<std::vector<Client::Header>>("headers"),
        .body = o.optional<Client::MailBody>("body"),
        .parts = o.optional<std::vector<Client::MailPart>>("parts"),
    };
}

// The payload is required, so an entry of a message list, which is read for its id alone, cannot
// be read as a Message.
Client::Message JsonCoder<Client::Message>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<Text>("id"),
        .threadId = o.required<Text>("threadId"),
        .payload = o.required<Client::MailPart>("payload"),
    };
}

Client::MailList::Entry JsonCoder<Client::MailList::Entry>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {.id = o.required<Text>("id")};
}

Client::MailList JsonCoder<Client::MailList>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .messages = o.optional<std::vector<Client::MailList::Entry>>("messages"),
        .nextPageToken = o.optional<Text>("nextPageToken"),
    };
}

Client::Profile JsonCoder<Client::Profile>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {.emailAddress = o.required<Text>("emailAddress")};
}

// All-day events carry date and timed ones dateTime. Neither is demanded here, so a value with
// both or neither still reads and the caller must choose.
Client::CalendarDate JsonCoder<Client::CalendarDate>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .date = o.optional<Text>("date"),
        .dateTime = o.optional<Text>("dateTime"),
        .timeZone = o.optional<Text>("timeZone"),
    };
}

// Only the id is required: an event without a title, start or end still reads, and its users must
// handle those gaps.
Client::CalendarEvent JsonCoder<Client::CalendarEvent>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<Text>("id"),
        .summary = o.optional<Text>("summary"),
        .description = o.optional<Text>("description"),
        .location = o.optional<Text>("location"),
        .htmlLink = o.optional<Text>("htmlLink"),
        .status = o.optional<Text>("status"),
        .updated = o.optional<Text>("updated"),
        .start = o.optional<Client::CalendarDate>("start"),
        .end = o.optional<Client::CalendarDate>("end"),
    };
}

Client::CalendarList JsonCoder<Client::CalendarList>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .items = o.optional<std::vector<Client::CalendarEvent>>("items"),
        .nextPageToken = o.optional<Text>("nextPageToken"),
    };
}

// ---- Lookups of a MIME part ----

std::optional<Text> Client::MailPart::header(std::string_view name) const {
    if (!headers) return std::nullopt;
    // Header names match in any letter case, so "SUBJECT" answers a request for "Subject". When a
    // name is repeated, the first one in message order wins.
    for (const Header& candidate : *headers)
        if (equalIgnoringCase(candidate.name, name)) return candidate.value;
    return std::nullopt;
}

bool Client::MailPart::isAttachment() const {
    // A file name alone is enough, so a named image shown inline in the message counts as an
    // attachment too.
    if (filename && !filename->empty()) return true;
    auto disposition = header("Content-Disposition");
    if (!disposition) return false;
    // Only the start is compared because parameters may follow the type: " Attachment;
    // filename=a.pdf" is trimmed and folded and matches, while "inline; filename=a.pdf" does not.
    return foldCase(trimWhitespace(*disposition)).starts_with("attachment");
}

}  // namespace velto
