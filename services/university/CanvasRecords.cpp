/*
 * Turns Canvas JSON objects into the client's record structs and decides what a module entry
 * opens. Each JsonCoder read takes a value as an object and fills its record field by field
 * through required or optional, so a reply's strictness is set by which of the two a field uses. A
 * module item also reads its nested details this way. Once decoded, target and externalURL work
 * from the item's own fields alone, and both first ask isOpen.
 */
#include "services/university/CanvasRecords.h"

#include "services/university/CanvasLinks.h"

namespace velto {

namespace {

using Client = ZanticCanvasClient;

}  // namespace

// Only the id is required. The name is optional here, unlike in the assignment and module records,
// so a course object without a name still decodes.
Client::Course JsonCoder<Client::Course>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .name = o.optional<Text>("name"),
        .course_code = o.optional<Text>("course_code"),
        .syllabus_body = o.optional<Text>("syllabus_body"),
    };
}

Client::Assignment JsonCoder<Client::Assignment>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .course_id = o.optional<std::int64_t>("course_id"),
        .name = o.required<Text>("name"),
        .description = o.optional<Text>("description"),
        .due_at = o.optional<Text>("due_at"),
        .locked_for_user = o.optional<bool>("locked_for_user"),
    };
}

Client::Quiz JsonCoder<Client::Quiz>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .course_id = o.optional<std::int64_t>("course_id"),
        .title = o.required<Text>("title"),
        .description = o.optional<Text>("description"),
        .due_at = o.optional<Text>("due_at"),
        .published = o.optional<bool>("published"),
        .locked_for_user = o.optional<bool>("locked_for_user"),
    };
}

// A page is identified by the key "page_id", not "id" as in the other records, and its url holds a
// slug, so it is optional text and not parsed as an address here.
Client::WikiPage JsonCoder<Client::WikiPage>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .page_id = o.required<std::int64_t>("page_id"),
        .title = o.required<Text>("title"),
        .url = o.optional<Text>("url"),
        .body = o.optional<Text>("body"),
        .locked_for_user = o.optional<bool>("locked_for_user"),
    };
}

Client::Module JsonCoder<Client::Module>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .name = o.required<Text>("name"),
        .items_count = o.optional<std::int64_t>("items_count"),
        .state = o.optional<Text>("state"),
    };
}

// An object without the flag decodes to an empty optional, which isOpen treats as not locked.
Client::ModuleItem::Details JsonCoder<Client::ModuleItem::Details>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {.locked_for_user = o.optional<bool>("locked_for_user")};
}

// The type is stored as plain text and not checked against a list, so an entry of an unknown type
// still decodes and does not fail the reply; target then returns nothing for it.
Client::ModuleItem JsonCoder<Client::ModuleItem>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .module_id = o.required<std::int64_t>("module_id"),
        .title = o.required<Text>("title"),
        .type = o.required<Text>("type"),
        .content_id = o.optional<std::int64_t>("content_id"),
        .page_url = o.optional<Text>("page_url"),
        .external_url = o.optional<Text>("external_url"),
        .published = o.optional<bool>("published"),
        .content_details = o.optional<Client::ModuleItem::Details>("content_details"),
    };
}

Client::DiscussionTopic JsonCoder<Client::DiscussionTopic>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .course_id = o.optional<std::int64_t>("course_id"),
        .title = o.required<Text>("title"),
        .message = o.optional<Text>("message"),
        .posted_at = o.optional<Text>("posted_at"),
        .due_at = o.optional<Text>("due_at"),
        .locked_for_user = o.optional<bool>("locked_for_user"),
    };
}

// The member names are camel case while the keys are snake case, so each key has to be spelled
// out: startAt comes from "start_at", htmlURL from "html_url".
Client::CalendarEvent JsonCoder<Client::CalendarEvent>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .title = o.required<Text>("title"),
        .description = o.optional<Text>("description"),
        .startAt = o.optional<Text>("start_at"),
        .endAt = o.optional<Text>("end_at"),
        .contextCode = o.optional<Text>("context_code"),
        .effectiveContextCode = o.optional<Text>("effective_context_code"),
        .locationName = o.optional<Text>("location_name"),
        .locationAddress = o.optional<Text>("location_address"),
        .htmlURL = o.optional<Text>("html_url"),
    };
}

Client::FileRecord JsonCoder<Client::FileRecord>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return {
        .id = o.required<std::int64_t>("id"),
        .filename = o.required<Text>("filename"),
        .display_name = o.optional<Text>("display_name"),
        .url = o.optional<Text>("url"),
        .contentType = o.optional<Text>("content-type"),
        .size = o.optional<std::int64_t>("size"),
        .locked_for_user = o.optional<bool>("locked_for_user"),
        .hidden_for_user = o.optional<bool>("hidden_for_user"),
    };
}

// ---- What a module entry points at ----

bool Client::ModuleItem::isOpen() const {
    // Comparing the optional with false is true only when it holds false. An entry without the
    // flag therefore counts as published; testing !published instead would close it.
    if (published == false) return false;
    // The same rule applies to the lock: missing details or a missing flag leave the entry open,
    // and only an explicit true closes it.
    return !(content_details && content_details->locked_for_user == true);
}

// Type names are compared exactly, including case. For example, an open entry of type "Assignment"
// with content_id 42 gives the assignments kind and the key "42".
std::optional<Client::ModuleItem::Target> Client::ModuleItem::target() const {
    if (!isOpen()) return std::nullopt;
    if (type.str() == "Page") {
        std::optional<std::string> slug;
        if (page_url) slug = page_url->str();
        // A valid slug wins and needs no content_id. When the slug is missing or refused, control
        // falls through to the identifier checks below.
        if (auto valid = validPageSlug(slug)) return Target{CanvasItemKind::pages, *valid};
    }
    // Every remaining kind is fetched by number, so a missing, zero or negative identifier ends
    // here. For a page this means that neither key was usable.
    if (!content_id || *content_id <= 0) return std::nullopt;
    std::string key = std::to_string(*content_id);
    if (type.str() == "File") return Target{CanvasItemKind::files, key};
    if (type.str() == "Assignment") return Target{CanvasItemKind::assignments, key};
    if (type.str() == "Quiz") return Target{CanvasItemKind::quizzes, key};
    if (type.str() == "Discussion") return Target{CanvasItemKind::discussionTopics, key};
    // A page entry without a usable slug is fetched by its page identifier.
    if (type.str() == "Page") return Target{CanvasItemKind::pages, "page_id:" + key};
    // Types not named above, such as "SubHeader", open nothing even when they carry a positive
    // content_id.
    return std::nullopt;
}

std::optional<WebAddress> Client::ModuleItem::externalURL() const {
    // The type is compared after case folding here, while target compares it exactly. The address
    // is dereferenced below, so its presence must be tested first.
    if (!isOpen() || foldCase(type) != "externalurl" || !external_url) return std::nullopt;
    return checkedExternalLink(*external_url);
}

// Static and independent of any entry: it looks only at the given address, so neither the
// published flag nor the lock plays a part.
std::optional<WebAddress> Client::ModuleItem::sanitizedExternalURL(const Url& components) {
    return sanitizedExternalLink(components);
}

}  // namespace velto
