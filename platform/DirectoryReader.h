#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velto {

// A bounded read of one regular file inside a folder that the caller holds open, for folders
// another program writes while we read (a lecture feed). Unlike readRegularFile (Files.h), it
// takes a raw folder descriptor, reads in caller-sized chunks, throws nothing, and tells every
// way a read can go wrong apart, so that the caller can name each in its own words.
struct DirectoryFileRead {
    enum class Outcome {
        read,               // `bytes` holds the whole file
        cannotOpen,         // missing, a symbolic link, not permitted, or not a plain name
        notBoundedRegular,  // not a regular file, or larger than the bound when opened
        readFailed,         // the system reported a read error
        exceedsLimit,       // grew past the bound while being read
        changed,            // size or modification time moved, or the byte count disagrees
    };

    Outcome outcome = Outcome::cannotOpen;
    std::string bytes;  // only for Outcome::read
};

inline constexpr std::size_t kDirectoryReadChunkBytes = 65'536;

// Opens `name` relative to `folderDescriptor` with O_NOFOLLOW and O_NONBLOCK (a named pipe
// swapped in cannot block the open), requires a regular file of at most `maximumBytes`, reads
// it `chunkBytes` at a time into a buffer reserved to its size, and accepts the result only if
// a second fstat shows the same size and modification time (seconds and nanoseconds) and
// exactly that many bytes were read. The file is closed on every path.
DirectoryFileRead readFileInDirectory(int folderDescriptor, const std::string& name,
                                      std::int64_t maximumBytes,
                                      std::size_t chunkBytes = kDirectoryReadChunkBytes);

}  // namespace velto
