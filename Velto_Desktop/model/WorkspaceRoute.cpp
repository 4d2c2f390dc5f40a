/*
 * Turns a route into a small JSON object and back, and also streams and hashes routes. The
 * object's one member is named after the route's kind, and its value is an object that is empty
 * unless the route carries a class ID, which goes under "_0". Encoding and decoding share the
 * names in caseName, so renaming one there makes text saved under the old name undecodable.
 * Decoding answers nullopt for input it can't turn into a route.
 */
#include "Velto_Desktop/model/WorkspaceRoute.h"

#include <array>
#include <ostream>

#include "core/model/Hashing.h"
#include "platform/JsonReader.h"

namespace velto {

namespace {

using Kind = WorkspaceRoute::Kind;

// A kind left out here would still encode, but kindNamed could not find it, so its text would no
// longer decode.
constexpr std::array<Kind, 6> kAllKinds = {
    Kind::welcome,     Kind::capture,     Kind::universityConnections,
    Kind::classDetail, Kind::connections, Kind::review};

// The file is a few dozen bytes; anything nested deeper than this is not a route.
constexpr std::size_t kMaximumDepth = 8;

std::optional<Kind> kindNamed(std::string_view name) {
    for (Kind kind : kAllKinds)
        if (caseName(kind) == name) return kind;
    return std::nullopt;
}

}  // namespace

std::string_view caseName(Kind kind) {
    switch (kind) {
        case Kind::welcome:
            return "welcome";
        case Kind::capture:
            return "capture";
        case Kind::universityConnections:
            return "universityConnections";
        case Kind::classDetail:
            return "classDetail";
        case Kind::connections:
            return "connections";
        case Kind::review:
            return "review";
    }
    return "";
}

// The review route gives {"review":{}}; a class route gives {"classDetail":{"_0":"<UUID>"}}.
std::string encodeWindowContext(const WorkspaceRoute& route) {
    std::string json = "{\"";
    json += caseName(route.kind());
    json += "\":{";
    // An upper-case UUID needs no escaping.
    if (std::optional<Uuid> classID = route.classID())
        json += "\"_0\":\"" + classID->string() + "\"";
    json += "}}";
    return json;
}

std::optional<WorkspaceRoute> decodeWindowContext(std::string_view bytes) {
    nlohmann::json document;
    try {
        document = parseJsonValue(bytes, kMaximumDepth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!document.is_object()) return std::nullopt;

    std::optional<Kind> found;
    const nlohmann::json* payload = nullptr;
    // Unrecognised members are skipped, so {"other":1,"review":{}} still decodes as review.
    for (const auto& [name, value] : document.items()) {
        std::optional<Kind> kind = kindNamed(name);
        if (!kind) continue;
        if (found) return std::nullopt;  // two recognised members
        found = kind;
        payload = &value;
    }
    // The payload is set together with the kind, so testing the kind first keeps a null pointer
    // from being followed. It points into the document, which must stay alive until the ID is
    // read.
    if (!found || !payload->is_object()) return std::nullopt;

    switch (*found) {
        case Kind::welcome:
            return WorkspaceRoute::welcome();
        case Kind::capture:
            return WorkspaceRoute::capture();
        case Kind::universityConnections:
            return WorkspaceRoute::universityConnections();
        case Kind::connections:
            return WorkspaceRoute::connections();
        case Kind::review:
            return WorkspaceRoute::review();
        case Kind::classDetail:
            break;
    }
    // Only classDetail gets here, and without a parsable ID there is no class to show.
    auto classID = payload->find("_0");
    if (classID == payload->end() || !classID->is_string()) return std::nullopt;
    std::optional<Uuid> parsed = Uuid::parse(classID->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    return WorkspaceRoute::classDetail(*parsed);
}

std::ostream& operator<<(std::ostream& out, const WorkspaceRoute& route) {
    return out << encodeWindowContext(route);
}

}  // namespace velto

std::size_t std::hash<velto::WorkspaceRoute>::operator()(
    const velto::WorkspaceRoute& route) const noexcept {
    // Mixing in the class ID lets routes to different classes hash differently although their kind
    // is the same.
    std::size_t position = std::size_t(route.kind());
    if (std::optional<velto::Uuid> classID = route.classID())
        return velto::hashFields(position, *classID);
    return velto::hashFields(position);
}
