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
#include <vector>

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

    // The event of one call now: its tool's recorded name and its outcome.
    static BridgeAuditEvent event(const Uuid& grant, std::string_view tool,
                                  std::string_view outcome);

    // Appends events under the audit lock and rewrites the file atomically with mode 0600,
    // keeping the newest kMaximumEvents. Each event is placed after every event in the file
    // that is not newer, so one that waited (see below) lands where its time puts it; one the
    // file holds already (kept after a write that failed only at its folder's sync) is not
    // written again. Fails
    // with "The local access audit is unavailable." (the folder holds no library, or the lock
    // file cannot be opened or locked), "The local access audit is invalid." (the file is a
    // link, not a regular file or too large), or the platform's file or JSON error, and then
    // writes nothing. A folder without the library's store and version file (an empty mount
    // point while its drive is away) is never given the file or its lock: its events are the
    // caller's to keep until the library is back. A damaged file is never repaired or
    // replaced: every append fails until someone fixes it.
    static void append(const std::filesystem::path& root,
                       const std::vector<BridgeAuditEvent>& events);
    // Appends event(grant, tool, outcome).
    static void record(const std::filesystem::path& root, const Uuid& grant, std::string_view tool,
                       std::string_view outcome);

    // The name an event records for `tool`: itself when it is one of the eight tools,
    // "resources/list" or "resources/read", else "unknown" (a client may send any text).
    static std::string recordedName(std::string_view tool);
};

}  // namespace velto
