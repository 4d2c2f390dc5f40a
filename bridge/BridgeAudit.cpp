#include "bridge/BridgeAudit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>

#include "bridge/BridgeFailure.h"
#include "core/LibraryFolder.h"
#include "platform/FileLock.h"
#include "platform/Files.h"

namespace velto {

void JsonCoder<BridgeAuditEvent>::write(JsonWriter& w, const BridgeAuditEvent& v) {
    w.beginObject();
    w.field("at", v.at);
    w.field("grant", v.grant);
    w.field("outcome", v.outcome);
    w.field("tool", v.tool);
    w.endObject();
}

BridgeAuditEvent JsonCoder<BridgeAuditEvent>::read(const JsonValue& v) {
    const JsonObject object = v.object();
    return {.at = object.required<Instant>("at"),
            .grant = object.required<Uuid>("grant"),
            .tool = object.required<std::string>("tool"),
            .outcome = object.required<std::string>("outcome")};
}

namespace {

// Opens the library folder and takes the audit lock, waiting as long as another bridge holds
// it. Any failure here means no append can be made safely.
FileLock lockAudit(const Folder& folder) {
    try {
        FileLock lock = FileLock::open(folder, std::string(BridgeAudit::kLockFileName));
        lock.lock(FileLock::Mode::exclusive);
        return lock;
    } catch (const Error&) {
        throw BridgeFailure("The local access audit is unavailable.");
    }
}

// A bridge killed while it wrote the file leaves the atomic write's temporary file, which
// nothing else would ever remove. Every writer holds the audit lock for as long as its
// temporary file exists, so one found under that lock belongs to a writer that is gone. Only
// regular files of exactly that name are removed; what cannot be removed now waits for the
// next append.
void removeLeftoverTemporaryFiles(const Folder& folder) {
    const std::string name(BridgeAudit::kFileName);
    try {
        for (const std::string& entry : folder.entryNames()) {
            if (!isTemporaryFileOf(entry, name)) continue;
            const std::optional<struct stat> status = folder.entryStatus(entry);
            if (status && S_ISREG(status->st_mode)) ::unlinkat(folder.fd(), entry.c_str(), 0);
        }
    } catch (const Error&) {
        // Leftovers take a little room and harm no append.
    }
}

std::vector<BridgeAuditEvent> readEvents(const Folder& folder) {
    const std::string name(BridgeAudit::kFileName);
    const std::optional<struct stat> status = folder.entryStatus(name);
    if (!status) return {};
    if (S_ISLNK(status->st_mode) || !S_ISREG(status->st_mode) || status->st_size < 0 ||
        std::uint64_t(status->st_size) > BridgeAudit::kMaximumFileBytes) {
        throw BridgeFailure("The local access audit is invalid.");
    }
    const FileContents contents =
        readRegularFile(folder, name, ReadOptions{.maximumBytes = BridgeAudit::kMaximumFileBytes});
    return decodeJson<std::vector<BridgeAuditEvent>>(contents.bytes);
}

}  // namespace

std::string BridgeAudit::recordedName(std::string_view tool) {
    static constexpr std::array<std::string_view, 10> kRecordedNames = {
        "list_classes",     "list_materials",       "search_class_context", "get_source_passage",
        "resolve_citation", "build_context_bundle", "propose_note",         "propose_study_log",
        "resources/list",   "resources/read"};
    for (std::string_view name : kRecordedNames) {
        if (name == tool) return std::string(name);
    }
    return "unknown";
}

BridgeAuditEvent BridgeAudit::event(const Uuid& grant, std::string_view tool,
                                    std::string_view outcome) {
    return {.at = Instant::now(),
            .grant = grant,
            .tool = recordedName(tool),
            .outcome = std::string(outcome)};
}

void BridgeAudit::record(const std::filesystem::path& root, const Uuid& grant,
                         std::string_view tool, std::string_view outcome) {
    append(root, {event(grant, tool, outcome)});
}

void BridgeAudit::append(const std::filesystem::path& root,
                         const std::vector<BridgeAuditEvent>& added) {
    std::optional<Folder> folder;
    try {
        folder = Folder::open(root);
    } catch (const Error&) {
        throw BridgeFailure("The local access audit is unavailable.");
    }
    // Looked at through the handle everything below goes through.
    if (!LibraryFolder::holdsLibrary(*folder)) {
        throw BridgeFailure("The local access audit is unavailable.");
    }
    // Held until the new file is in place, so appends of all bridges are serialized. Released
    // by the lock's destructor on every path.
    FileLock lock = lockAudit(*folder);
    removeLeftoverTemporaryFiles(*folder);

    std::vector<BridgeAuditEvent> events = readEvents(*folder);
    for (const BridgeAuditEvent& event : added) {
        // Kept for another try after a write whose last step failed, an event may be in the
        // file already: it is not written twice.
        if (std::find(events.begin(), events.end(), event) != events.end()) continue;
        auto place = events.end();
        while (place != events.begin() && std::prev(place)->at > event.at) --place;
        events.insert(place, event);
    }
    if (events.size() > kMaximumEvents) {
        events.erase(events.begin(), events.end() - kMaximumEvents);
    }
    // The platform's defaults for this file: seconds since 2001 and escaped slashes.
    const std::string bytes = encodeJson(events, JsonWriter::Options{.escapeSlashes = true});
    writeFileAtomically(*folder, std::string(kFileName), bytes, mode_t(0600));
    lock.unlock();
}

}  // namespace velto
