#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "platform/Sqlite.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// Library.store opened as another tool would open it, bypassing the repository.
inline SqliteDatabase openStoreDirectly(const std::filesystem::path& root) {
    return SqliteDatabase::open(root / "Library.store", {});
}

// Puts a new file in the place of the library's store by rename, as a sync client does (or a
// student putting back a copy: `cp Library.store .x && mv .x Library.store`): a copy of the
// store, or the given bytes. A connection still open on the old file keeps a file without a name.
inline void replaceStoreByRename(const std::filesystem::path& root,
                                 std::optional<std::string_view> bytes = std::nullopt) {
    const std::filesystem::path store = root / "Library.store";
    const std::filesystem::path replacement = root / ".Library.store.replacement";
    if (bytes) {
        writeFile(replacement, *bytes);
    } else {
        std::filesystem::copy_file(store, replacement);
    }
    std::filesystem::rename(replacement, store);
}

// Every way the file at the library's path comes to hold other bytes: renamed into place, or
// written over in place, keeping the file (its inode) and so SQLite's idea of which file it
// holds.
enum class StoreWrite {
    rename,            // cp Library.store .x && mv .x Library.store
    syncClient,        // a sync client's temporary file, synced, then renamed over the store
    copyInPlace,       // cp copy Library.store: the file cut to nothing, then written
    truncateAndWrite,  // truncate -s 0 Library.store, later the bytes written into it
    rsyncInPlace,      // rsync --inplace: written over from the start, then cut to its size
    sameSizeRewrite,   // the bytes written over the file's own, never cut
};
inline const StoreWrite kEveryStoreWrite[] = {
    StoreWrite::rename,           StoreWrite::syncClient,   StoreWrite::copyInPlace,
    StoreWrite::truncateAndWrite, StoreWrite::rsyncInPlace, StoreWrite::sameSizeRewrite};
inline std::string nameOf(StoreWrite way) {
    switch (way) {
        case StoreWrite::rename:
            return "rename";
        case StoreWrite::syncClient:
            return "syncClient";
        case StoreWrite::copyInPlace:
            return "copyInPlace";
        case StoreWrite::truncateAndWrite:
            return "truncateAndWrite";
        case StoreWrite::rsyncInPlace:
            return "rsyncInPlace";
        case StoreWrite::sameSizeRewrite:
            return "sameSizeRewrite";
    }
    return "?";
}
inline void PrintTo(StoreWrite way, std::ostream* out) {
    *out << nameOf(way);
}

// Writes `bytes` as the library's store the given way, at once. Nothing takes the library's
// lock, as no outside tool does.
inline void writeStoreNow(const std::filesystem::path& root, std::string_view bytes,
                          StoreWrite way) {
    const std::filesystem::path store = root / "Library.store";
    auto writeAll = [&](int fd) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t count =
                ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
            ASSERT_GT(count, 0) << std::strerror(errno);
            done += std::size_t(count);
        }
    };
    auto inPlace = [&](int flags, bool cutToSize) {
        const int fd = ::open(store.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        writeAll(fd);
        if (cutToSize) {
            EXPECT_EQ(::ftruncate(fd, off_t(bytes.size())), 0);
        }
        ::close(fd);
    };
    switch (way) {
        case StoreWrite::rename: {
            const std::filesystem::path replacement = root / ".Library.store.x";
            writeFile(replacement, bytes);
            std::filesystem::rename(replacement, store);
            return;
        }
        case StoreWrite::syncClient: {
            const std::filesystem::path partial = root / ".~Library.store.sync-partial";
            const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            writeAll(fd);
            ::fsync(fd);
            ::close(fd);
            std::filesystem::rename(partial, store);
            return;
        }
        case StoreWrite::copyInPlace:
            return inPlace(O_TRUNC, false);
        case StoreWrite::truncateAndWrite:
            ASSERT_EQ(::truncate(store.c_str(), 0), 0);
            ::usleep(20'000);
            return inPlace(0, false);
        case StoreWrite::rsyncInPlace:
            return inPlace(0, true);
        case StoreWrite::sameSizeRewrite:
            // Not asked of the file here: a commit of another process may grow it between the
            // caller's look at its size and this write, which then leaves its tail as it was.
            return inPlace(0, false);
    }
}

// writeStoreNow() as a copy by hand always comes: callers write while no Velto operation runs,
// so no read is torn, and a file system stamps its times at a coarse tick, so the bytes are
// written a tick after whatever touched the store last.
inline void writeStore(const std::filesystem::path& root, std::string_view bytes, StoreWrite way) {
    ::usleep(20'000);
    writeStoreNow(root, bytes, way);
}

// The document the file at the library's path holds now, read as another program would; none
// when it holds none a reader can read (cut short, or torn by two writers).
inline std::optional<std::string> documentAtThePath(const std::filesystem::path& root) {
    try {
        SqliteDatabase look = SqliteDatabase::openLook(root / "Library.store");
        SqliteStatement payload = look.prepare("SELECT payload FROM Snapshot");
        if (!payload.step()) return std::nullopt;
        return payload.columnBlob(0);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The bytes of a store with every `from` in them written as `to`, of the same length: the
// store's document with an edit that SQLite cannot tell by any header field (its change counter,
// page count and free pages stay), as a same-size edit made on another machine.
inline std::string sameSizeTwin(std::string bytes, std::string_view from, std::string_view to) {
    EXPECT_EQ(from.size(), to.size());
    std::size_t found = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
        bytes.replace(at, from.size(), to);
        ++found;
    }
    EXPECT_GT(found, 0u) << from << " is not in the store";
    return bytes;
}

// The store of a copy of the library at `root` after one more update, `edit`: the library as
// another machine changed it, which a sync client brings back. Made in a copy of the library
// folder beside it (named after `name`); the library itself is not touched.
inline std::string editedStoreCopy(const std::filesystem::path& root, const std::string& name,
                                   const std::function<void(ContextState&)>& edit) {
    const std::filesystem::path copy =
        root.parent_path() / (root.filename().string() + ".copy-" + name);
    std::filesystem::remove_all(copy);
    std::filesystem::copy(root, copy, std::filesystem::copy_options::recursive);
    ContextRepository(copy).update(edit);
    std::string bytes = readFile(copy / "Library.store");
    std::filesystem::remove_all(copy);
    return bytes;
}

// The stores of two libraries that share the history of the library at `root` and then each
// made one edit of the same size, as a library synced between two machines: they differ, but
// SQLite's header (its change counter, page count and free pages: bytes 24 to 39) is the same
// in both, so a connection that holds one and is given the other keeps its page cache. `edit`
// receives 'L' for the first and 'X' for the second. Made in copies of the library folder
// beside it; the library itself is not touched.
struct TwinStores {
    std::string first;
    std::string second;
};
inline TwinStores twinStores(const std::filesystem::path& root,
                             const std::function<void(ContextState&, char)>& edit) {
    auto editedCopy = [&](char mark) {
        return editedStoreCopy(root, std::string("twin-") + mark,
                               [&](ContextState& state) { edit(state, mark); });
    };
    TwinStores twins{.first = editedCopy('L'), .second = editedCopy('X')};
    EXPECT_EQ(twins.first.size(), twins.second.size());
    EXPECT_EQ(twins.first.substr(24, 16), twins.second.substr(24, 16))
        << "the two stores' SQLite headers differ";
    EXPECT_NE(twins.first, twins.second);
    return twins;
}

// The bytes of a SQLite file that holds a table, but not the library's.
inline std::string storeWithoutALibraryTable(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "other.sqlite";
    {
        SqliteDatabase other = SqliteDatabase::open(path, {.createMode = 0600});
        other.execute("CREATE TABLE Notes (body TEXT)");
    }
    std::string bytes = readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

// The same SQLite file after another program switched it to WAL mode, as many keep their
// databases: its header says so (bytes 18 and 19 are 2), and once it is closed no -wal or -shm
// file is left beside it.
inline std::string inWalMode(const std::filesystem::path& folder, std::string_view bytes) {
    const std::filesystem::path path = folder / "wal.sqlite";
    writeFile(path, bytes);
    {
        SqliteDatabase other = SqliteDatabase::open(path, {});
        other.execute("PRAGMA journal_mode=WAL");
    }
    std::string walBytes = readFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(walBytes.substr(18, 2), std::string("\x02\x02"));
    return walBytes;
}

inline std::filesystem::path blobPath(const std::filesystem::path& root,
                                      const PayloadReference& reference) {
    return root / "payloads" / (reference.sha256.str() + ".blob");
}

// Overwrites the file's first byte in place (same inode, same size) and puts its modification
// time back, as a disk fault or a careless tool might. Only the change time moves.
inline void corruptInPlace(const std::filesystem::path& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char first = 0;
    ASSERT_EQ(::pread(fd, &first, 1, 0), 1);
    first = char(first ^ 0x5A);
    ASSERT_EQ(::pwrite(fd, &first, 1, 0), 1);
    ::close(fd);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Puts an entry at `path` that exists but that no open() can open, whoever runs the test: a
// Unix socket (ENXIO), where a file without read permission would still open for root. It is
// bound under a short name first (socket paths are limited to 107 bytes), then moved.
inline void placeUnopenableEntry(const std::filesystem::path& path) {
    const std::filesystem::path shortPath = path.parent_path() / "s";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(shortPath.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, shortPath.c_str(), shortPath.native().size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(socket);
    ASSERT_EQ(bound, 0) << shortPath;
    std::filesystem::rename(shortPath, path);
}

// A class, and a material of it whose payloads are stored: what one import adds.
struct StoredMaterial {
    fixtures::MaterialWithRevision records;
    std::string originalBytes;
    std::string textBytes;
};

inline StoredMaterial storeMaterial(ContextRepository& repository, Uuid classID,
                                    std::uint64_t number) {
    std::string title = "Handout " + std::to_string(number);
    StoredMaterial stored{
        .records = fixtures::material(classID, fixtures::uuid(1000 + 2 * number),
                                      fixtures::uuid(1001 + 2 * number), title),
        .originalBytes = "%PDF-1.7 " + title,
        .textBytes = R"({"text":")" + title + R"("})",
    };
    repository.storePayload(stored.originalBytes, "application/pdf");
    repository.storePayload(stored.textBytes, "application/vnd.velto.extracted+json");
    return stored;
}

// A material of a class with a title of the test's own, its payloads stored and its records
// (material ids from 100 + n, revision ids from 200 + n) returned for the test to add.
inline fixtures::MaterialWithRevision storeTitledMaterial(ContextRepository& repository,
                                                          Uuid classID, std::uint64_t n,
                                                          const std::string& title) {
    fixtures::MaterialWithRevision result =
        fixtures::material(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n), title);
    result.revision.original = repository.storePayload("%PDF-1.7 " + title, "application/pdf");
    result.revision.text = repository.storePayload(R"({"text":")" + title + R"("})",
                                                   "application/vnd.velto.extracted+json");
    return result;
}

inline void addMaterial(ContextRepository& repository, const StoredMaterial& stored) {
    repository.update([&](ContextState& state) {
        state.materials.push_back(stored.records.material);
        state.materialRevisions.push_back(stored.records.revision);
    });
}

inline void addClass(ContextRepository& repository, Uuid classID) {
    repository.update(
        [&](ContextState& state) { state.classes.push_back(fixtures::enrollment(classID)); });
}

// Runs `operation` and expects a ContextRepositoryError of the given kind (and reason).
template <class Operation>
void expectRepositoryError(Operation&& operation, ContextRepositoryError::Kind kind,
                           const std::string& reason = "") {
    try {
        operation();
        ADD_FAILURE() << "no error was thrown";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        if (!reason.empty()) {
            EXPECT_EQ(error.reason(), reason);
        }
    } catch (const std::exception& error) {
        // A failure, not the end of the test: the cases after it still run.
        ADD_FAILURE() << "another error was thrown: " << error.what();
    }
}

}  // namespace velto::testing
