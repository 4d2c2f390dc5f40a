#pragma once

// Every call SQLite makes on a file in this process, shown to a test just before it is made: a
// test-only SQLite VFS that wraps the default "unix" VFS and is registered as the default in the
// test process, so that a test can act at any moment of Velto's own reads and commits (rename a
// copy over the store, write over it in place), not only at the moments someone thought of.
//
//     IoMoments moments([&](const IoMoment& moment) { ... });
//
// The watch is installed before the repository under test opens its store (connections opened
// earlier keep the VFS they were opened with). The hook runs on the thread that makes the call;
// what it does with SQLite itself is not shown to it again.

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::testing {

enum class IoCall { open, read, write, sync, truncate, lock, unlock, fileControl, close, remove };

inline const char* nameOf(IoCall call) {
    switch (call) {
        case IoCall::open:
            return "open";
        case IoCall::read:
            return "read";
        case IoCall::write:
            return "write";
        case IoCall::sync:
            return "sync";
        case IoCall::truncate:
            return "truncate";
        case IoCall::lock:
            return "lock";
        case IoCall::unlock:
            return "unlock";
        case IoCall::fileControl:
            return "fileControl";
        case IoCall::close:
            return "close";
        case IoCall::remove:
            return "remove";
    }
    return "?";
}

struct IoMoment {
    IoCall call = IoCall::open;
    // The file as SQLite names it: the database's path, or its journal's.
    std::string_view path;
    // A database file opened for reading and writing (a store's own connection), as opposed to
    // its journal or a read-only look.
    bool writableDatabase = false;
    bool journal = false;
    // The lock level asked for (lock, unlock), the file control's operation (fileControl).
    int argument = 0;
};

namespace io_moments_detail {

using Hook = std::function<void(const IoMoment&)>;

inline std::atomic<Hook*>& currentHook() {
    static std::atomic<Hook*> hook = nullptr;
    return hook;
}

// The hook's own use of SQLite is not shown to it again.
inline bool& insideHook() {
    thread_local bool inside = false;
    return inside;
}

inline sqlite3_vfs*& realVfs() {
    static sqlite3_vfs* real = nullptr;
    return real;
}

struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const char* path;  // SQLite keeps the name alive while the file is open
    int flags;
};

inline File* asFile(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

inline void show(sqlite3_file* file, IoCall call, int argument = 0) {
    Hook* hook = currentHook().load();
    if (!hook || insideHook()) return;
    const File* ours = asFile(file);
    IoMoment moment{.call = call,
                    .path = ours->path ? std::string_view(ours->path) : std::string_view(),
                    .writableDatabase = (ours->flags & SQLITE_OPEN_MAIN_DB) != 0 &&
                                        (ours->flags & SQLITE_OPEN_READWRITE) != 0,
                    .journal = (ours->flags & SQLITE_OPEN_MAIN_JOURNAL) != 0,
                    .argument = argument};
    insideHook() = true;
    try {
        (*hook)(moment);
    } catch (...) {
        insideHook() = false;
        throw;
    }
    insideHook() = false;
}

inline int close(sqlite3_file* file) {
    show(file, IoCall::close);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
inline int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    show(file, IoCall::read);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xRead(real, buffer, amount, offset);
}
inline int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    show(file, IoCall::write);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xWrite(real, buffer, amount, offset);
}
inline int truncate(sqlite3_file* file, sqlite3_int64 size) {
    show(file, IoCall::truncate);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xTruncate(real, size);
}
inline int sync(sqlite3_file* file, int flags) {
    show(file, IoCall::sync);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xSync(real, flags);
}
inline int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xFileSize(real, size);
}
inline int lock(sqlite3_file* file, int level) {
    show(file, IoCall::lock, level);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xLock(real, level);
}
inline int unlock(sqlite3_file* file, int level) {
    show(file, IoCall::unlock, level);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xUnlock(real, level);
}
inline int checkReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xCheckReservedLock(real, reserved);
}
inline int fileControl(sqlite3_file* file, int operation, void* argument) {
    show(file, IoCall::fileControl, operation);
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xFileControl(real, operation, argument);
}
inline int sectorSize(sqlite3_file* file) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xSectorSize(real);
}
inline int deviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}
inline int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}
inline int shmLock(sqlite3_file* file, int offset, int count, int flags) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xShmLock(real, offset, count, flags);
}
inline void shmBarrier(sqlite3_file* file) {
    sqlite3_file* real = asFile(file)->real;
    real->pMethods->xShmBarrier(real);
}
inline int shmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
inline int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xFetch(real, offset, amount, pointer);
}
inline int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    sqlite3_file* real = asFile(file)->real;
    return real->pMethods->xUnfetch(real, offset, pointer);
}

inline const sqlite3_io_methods kMethods = {
    3,
    close,
    read,
    write,
    truncate,
    sync,
    fileSize,
    lock,
    unlock,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    shmMap,
    shmLock,
    shmBarrier,
    shmUnmap,
    fetch,
    unfetch,
};

inline int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* ours = asFile(file);
    ours->base.pMethods = nullptr;
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->path = name;
    ours->flags = flags;
    sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int result = real->xOpen(real, name, ours->real, flags, outFlags);
    if (ours->real->pMethods) ours->base.pMethods = &kMethods;
    if (result == SQLITE_OK) show(file, IoCall::open);
    return result;
}

inline int remove(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    Hook* hook = currentHook().load();
    if (hook && !insideHook()) {
        insideHook() = true;
        try {
            (*hook)(IoMoment{.call = IoCall::remove,
                             .path = name,
                             .journal = std::string_view(name).ends_with("-journal")});
        } catch (...) {
            insideHook() = false;
            throw;
        }
        insideHook() = false;
    }
    sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return real->xDelete(real, name, syncDirectory);
}

inline sqlite3_vfs& vfs() {
    static sqlite3_vfs shim = [] {
        sqlite3_vfs* real = sqlite3_vfs_find("unix");
        if (!real) throw std::runtime_error("SQLite has no unix VFS");
        realVfs() = real;
        sqlite3_vfs made{};
        made.iVersion = 3;
        // Room for the real file right after ours, aligned for any of its members.
        made.szOsFile = int((sizeof(File) + alignof(std::max_align_t) - 1) /
                            alignof(std::max_align_t) * alignof(std::max_align_t)) +
                        real->szOsFile;
        made.mxPathname = real->mxPathname;
        made.zName = "velto-io-moments";
        made.pAppData = real;
        made.xOpen = open;
        made.xDelete = remove;
        made.xAccess = [](sqlite3_vfs* vfs, const char* name, int flags, int* result) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xAccess(real, name, flags, result);
        };
        made.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xFullPathname(real, name, size, out);
        };
        made.xDlOpen = [](sqlite3_vfs* vfs, const char* name) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xDlOpen(real, name);
        };
        made.xDlError = [](sqlite3_vfs* vfs, int size, char* out) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            real->xDlError(real, size, out);
        };
        made.xDlSym = [](sqlite3_vfs* vfs, void* handle, const char* symbol) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xDlSym(real, handle, symbol);
        };
        made.xDlClose = [](sqlite3_vfs* vfs, void* handle) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            real->xDlClose(real, handle);
        };
        made.xRandomness = [](sqlite3_vfs* vfs, int size, char* out) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xRandomness(real, size, out);
        };
        made.xSleep = [](sqlite3_vfs* vfs, int microseconds) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xSleep(real, microseconds);
        };
        made.xCurrentTime = [](sqlite3_vfs* vfs, double* now) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xCurrentTime(real, now);
        };
        made.xGetLastError = [](sqlite3_vfs* vfs, int size, char* out) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xGetLastError(real, size, out);
        };
        made.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* now) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xCurrentTimeInt64(real, now);
        };
        made.xSetSystemCall = [](sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xSetSystemCall(real, name, call);
        };
        made.xGetSystemCall = [](sqlite3_vfs* vfs, const char* name) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xGetSystemCall(real, name);
        };
        made.xNextSystemCall = [](sqlite3_vfs* vfs, const char* name) {
            sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
            return real->xNextSystemCall(real, name);
        };
        return made;
    }();
    return shim;
}

}  // namespace io_moments_detail

// Shows every file call SQLite makes in this process to `hook` while this object lives (one at
// a time). The first one makes the wrapping VFS the process's default for good; it forwards
// every call unchanged.
class IoMoments {
  public:
    explicit IoMoments(std::function<void(const IoMoment&)> hook) : hook_(std::move(hook)) {
        install();
        io_moments_detail::Hook* none = nullptr;
        if (!io_moments_detail::currentHook().compare_exchange_strong(none, &hook_))
            throw std::logic_error("another IoMoments is watching");
    }
    IoMoments(const IoMoments&) = delete;
    IoMoments& operator=(const IoMoments&) = delete;
    ~IoMoments() { io_moments_detail::currentHook().store(nullptr); }

    // Makes the wrapping VFS the default, without a hook: for a test that opens its store
    // before it knows what to watch.
    static void install() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            if (sqlite3_vfs_register(&io_moments_detail::vfs(), 1) != SQLITE_OK)
                throw std::runtime_error("the SQLite VFS could not be registered");
        });
    }

  private:
    io_moments_detail::Hook hook_;
};

}  // namespace velto::testing
