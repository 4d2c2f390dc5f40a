#include "capture/TakeJournal.h"

#include "platform/Files.h"
#include "platform/Json.h"

namespace velto {

namespace {

constexpr const char* kJournalFolderName = "Takes";
constexpr const char* kEntrySuffix = ".json";
constexpr std::uint64_t kMaximumEntryBytes = 64 * 1024;

std::string entryName(const Uuid& sessionID) {
    return sessionID.string() + kEntrySuffix;
}

}  // namespace

TakeJournal::TakeJournal(const std::filesystem::path& leaseURL)
    : folder_(leaseURL.parent_path() / kJournalFolderName) {}

void TakeJournal::enter(const JournalledTake& take) const {
    createDirectories(folder_, 0700);
    Folder folder = Folder::open(folder_);
    writeFileAtomically(folder, entryName(take.session.id), encodeJson(take), mode_t(0600));
}

void TakeJournal::remove(const Uuid& sessionID) const {
    std::error_code ignored;
    std::filesystem::remove(folder_ / entryName(sessionID), ignored);
}

std::vector<JournalledTake> TakeJournal::entries() const {
    std::vector<JournalledTake> takes;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
        std::string name = item.path().filename().string();
        if (!name.ends_with(kEntrySuffix)) continue;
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

void JsonCoder<JournalledTake>::write(JsonWriter& w, const JournalledTake& v) {
    w.beginObject();
    w.field("audioURL", v.audioURL.string());
    w.field("session", v.session);
    w.endObject();
}

JournalledTake JsonCoder<JournalledTake>::read(const JsonValue& v) {
    JsonObject o = v.object();
    JournalledTake take{.session = o.required<CaptureSession>("session"),
                        .audioURL = std::filesystem::path(o.required<std::string>("audioURL"))};
    if (!take.audioURL.is_absolute())
        v.fail(JsonDecodeError::Kind::invalidValue, "Expected a file URL.");
    return take;
}

}  // namespace velto
