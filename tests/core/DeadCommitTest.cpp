// A writer killed at every write of a commit, counted, not timed, as SQLite tests its own
// commits: a forked child makes one update of a library and kills itself with SIGKILL just before
// its N-th call that changes the store or its journal (a write, a truncation, a sync, the
// journal's removal), for every N the undisturbed commit makes, and for commits that grow,
// shrink and keep the store's size. After each kill one of the library's openers opens what the
// writer left (the openers take turns across the kill points):
//  - it opens, at once and without a sentence about damage, the document as it was before the
//    dead commit or as the commit made it, byte for byte, and no journal is left to apply;
//  - a copy of the library renamed into place before that open is opened as it came, byte for
//    byte, and the dead commit's journal is set aside beside it, never applied to the copy.
// CI meets a sample of the kill points (the first, the last and every fourth, shifted by shape);
// VELTO_DEAD_COMMIT_EVERY_POINT=1 meets every kill point with every opener.
// A journal whose writer is alive, in the middle of its commit, is no dead commit's: an open
// meanwhile leaves it to its writer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTesting.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace dead_commit_test {

namespace fs = std::filesystem;
using namespace velto::testing;

// 300 materials make a document of about 230 KB: four pages of 64 KiB and their overflow.
constexpr int kMaterials = 300;
constexpr int kSpareMaterials = 300;
// Classes of their own, which a shrinking commit removes.
constexpr int kEmptyClasses = 800;

enum class Shape { grows, shrinks, keepsSize };

std::string nameOf(Shape shape) {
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

fixtures::MaterialWithRevision spareMaterial(int index) {
    const int m = kMaterials + index;
    return fixtures::material(kLargeLibraryClassID, fixtures::uuid(0x100000 + 2 * m),
                              fixtures::uuid(0x100001 + 2 * m),
                              "Handout " + fixedWidth(std::uint64_t(m)));
}

// The one update each writer makes.
void change(ContextState& state, Shape shape) {
    switch (shape) {
        case Shape::grows:
            for (int index = 0; index < kSpareMaterials; ++index) {
                fixtures::MaterialWithRevision added = spareMaterial(index);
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
bool changesDisk(const IoMoment& moment) {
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
bool hotJournalBeside(const fs::path& root) {
    const fs::path journal = root / "Library.store-journal";
    if (!fs::exists(journal) || fs::file_size(journal) == 0) return false;
    return readFile(journal).front() != '\0';
}

// Makes the update in a forked child that kills itself just before its `killAt`-th change of the
// disk (never, for 0), and reports how many such changes its commit made.
struct WriterRun {
    bool killed = false;
    int changes = 0;
};
WriterRun runWriter(const fs::path& root, Shape shape, int killAt) {
    ChildProcess writer = ChildProcess::fork([&](int output) {
        IoMoments::install();
        ContextRepository repository(root);
        int changes = 0;
        {
            IoMoments watch([&](const IoMoment& moment) {
                if (!changesDisk(moment)) return;
                if (++changes == killAt) ::kill(::getpid(), SIGKILL);
            });
            repository.update([&](ContextState& state) { change(state, shape); });
        }
        const std::string report = std::to_string(changes) + "\n";
        return ::write(output, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    });
    const std::optional<std::string> line = writer.readLine();
    const int status = writer.exitCode();
    return {.killed = status == -SIGKILL, .changes = line ? std::stoi(*line) : 0};
}

// The library's document as an opener sees it, or the sentence it refused the library with.
struct Opened {
    std::optional<std::string> document;
    std::string refusal;
};

Opened documentOf(ContextRepository& repository) {
    return {.document = *repository.heldDocument().storedBytes, .refusal = {}};
}

// Every program that opens a library, each as it does.
struct Opener {
    std::string name;
    std::function<Opened(const fs::path& root, const fs::path& scratch)> open;
};

std::vector<Opener> openers() {
    return {
        {"the repository",
         [](const fs::path& root, const fs::path&) {
             ContextRepository repository(root);
             return documentOf(repository);
         }},
        {"the agent bridge's open",
         [](const fs::path& root, const fs::path&) {
             ContextRepository repository(root, SnapshotStore::Opening::existingLibrary);
             return documentOf(repository);
         }},
        {"the app's open, payloads left to the first refresh",
         [](const fs::path& root, const fs::path&) {
             ContextRepository repository(root, SnapshotStore::Opening::openOrCreate,
                                          ContextRepository::PayloadCheck::atFirstRefresh);
             repository.refresh();
             return documentOf(repository);
         }},
        {"a backup",
         [](const fs::path& root, const fs::path& scratch) {
             ContextRepository repository(root);
             const fs::path backup = scratch / "backup";
             repository.exportBackup(backup, false);
             return Opened{.document = readFile(backup / "context.json"), .refusal = {}};
         }},
        {"a restore",
         [](const fs::path& root, const fs::path& scratch) {
             ContextRepository repository(root);
             const Opened before = documentOf(repository);
             repository.restoreBackup(scratch.parent_path() / "base-backup");
             return before;
         }},
    };
}

class DeadCommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buildLargeLibrary(base(), kMaterials, [](ContextState& state) {
            for (int index = 0; index < kEmptyClasses; ++index)
                state.classes.push_back(fixtures::enrollment(fixtures::uuid(0x300000 + index)));
        });
        // The spare materials' blobs, which a growing commit names.
        for (int index = 0; index < kSpareMaterials; ++index) {
            const fixtures::MaterialWithRevision spare = spareMaterial(index);
            const std::string title = spare.material.title.str();
            const auto writeBlob = [&](const PayloadReference& reference,
                                       const std::string& bytes) {
                writeFile(blobPath(base(), reference), bytes);
                fs::permissions(blobPath(base(), reference),
                                fs::perms::owner_read | fs::perms::owner_write);
            };
            writeBlob(spare.revision.original, "%PDF-1.7 " + title);
            writeBlob(*spare.revision.text, R"({"text":")" + title + R"("})");
        }
        ContextRepository(base()).exportBackup(temp / "base-backup", false);
        before_ = *documentAtThePath(base());
    }

    fs::path base() const { return temp / "base"; }

    // A fresh copy of the base library, as the round's library.
    fs::path freshLibrary(const std::string& name) {
        const fs::path root = temp / name;
        fs::remove_all(root);
        fs::copy(base(), root, fs::copy_options::recursive);
        return root;
    }

    // The document the commit makes, and how many changes of the disk it takes.
    std::pair<std::string, int> undisturbed(Shape shape) {
        const fs::path root = freshLibrary("undisturbed");
        const WriterRun run = runWriter(root, shape, 0);
        EXPECT_FALSE(run.killed);
        return {*documentAtThePath(root), run.changes};
    }

    static bool everyPoint() {
        const char* every = std::getenv("VELTO_DEAD_COMMIT_EVERY_POINT");
        return every && *every && std::string(every) != "0";
    }
    // Whether a run meets the kill point `killAt` of `changes` for `shape`.
    static bool meets(Shape shape, int killAt, int changes) {
        return everyPoint() || killAt == 1 || killAt == changes || (killAt + int(shape)) % 4 == 0;
    }

    TempDirectory temp;
    std::string before_;
};

TEST_F(DeadCommitTest, EveryOpenerOpensTheLibraryAsBeforeOrAfterTheDeadCommit) {
    const std::vector<Opener> all = openers();
    std::map<std::string, int> tally;
    int turn = 0;
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        const auto [after, changes] = undisturbed(shape);
        ASSERT_GT(changes, 4) << nameOf(shape);
        for (int killAt = 1; killAt <= changes; ++killAt) {
            if (!meets(shape, killAt, changes)) continue;
            for (std::size_t o = 0; o < all.size(); ++o) {
                if (!everyPoint() && o != std::size_t(turn) % all.size()) continue;
                const Opener& opener = all[o];
                SCOPED_TRACE(nameOf(shape) + ", killed before its change " +
                             std::to_string(killAt) + " of " + std::to_string(changes) +
                             ", opened by " + opener.name);
                const fs::path root = freshLibrary("crashed");
                ASSERT_TRUE(runWriter(root, shape, killAt).killed);
                const fs::path scratch = temp / "scratch";
                fs::remove_all(scratch);
                fs::create_directories(scratch);
                Opened opened;
                try {
                    opened = opener.open(root, scratch);
                } catch (const std::exception& error) {
                    opened.refusal = error.what();
                }
                ASSERT_TRUE(opened.refusal.empty()) << opened.refusal;
                ASSERT_TRUE(opened.document);
                const bool asBefore = *opened.document == before_;
                const bool asAfter = *opened.document == after;
                EXPECT_TRUE(asBefore || asAfter) << "the library opened neither as before the "
                                                    "dead commit nor as the commit made it";
                EXPECT_FALSE(hotJournalBeside(root)) << "a journal is left to apply";
                ++tally[nameOf(shape) + ": " + (asBefore ? "as before" : "as after")];
            }
            ++turn;
        }
    }
    for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
}

TEST_F(DeadCommitTest, ACopyPutBackBesideTheDeadCommitsJournalIsOpenedAsItCame) {
    // The library as another machine changed it from the same revision: its store's change
    // counter is the one the dead commit would have written.
    const std::string copy = editedStoreCopy(base(), "other-machine", [](ContextState& state) {
        state.classes.front().title = Text("Changed elsewhere");
    });
    const std::string copyDocument = [&] {
        const fs::path holder = temp / "copy-holder";
        fs::create_directories(holder);
        writeFile(holder / "Library.store", copy);
        return *documentAtThePath(holder);
    }();
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        const int changes = undisturbed(shape).second;
        for (int killAt = 1; killAt <= changes; ++killAt) {
            if (!meets(shape, killAt, changes)) continue;
            SCOPED_TRACE(nameOf(shape) + ", killed before its change " + std::to_string(killAt));
            const fs::path root = freshLibrary("crashed");
            ASSERT_TRUE(runWriter(root, shape, killAt).killed);
            const bool leftAJournal = hotJournalBeside(root);
            replaceStoreByRename(root, copy);

            ContextRepository opened(root);
            EXPECT_EQ(*opened.heldDocument().storedBytes, copyDocument) << "the copy was changed";
            EXPECT_FALSE(hotJournalBeside(root));
            const std::vector<std::string> entries = entriesOf(root);
            const auto setAside = std::count_if(entries.begin(), entries.end(), [](const auto& e) {
                return e.starts_with("Library.store-journal of a replaced store, set aside ");
            });
            // A journal SQLite would not apply (its header not yet synced) needs no setting aside.
            EXPECT_LE(setAside, leftAJournal ? 1 : 0);
        }
    }
}

// A child held at a moment of its own until the test lets it go on: the child waits for a byte
// the test writes, or for the test to end (the pipe closed).
class HoldingPipe {
  public:
    HoldingPipe() {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    }
    HoldingPipe(const HoldingPipe&) = delete;
    HoldingPipe& operator=(const HoldingPipe&) = delete;
    ~HoldingPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // In the child: false when the test ended without letting it go on.
    bool waitToGoOn() const {
        char go = 0;
        return ::read(fds_[0], &go, 1) == 1;
    }
    void letGoOn() {
        if (!letGo_) letGo_ = ::write(fds_[1], "g", 1) == 1;
    }

  private:
    int fds_[2] = {-1, -1};
    bool letGo_ = false;
};

// The other side: a journal whose writer is alive. Another program (a database browser, the
// sqlite3 shell) commits to the store without the library's lock, and is held at the first page
// write of its commit: its journal is written and synced beside the store, and it holds SQLite's
// write lock. A Velto program opening the library meanwhile neither rolls that journal back nor
// sets it aside: it waits for the commit, and then holds it whole.
TEST(LiveCommitTest, AnOpenDuringAnotherProgramsCommitLeavesItsJournalAndSeesTheCommitWhole) {
    IoMoments::install();
    TempDirectory temp;
    const fs::path root = temp / "library";
    ContextRepository(root).update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(1)));
        state.classes.front().title = "Written before";
    });
    const fs::path store = root / "Library.store";

    HoldingPipe holding;
    ChildProcess otherProgram = ChildProcess::fork([&](int output) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 1;
        bool held = false;
        IoMoments watch([&](const IoMoment& moment) {
            if (held || !moment.writableDatabase || moment.call != IoCall::write) return;
            held = true;
            if (::write(output, "held\n", 5) != 5 || !holding.waitToGoOn()) ::_exit(2);
        });
        const int result =
            sqlite3_exec(db,
                         "UPDATE Snapshot SET payload = CAST(replace(CAST(payload AS TEXT), "
                         "'Written before', 'Written by another program') AS BLOB)",
                         nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (result != SQLITE_OK) return 1;
        return ::write(output, "committed\n", 10) == 10 ? 0 : 1;
    });
    ASSERT_EQ(otherProgram.readLine(), "held");
    ASSERT_TRUE(hotJournalBeside(root)) << "the other program's journal is not synced";

    // Let go once the opener has judged the journal and looked at the file (its look reads no
    // lock, so a commit going on meanwhile could tear what it reads), as it next asks SQLite to
    // read, which then waits for the commit to end.
    bool looked = false;
    std::optional<ContextRepository> opened;
    {
        IoMoments watch([&](const IoMoment& moment) {
            if (fs::path(moment.path).filename() != "Library.store" || moment.journal) return;
            if (!moment.writableDatabase && moment.call == IoCall::close) looked = true;
            if (looked && moment.writableDatabase && moment.call == IoCall::lock &&
                moment.argument == SQLITE_LOCK_SHARED) {
                holding.letGoOn();
            }
        });
        EXPECT_NO_THROW(opened.emplace(root));
    }
    holding.letGoOn();
    EXPECT_EQ(otherProgram.readLine(), "committed");
    EXPECT_EQ(otherProgram.exitCode(), 0);

    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->state().classes.front().title.str(), "Written by another program");
    const std::vector<std::string> entries = entriesOf(root);
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const std::string& entry) {
        return entry.find("journal") != std::string::npos;
    })) << "a journal was left or set aside";
    EXPECT_EQ(ContextRepository(root).state().classes.front().title.str(),
              "Written by another program");
}

}  // namespace dead_commit_test
}  // namespace velto
