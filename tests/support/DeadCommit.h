#pragma once

// A writer killed at a write of its commit, counted, not timed, as SQLite tests its own commits,
// and the programs that open what it left. A forked child makes one update of a library and
// kills itself with SIGKILL just before its N-th call that changes the store or its journal (a
// write, a truncation, a sync, the journal's removal); the library is built so that commits of
// every shape (growing, shrinking, keeping the store's size) write several pages.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTesting.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"

namespace velto::testing::dead_commit {

// The library a writer dies in. As it is by default, 300 materials make a document of about
// 230 KB: four pages of 64 KiB and their overflow.
struct LibrarySize {
    int materials = 300;
    // Materials a growing commit adds (their blobs are in the library beforehand).
    int spareMaterials = 300;
    // Classes of their own, which a shrinking commit removes.
    int emptyClasses = 800;
};

enum class Shape { grows, shrinks, keepsSize };

inline std::string nameOf(Shape shape) {
    switch (shape) {
        case Shape::grows:
            return "a commit that grows the store";
        case Shape::shrinks:
            return "a commit that shrinks it";
        case Shape::keepsSize:
            return "a commit that keeps its size";
    }
    return "?";
}

inline fixtures::MaterialWithRevision spareMaterial(const LibrarySize& size, int index) {
    const int m = size.materials + index;
    return fixtures::material(kLargeLibraryClassID, fixtures::uuid(0x100000 + 2 * m),
                              fixtures::uuid(0x100001 + 2 * m),
                              "Handout " + fixedWidth(std::uint64_t(m)));
}

// The library every writer changes, at `root`: the materials, the empty classes, and the spare
// materials' blobs, which a growing commit names; `more` changes it further (a library made alike
// elsewhere, say).
inline void buildDeadCommitLibrary(const std::filesystem::path& root, const LibrarySize& size = {},
                                   const std::function<void(ContextState&)>& more = {}) {
    buildLargeLibrary(root, size.materials, [&](ContextState& state) {
        for (int index = 0; index < size.emptyClasses; ++index)
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(0x300000 + index)));
        if (more) more(state);
    });
    for (int index = 0; index < size.spareMaterials; ++index) {
        const fixtures::MaterialWithRevision spare = spareMaterial(size, index);
        const std::string title = spare.material.title.str();
        const auto writeBlob = [&](const PayloadReference& reference, const std::string& bytes) {
            writeFile(blobPath(root, reference), bytes);
            std::filesystem::permissions(
                blobPath(root, reference),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        };
        writeBlob(spare.revision.original, "%PDF-1.7 " + title);
        writeBlob(*spare.revision.text, R"({"text":")" + title + R"("})");
    }
}

// The one update each writer makes.
inline void change(ContextState& state, Shape shape, const LibrarySize& size) {
    switch (shape) {
        case Shape::grows:
            for (int index = 0; index < size.spareMaterials; ++index) {
                fixtures::MaterialWithRevision added = spareMaterial(size, index);
                state.materials.push_back(std::move(added.material));
                state.materialRevisions.push_back(std::move(added.revision));
            }
            return;
        case Shape::shrinks:
            state.classes.resize(1);  // the classes without materials go
            return;
        case Shape::keepsSize:
            state.classes.front().courseCode = Text("Dead 00001");
            return;
    }
}

// The calls of SQLite that change the store or its journal on disk.
inline bool changesDisk(const IoMoment& moment) {
    switch (moment.call) {
        case IoCall::write:
        case IoCall::truncate:
        case IoCall::sync:
            return moment.writableDatabase || moment.journal;
        case IoCall::remove:
            return moment.journal;
        default:
            return false;
    }
}

// Whether a journal SQLite would roll back is beside the store: one whose header was synced
// (its first byte no longer zero).
inline bool hotJournalBeside(const std::filesystem::path& root) {
    const std::filesystem::path journal = root / "Library.store-journal";
    if (!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0) return false;
    return readFile(journal).front() != '\0';
}

// How many journals were set aside beside the store ("Library.store-journal of a replaced store,
// set aside <time>").
inline long journalsSetAsideIn(const std::filesystem::path& root) {
    long count = 0;
    for (const std::string& entry : entriesOf(root))
        count += entry.starts_with("Library.store-journal of a replaced store, set aside ") ? 1 : 0;
    return count;
}

// What a forked writer that kills itself just before its `killAt`-th change of the disk (never,
// for 0) did: whether it was killed, and how many changes it made.
struct WriterRun {
    bool killed = false;
    int changes = 0;
};

// Runs `work` in a forked child that kills itself just before its `killAt`-th change of the disk
// made while `work` runs. `work` opens what it needs first and calls the watch it is given to
// start counting; `also` sees each moment before it is counted (to change the files at one).
using StartWatch = std::function<void()>;
inline WriterRun runKilled(int killAt, const std::function<void(const StartWatch&)>& work,
                           const std::function<void(const IoMoment&)>& also = nullptr) {
    ChildProcess writer = ChildProcess::fork([&](int output) {
        IoMoments::install();
        int changes = 0;
        std::optional<IoMoments> watch;
        work([&] {
            watch.emplace([&](const IoMoment& moment) {
                if (also) also(moment);
                if (!changesDisk(moment)) return;
                if (++changes == killAt) ::kill(::getpid(), SIGKILL);
            });
        });
        watch.reset();
        const std::string report = std::to_string(changes) + "\n";
        return ::write(output, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    });
    const std::optional<std::string> line = writer.readLine();
    const int status = writer.exitCode();
    return {.killed = status == -SIGKILL, .changes = line ? std::stoi(*line) : 0};
}

// Makes the update in a forked child killed just before its `killAt`-th change of the disk.
// `size` is the library's, as it was built.
inline WriterRun runWriter(const std::filesystem::path& root, Shape shape, int killAt,
                           const LibrarySize& size = {},
                           const std::function<void(const IoMoment&)>& also = nullptr) {
    return runKilled(
        killAt,
        [&](const StartWatch& startWatch) {
            ContextRepository repository(root);
            startWatch();
            repository.update([&](ContextState& state) { change(state, shape, size); });
        },
        also);
}

inline bool everyPoint() {
    const char* every = std::getenv("VELTO_DEAD_COMMIT_EVERY_POINT");
    return every && *every && std::string(every) != "0";
}
// Whether a run meets the kill point `killAt` of `changes` for `shape`: in CI a sample (the
// first, the last and every fourth, shifted by shape); with VELTO_DEAD_COMMIT_EVERY_POINT=1 all.
inline bool meets(Shape shape, int killAt, int changes) {
    return everyPoint() || killAt == 1 || killAt == changes || (killAt + int(shape)) % 4 == 0;
}

// The library's document as an opener sees it, or the sentence it refused the library with.
struct Opened {
    std::optional<std::string> document;
    std::string refusal;
};

inline Opened documentOf(ContextRepository& repository) {
    return {.document = *repository.heldDocument().storedBytes, .refusal = {}};
}

// A program that opens a library, as it does. `scratch` is an empty folder of its own.
struct Opener {
    std::string name;
    std::function<Opened(const std::filesystem::path& root, const std::filesystem::path& scratch)>
        open;
};

// Every program that opens a library to work on it, each as it does.
inline std::vector<Opener> libraryOpeners() {
    return {
        {"the repository",
         [](const std::filesystem::path& root, const std::filesystem::path&) {
             ContextRepository repository(root);
             return documentOf(repository);
         }},
        {"the agent bridge's open",
         [](const std::filesystem::path& root, const std::filesystem::path&) {
             ContextRepository repository(root, SnapshotStore::Opening::existingLibrary);
             return documentOf(repository);
         }},
        {"the app's open, payloads left to the first refresh",
         [](const std::filesystem::path& root, const std::filesystem::path&) {
             ContextRepository repository(root, SnapshotStore::Opening::openOrCreate,
                                          ContextRepository::PayloadCheck::atFirstRefresh);
             repository.refresh();
             return documentOf(repository);
         }},
    };
}

// What `opener` found at `root`, its refusal caught.
inline Opened openWith(const Opener& opener, const std::filesystem::path& root,
                       const std::filesystem::path& scratch) {
    try {
        return opener.open(root, scratch);
    } catch (const std::exception& error) {
        return {.document = std::nullopt, .refusal = error.what()};
    }
}

}  // namespace velto::testing::dead_commit
