/*
 * Converts agent connections, grants and proposals to and from JSON objects, and builds a grant
 * from positional arguments. Each write emits its keys in alphabetical order, while each read
 * fills the members by key in their declaration order, so the two lists differ in order but must
 * agree in key names and in which fields are optional. The coders carry values over without
 * judging them against each other.
 */
#include "core/model/Agents.h"

#include <utility>

#include "platform/Json.h"

namespace velto {

// The last three parameters and revokedAt share one type, so a call that swaps them still
// compiles. A window start passed as revokedAt, for example, would make isActive() false. Naming
// each member here keeps the differing order of parameters and members from mattering inside the
// function.
AgentGrant AgentGrant::make(Uuid id, Uuid connectionID, std::vector<Uuid> allowedClassIDs,
                            std::optional<std::vector<Uuid>> allowedMaterialIDs, Instant createdAt,
                            std::optional<Instant> revokedAt, std::optional<Instant> eventFrom,
                            std::optional<Instant> eventUntil) {
    return AgentGrant{
        .id = id,
        .connectionID = connectionID,
        .allowedClassIDs = std::move(allowedClassIDs),
        .allowedMaterialIDs = std::move(allowedMaterialIDs),
        .eventFrom = eventFrom,
        .eventUntil = eventUntil,
        .createdAt = createdAt,
        .revokedAt = revokedAt,
    };
}

void JsonCoder<AgentConnection>::write(JsonWriter& w, const AgentConnection& v) {
    w.beginObject();
    w.field("capabilities", v.capabilities);
    w.optionalField("clientVersion", v.clientVersion);
    w.field("id", v.id);
    w.field("mode", v.mode);
    w.field("name", v.name);
    w.optionalField("verifiedAt", v.verifiedAt);
    w.endObject();
}

// The mode and capabilities are taken as text and not compared with the constants of the header,
// so a connection with an unknown mode is still read and its users must check it.
AgentConnection JsonCoder<AgentConnection>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return AgentConnection{
        .id = o.required<Uuid>("id"),
        .name = o.required<Text>("name"),
        .clientVersion = o.optional<Text>("clientVersion"),
        .mode = o.required<Text>("mode"),
        .capabilities = o.required<std::vector<Text>>("capabilities"),
        .verifiedAt = o.optional<Instant>("verifiedAt"),
    };
}

void JsonCoder<AgentGrant>::write(JsonWriter& w, const AgentGrant& v) {
    w.beginObject();
    w.field("allowedClassIDs", v.allowedClassIDs);
    // Must stay an optional field: an absent list allows all materials and an empty one allows
    // none, so writing an empty list for an absent one would change what the grant permits.
    w.optionalField("allowedMaterialIDs", v.allowedMaterialIDs);
    w.field("connectionID", v.connectionID);
    w.field("createdAt", v.createdAt);
    w.optionalField("eventFrom", v.eventFrom);
    w.optionalField("eventUntil", v.eventUntil);
    w.field("id", v.id);
    w.optionalField("revokedAt", v.revokedAt);
    w.endObject();
}

// revokedAt is what isActive() looks at, so a grant read without that key counts as in force.
// Nothing here checks that eventFrom lies before eventUntil.
AgentGrant JsonCoder<AgentGrant>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return AgentGrant{
        .id = o.required<Uuid>("id"),
        .connectionID = o.required<Uuid>("connectionID"),
        .allowedClassIDs = o.required<std::vector<Uuid>>("allowedClassIDs"),
        .allowedMaterialIDs = o.optional<std::vector<Uuid>>("allowedMaterialIDs"),
        .eventFrom = o.optional<Instant>("eventFrom"),
        .eventUntil = o.optional<Instant>("eventUntil"),
        .createdAt = o.required<Instant>("createdAt"),
        .revokedAt = o.optional<Instant>("revokedAt"),
    };
}

// The citations and the context manifest are lists of the same type, each element written by the
// SourceCitation coder, so a change to that coder's keys changes stored proposals too.
void JsonCoder<AgentProposal>::write(JsonWriter& w, const AgentProposal& v) {
    w.beginObject();
    w.field("agentIdentity", v.agentIdentity);
    w.field("body", v.body);
    w.field("citations", v.citations);
    w.field("classID", v.classID);
    w.field("contextManifest", v.contextManifest);
    w.field("createdAt", v.createdAt);
    w.optionalField("expectedVersion", v.expectedVersion);
    w.field("id", v.id);
    w.field("idempotencyKey", v.idempotencyKey);
    w.optionalField("reviewedAt", v.reviewedAt);
    w.field("state", v.state);
    w.optionalField("targetID", v.targetID);
    w.field("targetKind", v.targetKind);
    w.field("title", v.title);
    w.endObject();
}

// Both citation lists are required, so a proposal without any still needs the keys. The
// combinations are not checked: a targetID without an expectedVersion, or an accepted state
// without a reviewedAt, is read as it stands.
AgentProposal JsonCoder<AgentProposal>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return AgentProposal{
        .id = o.required<Uuid>("id"),
        .classID = o.required<Uuid>("classID"),
        .agentIdentity = o.required<Text>("agentIdentity"),
        .targetKind = o.required<Text>("targetKind"),
        .targetID = o.optional<Uuid>("targetID"),
        .expectedVersion = o.optional<std::uint64_t>("expectedVersion"),
        .idempotencyKey = o.required<Text>("idempotencyKey"),
        .title = o.required<Text>("title"),
        .body = o.required<Text>("body"),
        .citations = o.required<std::vector<SourceCitation>>("citations"),
        .state = o.required<Text>("state"),
        .createdAt = o.required<Instant>("createdAt"),
        .reviewedAt = o.optional<Instant>("reviewedAt"),
        .contextManifest = o.required<std::vector<SourceCitation>>("contextManifest"),
    };
}

}  // namespace velto
