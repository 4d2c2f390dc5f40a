#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Files.h"

namespace velto {

// The only way the feed import touches a feed folder. The folder is pinned by one descriptor
// for the whole import, because the server that writes it may change it, grow it or swap
// links in while we read: every file is opened relative to that descriptor without following
// links, must be a regular file within its bound, is read in 64 KiB chunks and must show the
// same size and modification time afterwards. Failures are FeedImportError values.
class FeedDirectory {
  public:
    // Opens the folder at an absolute path (what this system calls a file URL); a relative
    // path or anything else gives invalid "feed must be a local directory". The folder itself
    // must be a real directory, not a link to one (incomplete "feed directory").
    explicit FeedDirectory(const std::filesystem::path& url);

    // The open folder; closed when this object goes away.
    int descriptor() const { return folder_.fd(); }

    // The bytes of the regular file `name` in the folder open at `parent`, at most `maximum`.
    // Failures: incomplete(name) when it cannot be opened (missing, a link) or a read fails;
    // invalid "bounded regular file required" for a directory, pipe or oversized file;
    // invalid "file exceeds limit" when it grew past the bound while read;
    // changedDuringImport when its size or modification time moved.
    static std::string read(int parent, const std::string& name, std::int64_t maximum);

    // The bytes of "payloads/<digest>.json", which must hold exactly `expectedSize` bytes
    // (invalid "payload size mismatch"). The payload folder is opened for this read alone
    // (incomplete "payloads" when it is missing or a link). The file's own refusals of read()
    // and the size mismatch are unmatched payloads (FeedImportError::mayStillArrive): a sync
    // client may still be copying the file.
    std::string readPayload(const std::string& digest, std::int64_t expectedSize) const;

  private:
    static Folder openFeedFolder(const std::filesystem::path& url);

    Folder folder_;
};

}  // namespace velto
