/*
 * Keeps a record of takes on disk, so that a later process can find them. Entering a take notes
 * the identity of its audio folder, encodes both as JSON and writes a file named after the
 * session; listing reads the folder back through the matching decoders. Nothing but the folder's
 * path is held in memory, so each call works on the disk as it is then.
 */
#include "capture/TakeJournal.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Json.h"

namespace velto {

namespace {

constexpr const char* kJournalFolderName = "Takes";
constexpr const char* kEntrySuffix = ".json";
// Bounds what entries() reads of one file to 65,536 bytes, so that a huge stray ".json" is not
// loaded whole.
constexpr std::uint64_t kMaximumEntryBytes = 64 * 1024;

// enter() and remove() both name the file through this, so the session's ID alone is enough to
// find its entry.
std::string entryName(const Uuid& sessionID) {
    return sessionID.string() + kEntrySuffix;
}

}  // namespace

// A lease at "/a/b/lease" gives the journal "/a/b/Takes"; nothing is created until the first
// enter().
TakeJournal::TakeJournal(const std::filesystem::path& leaseURL)
    : folder_(leaseURL.parent_path() / kJournalFolderName) {}

TakeFolder TakeFolder::of(const FileIdentity& folder) {
    return TakeFolder{.device = folder.device, .inode = folder.inode};
}

// Any failure of stat gives none, so a caller cannot tell a missing folder from one it may not
// reach.
std::optional<FileIdentity> lookAtFolder(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return FileIdentity::of(status);
}

void TakeJournal::enter(const CaptureSession& session,
                        const std::filesystem::path& audioURL) const {
    // A folder that cannot be looked at now leaves the entry without one: it is still worth
    // entering, and it is treated as an entry written before folders were recorded.
    const std::optional<FileIdentity> folderNow = lookAtFolder(audioURL.parent_path());
    const JournalledTake take{
        .session = session,
        .audioURL = audioURL,
        .folder = folderNow ? std::optional(TakeFolder::of(*folderNow)) : std::nullopt};
    createDirectories(folder_, 0700);
    Folder folder = Folder::open(folder_);
    writeFileAtomically(folder, entryName(session.id), encodeJson(take), mode_t(0600));
}

void TakeJournal::remove(const Uuid& sessionID) const {
    std::error_code ignored;
    // Other failures are dropped too: an entry that could not be deleted is listed again by
    // entries().
    std::filesystem::remove(folder_ / entryName(sessionID), ignored);
}

std::vector<JournalledTake> TakeJournal::entries() const {
    std::vector<JournalledTake> takes;
    std::error_code error;
    // With `error` given, a folder that cannot be opened yields an empty range instead of
    // throwing.
    for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
        std::string name = item.path().filename().string();
        if (!name.ends_with(kEntrySuffix)) continue;
        // Caught per file, so one bad entry does not hide the rest.
        try {
            FileContents contents =
                readRegularFile(item.path(), ReadOptions{.maximumBytes = kMaximumEntryBytes});
            takes.push_back(decodeJson<JournalledTake>(contents.bytes));
        } catch (const std::exception&) {
            // Not one of ours, or half written by hand: left alone.
        }
    }
    return takes;
}

void JsonCoder<TakeFolder>::write(JsonWriter& w, const TakeFolder& v) {
    w.beginObject();
    w.field("device", v.device);
    w.field("inode", v.inode);
    w.endObject();
}

TakeFolder JsonCoder<TakeFolder>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return TakeFolder{.device = o.required<std::uint64_t>("device"),
                      .inode = o.required<std::uint64_t>("inode")};
}

void JsonCoder<JournalledTake>::write(JsonWriter& w, const JournalledTake& v) {
    w.beginObject();
    w.field("audioURL", v.audioURL.string());
    w.optionalField("folder", v.folder);
    w.field("session", v.session);
    w.endObject();
}

// An entry written before folders were recorded has none, and is read as such.
JournalledTake JsonCoder<JournalledTake>::read(const JsonValue& v) {
    JsonObject o = v.object();
    JournalledTake take{.session = o.required<CaptureSession>("session"),
                        .audioURL = std::filesystem::path(o.required<std::string>("audioURL")),
                        .folder = o.optional<TakeFolder>("folder")};
    // A relative path would depend on the reading process's working directory.
    if (!take.audioURL.is_absolute())
        v.fail(JsonDecodeError::Kind::invalidValue, "Expected a file URL.");
    return take;
}

}  // namespace velto
