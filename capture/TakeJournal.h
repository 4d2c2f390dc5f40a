#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "capture/CaptureModel.h"
#include "platform/Files.h"

namespace velto {

// The folder a take is written in, told apart from another folder at the same path: the empty
// mount point a drive leaves while it is away answers at that path too.
struct TakeFolder {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static TakeFolder of(const FileIdentity& folder);
    bool operator==(const TakeFolder&) const = default;
};

// One take in the journal: the session, the audio file it records into, and that file's
// folder as it was when the take began (none in an entry written before it was recorded).
struct JournalledTake {
    CaptureSession session{};
    std::filesystem::path audioURL{};
    std::optional<TakeFolder> folder{};

    bool operator==(const JournalledTake&) const = default;
};

// The takes this user's recorder has under way or not yet in a library, one small file each
// ("<session UUID>.json") in the folder "Takes" beside the capture lease. A take is entered
// once its audio file exists and removed once a library has filed it (or it turned out to hold
// no usable audio); an entry left behind is a take whose process ended in the middle, or one
// its full disk kept from being finalized, and it tells the recovery which class and time the
// file belongs to (the file name alone does not say which library class a synced take was for).
class TakeJournal {
  public:
    explicit TakeJournal(const std::filesystem::path& leaseURL);

    const std::filesystem::path& folder() const { return folder_; }

    // Enters the take of `session`, recording into `audioURL`, with the folder the file is in
    // now. Writes the entry atomically (mode 0600; the folder is made with mode 0700). The
    // platform's file errors pass to the caller.
    void enter(const CaptureSession& session, const std::filesystem::path& audioURL) const;
    // Removes the entry of this session; a missing one is no error.
    void remove(const Uuid& sessionID) const;
    // Every readable entry, in no particular order. An entry that cannot be read or decoded is
    // skipped and stays; a missing folder holds none.
    std::vector<JournalledTake> entries() const;

  private:
    std::filesystem::path folder_;
};

// The folder at `path` (links followed) as it stands now, its last change included: none when
// no folder answers there.
std::optional<FileIdentity> lookAtFolder(const std::filesystem::path& path);

template <>
struct JsonCoder<TakeFolder> {
    static void write(JsonWriter& w, const TakeFolder& v);
    static TakeFolder read(const JsonValue& v);
};

template <>
struct JsonCoder<JournalledTake> {
    static void write(JsonWriter& w, const JournalledTake& v);
    static JournalledTake read(const JsonValue& v);
};

}  // namespace velto
