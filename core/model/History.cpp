/*
 * Turns a class's history entries, their recorded versions and its coursework items into JSON
 * objects and back. For each type, write puts out one object with its keys in alphabetical order,
 * and read looks the same keys up by name and fills the struct in declaration order. The two
 * orders differ, so only the key's spelling ties a value to its member, and a key renamed on one
 * side must be renamed on the other. The functions keep no state between calls.
 */
#include "core/model/History.h"

#include "platform/Json.h"

namespace velto {

using CitationList = std::vector<SourceCitation>;

void JsonCoder<ActivityEntry>::write(JsonWriter& w, const ActivityEntry& v) {
    w.beginObject();
    w.optionalField("agentIdentity", v.agentIdentity);
    w.field("body", v.body);
    w.field("citations", v.citations);
    w.field("classID", v.classID);
    w.optionalField("content", v.content);
    w.field("eventAt", v.eventAt);
    w.field("id", v.id);
    // Goes through optionalField because an absent manifest and an empty one are different values;
    // writing an empty list in place of an absent one would merge them.
    w.optionalField("inputContextManifest", v.inputContextManifest);
    w.field("kind", v.kind);
    w.field("recordedAt", v.recordedAt);
    w.field("revisionID", v.revisionID);
    w.optionalField("supersedesID", v.supersedesID);
    w.field("title", v.title);
    w.field("version", v.version);
    w.endObject();
}

ActivityEntry JsonCoder<ActivityEntry>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Designated initializers must follow the declaration order in the header, so a member moved
    // there has to move here too. A member left out here still compiles and takes its default:
    // without its line, version would come back as 0.
    return ActivityEntry{
        .id = o.required<Uuid>("id"),
        .classID = o.required<Uuid>("classID"),
        .kind = o.required<Text>("kind"),
        .title = o.required<Text>("title"),
        .body = o.required<Text>("body"),
        .eventAt = o.required<Instant>("eventAt"),
        .recordedAt = o.required<Instant>("recordedAt"),
        .version = o.required<std::uint64_t>("version"),
        .revisionID = o.required<Uuid>("revisionID"),
        .content = o.optional<PayloadReference>("content"),
        .citations = o.required<CitationList>("citations"),
        .agentIdentity = o.optional<Text>("agentIdentity"),
        .inputContextManifest = o.optional<CitationList>("inputContextManifest"),
        .supersedesID = o.optional<Uuid>("supersedesID"),
    };
}

void JsonCoder<ActivityRevision>::write(JsonWriter& w, const ActivityRevision& v) {
    w.beginObject();
    w.field("activityID", v.activityID);
    w.optionalField("agentIdentity", v.agentIdentity);
    w.field("body", v.body);
    w.field("citations", v.citations);
    w.field("classID", v.classID);
    // Plain here and required in read, whereas an entry's content is optional: a revision can't be
    // built from an entry until the stored body's reference exists.
    w.field("content", v.content);
    w.field("id", v.id);
    w.optionalField("inputContextManifest", v.inputContextManifest);
    w.field("recordedAt", v.recordedAt);
    w.field("title", v.title);
    w.field("version", v.version);
    w.endObject();
}

ActivityRevision JsonCoder<ActivityRevision>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ActivityRevision{
        .id = o.required<Uuid>("id"),
        .activityID = o.required<Uuid>("activityID"),
        .classID = o.required<Uuid>("classID"),
        .version = o.required<std::uint64_t>("version"),
        .title = o.required<Text>("title"),
        .body = o.required<Text>("body"),
        .content = o.required<PayloadReference>("content"),
        .citations = o.required<CitationList>("citations"),
        .recordedAt = o.required<Instant>("recordedAt"),
        .agentIdentity = o.optional<Text>("agentIdentity"),
        .inputContextManifest = o.optional<CitationList>("inputContextManifest"),
    };
}

void JsonCoder<CourseworkItem>::write(JsonWriter& w, const CourseworkItem& v) {
    w.beginObject();
    w.field("classID", v.classID);
    w.optionalField("due", v.due);
    w.field("id", v.id);
    w.field("kind", v.kind);
    w.optionalField("relatedCitations", v.relatedCitations);
    w.optionalField("sourceCitation", v.sourceCitation);
    w.field("status", v.status);
    w.optionalField("submissionURL", v.submissionURL);
    w.field("title", v.title);
    w.field("version", v.version);
    w.endObject();
}

CourseworkItem JsonCoder<CourseworkItem>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Both kind and status come back as text with no check against known words, so an item whose
    // status is, say, "paused" still loads.
    return CourseworkItem{
        .id = o.required<Uuid>("id"),
        .classID = o.required<Uuid>("classID"),
        .title = o.required<Text>("title"),
        .kind = o.required<Text>("kind"),
        .due = o.optional<AcademicDeadline>("due"),
        .status = o.required<Text>("status"),
        .submissionURL = o.optional<Text>("submissionURL"),
        .version = o.required<std::uint64_t>("version"),
        .sourceCitation = o.optional<SourceCitation>("sourceCitation"),
        .relatedCitations = o.optional<CitationList>("relatedCitations"),
    };
}

}  // namespace velto
