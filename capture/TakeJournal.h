#pragma once

#include <filesystem>
#include <vector>

#include "capture/CaptureModel.h"

namespace velto {

// One take in the journal: the session and the audio file it records into.
struct JournalledTake {
    CaptureSession session{};
    std::filesystem::path audioURL{};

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

    // Writes the entry atomically (mode 0600; the folder is made with mode 0700). The
    // platform's file errors pass to the caller.
    void enter(const JournalledTake& take) const;
    // Removes the entry of this session; a missing one is no error.
    void remove(const Uuid& sessionID) const;
    // Every readable entry, in no particular order. An entry that cannot be read or decoded is
    // skipped and stays; a missing folder holds none.
    std::vector<JournalledTake> entries() const;

  private:
    std::filesystem::path folder_;
};

template <>
struct JsonCoder<JournalledTake> {
    static void write(JsonWriter& w, const JournalledTake& v);
    static JournalledTake read(const JsonValue& v);
};

}  // namespace velto
