#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Uuid.h"

namespace velto {

// The page the workspace window shows. Two routes are equal when they have the same kind and,
// for a class page, the same class.
class WorkspaceRoute {
  public:
    // In declaration order; the position takes part in the hash.
    enum class Kind { welcome, capture, universityConnections, classDetail, connections, review };

    static WorkspaceRoute welcome() { return WorkspaceRoute(Kind::welcome); }
    static WorkspaceRoute capture() { return WorkspaceRoute(Kind::capture); }
    static WorkspaceRoute universityConnections() {
        return WorkspaceRoute(Kind::universityConnections);
    }
    static WorkspaceRoute classDetail(Uuid classID) { return WorkspaceRoute(classID); }
    static WorkspaceRoute connections() { return WorkspaceRoute(Kind::connections); }
    static WorkspaceRoute review() { return WorkspaceRoute(Kind::review); }

    Kind kind() const { return kind_; }
    // The class of a class page; none for every other page.
    std::optional<Uuid> classID() const {
        if (kind_ != Kind::classDetail) return std::nullopt;
        return classID_;
    }

    friend bool operator==(const WorkspaceRoute& a, const WorkspaceRoute& b) {
        return a.kind_ == b.kind_ && a.classID_ == b.classID_;
    }

  private:
    explicit WorkspaceRoute(Kind kind) : kind_(kind) {}
    explicit WorkspaceRoute(Uuid classID) : kind_(Kind::classDetail), classID_(classID) {}

    Kind kind_;
    Uuid classID_;  // nil except on a class page, so equality can compare it always
};

// The name of a route's case in the window-context file ("welcome", "classDetail", ...).
std::string_view caseName(WorkspaceRoute::Kind kind);

// The window-context file (window-context.json in the library folder) remembers one route as
// an object with one member named after its case, whose value is an object: {"welcome":{}},
// or {"classDetail":{"_0":"<upper-case UUID>"}} for a class page. No white space.
std::string encodeWindowContext(const WorkspaceRoute& route);

// Reads a route back. Accepted: a JSON object with exactly one member named after a case
// (members with other names are not counted), whose value is an object; for "classDetail" that
// object holds "_0" as a UUID string (other members inside are ignored). None for anything
// else, including text that is not JSON.
std::optional<WorkspaceRoute> decodeWindowContext(std::string_view bytes);

// Prints the window-context form, for test messages.
std::ostream& operator<<(std::ostream& out, const WorkspaceRoute& route);

}  // namespace velto

template <>
struct std::hash<velto::WorkspaceRoute> {
    std::size_t operator()(const velto::WorkspaceRoute& route) const noexcept;
};
