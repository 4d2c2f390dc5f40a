#pragma once

// The access audit: agent-access.json in the library folder, one JSON array of events, oldest
// first, at most 2,048 of them. Every resource listing, resource read and tool call an agent
// makes leaves one event. Any number of bridge processes append to it; the lock file
// .agent-audit.lock beside it makes their appends one at a time, so none is lost.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Instant.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace velto {

struct BridgeAuditEvent {
    Instant at;
    Uuid grant;
    std::string tool;     // one of the ten recorded names, else "unknown"
    std::string outcome;  // "allowed" or "denied"

    bool operator==(const BridgeAuditEvent&) const = default;
};

template <>
struct JsonCoder<BridgeAuditEvent> {
    static void write(JsonWriter& w, const BridgeAuditEvent& v);
    static BridgeAuditEvent read(const JsonValue& v);
};

struct BridgeAudit {
    BridgeAudit() = delete;

    static constexpr std::size_t kMaximumEvents = 2'048;
    static constexpr std::uint64_t kMaximumFileBytes = 524'288;
    static constexpr std::string_view kFileName = "agent-access.json";
    static constexpr std::string_view kLockFileName = ".agent-audit.lock";

    // Appends one event under the audit lock and rewrites the file atomically with mode 0600,
    // keeping the newest kMaximumEvents. Fails with "The local access audit is unavailable."
    // (the lock file cannot be opened or locked), "The local access audit is invalid." (the file
    // is a link, not a regular file or too large), or the platform's file or JSON error. A
    // damaged file is never repaired or replaced: every append fails until someone fixes it.
    static void record(const std::filesystem::path& root, const Uuid& grant, std::string_view tool,
                       std::string_view outcome);

    // The name an event records for `tool`: itself when it is one of the eight tools,
    // "resources/list" or "resources/read", else "unknown" (a client may send any text).
    static std::string recordedName(std::string_view tool);
};

}  // namespace velto
