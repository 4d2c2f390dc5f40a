// A writer killed at every write of a commit, counted, not timed, as SQLite tests its own
// commits: a forked child makes one update of a library and kills itself with SIGKILL just before
// its N-th call that changes the store or its journal (a write, a truncation, a sync, the
// journal's removal), for every N the undisturbed commit makes, and for commits that grow,
// shrink and keep the store's size. After each kill one of the library's openers opens what the
// writer left, where it was or after its folder travelled as students' folders do (copied with
// cp -a, rsync -a or tar: new inodes and birth times, the files' own times kept); the openers and
// the ways take turns across the kill points:
//  - it opens, at once and without a sentence about damage, the document as it was before the
//    dead commit or as the commit made it, byte for byte, no journal is left to apply, and none is
//    set aside;
//  - a copy of another revision put at the path before that open (renamed in, or written over the
//    store in place) is opened as it came, byte for byte, and the dead commit's journal is set
//    aside beside it, never applied to the copy.
// Another program's dead commit (a journal without Velto's stamp), a library's first commit (its
// journal saves no first page), a journal set aside from its own torn store, a commit refused at
// its last look, a copy renamed in as the journal is made, and a read-only drive each have a test
// of their own. CI meets a sample of the kill points (the first, the last and every fourth,
// shifted by shape); VELTO_DEAD_COMMIT_EVERY_POINT=1 meets every kill point with every opener, in
// place and after every way of travelling.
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
#include "tests/support/DeadCommit.h"
#include "tests/support/FileTesting.h"
#include "tests/support/FolderTravel.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace dead_commit_test {

namespace fs = std::filesystem;
using namespace velto::testing;
using namespace velto::testing::dead_commit;

// Where the library is opened after its writer died: where it was, or a copy of its folder.
using Whereabouts = std::optional<FolderTravel>;
std::string nameOf(const Whereabouts& where) {
    return where ? "after " + testing::nameOf(*where) : "in place";
}
const Whereabouts kEveryWhereabouts[] = {std::nullopt, FolderTravel::cpA, FolderTravel::rsyncA,
                                         FolderTravel::tar};

// Every program that opens a library, each as it does, and a backup and a restore.
std::vector<Opener> openers() {
    std::vector<Opener> all = libraryOpeners();
    std::vector<Opener> more = {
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
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// What each opener found after each kill point, in place and after each way of travelling: a
// row per kill point, a cell per way and opener, B as before the dead commit, A as the commit
// made it, R refused, X neither, . not met in this run (CI meets a sample).
class KillPointTable {
  public:
    KillPointTable(const std::vector<Opener>& openers, std::size_t ways)
        : openers_(openers), ways_(ways) {}

    std::string& row(const std::string& name) {
        rows_.push_back({name, std::string(ways_ * openers_.size(), '.')});
        return rows_.back().second;
    }
    std::size_t column(std::size_t way, std::size_t opener) const {
        return way * openers_.size() + opener;
    }

    void print(std::ostream& out) const {
        out << "Kill points x ways the folder travelled x openers (B before, A after, R refused, X "
               "neither, . not met):\n";
        for (std::size_t w = 0; w < ways_; ++w)
            out << "  way " << w + 1 << ": " << nameOf(kEveryWhereabouts[w]) << "\n";
        for (std::size_t o = 0; o < openers_.size(); ++o)
            out << "  opener " << o + 1 << ": " << openers_[o].name << "\n";
        std::size_t width = 0;
        for (const auto& [name, cells] : rows_) width = std::max(width, name.size());
        const std::size_t group = std::max<std::size_t>(openers_.size(), 5);
        out << "  " << std::string(width, ' ');
        for (std::size_t w = 0; w < ways_; ++w) {
            std::string heading = "way " + std::to_string(w + 1);
            heading.resize(group, ' ');
            out << " | " << heading;
        }
        out << "\n";
        for (const auto& [name, cells] : rows_) {
            out << "  " << name << std::string(width - name.size(), ' ');
            for (std::size_t w = 0; w < ways_; ++w) {
                std::string part = cells.substr(w * openers_.size(), openers_.size());
                part.resize(group, ' ');
                out << " | " << part;
            }
            out << "\n";
        }
    }

  private:
    const std::vector<Opener>& openers_;
    std::size_t ways_;
    std::vector<std::pair<std::string, std::string>> rows_;
};

class DeadCommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buildDeadCommitLibrary(base());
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

    TempDirectory temp;
    std::string before_;
};

TEST_F(DeadCommitTest, EveryOpenerOpensTheLibraryAsBeforeOrAfterTheDeadCommitWhereverItIs) {
    const std::vector<Opener> all = openers();
    std::map<std::string, int> tally;
    KillPointTable table(all, std::size(kEveryWhereabouts));
    int turn = 0;
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        const auto [after, changes] = undisturbed(shape);
        ASSERT_GT(changes, 4) << nameOf(shape);
        for (int killAt = 1; killAt <= changes; ++killAt) {
            if (!meets(shape, killAt, changes)) continue;
            std::string& cells =
                table.row(nameOf(shape) + ", killed before change " + std::to_string(killAt) +
                          " of " + std::to_string(changes));
            for (std::size_t w = 0; w < std::size(kEveryWhereabouts); ++w) {
                const Whereabouts& where = kEveryWhereabouts[w];
                for (std::size_t o = 0; o < all.size(); ++o) {
                    if (!everyPoint() &&
                        (o != std::size_t(turn) % all.size() ||
                         w != std::size_t(turn + int(shape)) % std::size(kEveryWhereabouts))) {
                        continue;
                    }
                    const Opener& opener = all[o];
                    SCOPED_TRACE(nameOf(shape) + ", killed before its change " +
                                 std::to_string(killAt) + " of " + std::to_string(changes) +
                                 ", opened " + nameOf(where) + " by " + opener.name);
                    // Each opening meets the library as its writer left it.
                    fs::path root = freshLibrary("crashed");
                    ASSERT_TRUE(runWriter(root, shape, killAt).killed);
                    if (where) {
                        const fs::path copy = temp / "travelled";
                        fs::remove_all(copy);
                        copyFolder(*where, root, copy);
                        root = copy;
                    }
                    const fs::path scratch = temp / "scratch";
                    fs::remove_all(scratch);
                    fs::create_directories(scratch);
                    Opened opened;
                    try {
                        opened = opener.open(root, scratch);
                    } catch (const std::exception& error) {
                        opened.refusal = error.what();
                    }
                    const std::string row = nameOf(shape) + ", " + nameOf(where) + ": ";
                    if (!opened.refusal.empty() || !opened.document) {
                        ADD_FAILURE() << "refused: " << opened.refusal;
                        ++tally[row + "refused"];
                        cells[table.column(w, o)] = 'R';
                        continue;
                    }
                    const bool asBefore = *opened.document == before_;
                    const bool asAfter = *opened.document == after;
                    EXPECT_TRUE(asBefore || asAfter) << "the library opened neither as before the "
                                                        "dead commit nor as the commit made it";
                    EXPECT_FALSE(hotJournalBeside(root)) << "a journal is left to apply";
                    EXPECT_EQ(journalsSetAsideIn(root), 0) << "the library's own journal was set "
                                                              "aside";
                    ++tally[row + (asBefore  ? "as before"
                                   : asAfter ? "as after"
                                             : "neither as before nor as after")];
                    cells[table.column(w, o)] = asBefore ? 'B' : asAfter ? 'A' : 'X';
                }
            }
            ++turn;
        }
    }
    for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
    table.print(std::cout);
}

TEST_F(DeadCommitTest, ACopyPutBackBesideTheDeadCommitsJournalIsOpenedAsItCame) {
    // Libraries as another machine changed them, brought back over the store: one made alike from
    // the start, whose store's change counter is the one the dead commit saved, and one changed
    // from the same revision, whose counter is the one the dead commit would have written.
    const fs::path sibling = temp / "sibling";
    buildDeadCommitLibrary(sibling, {}, [](ContextState& state) {
        state.classes.front().title = Text("Made alike elsewhere");
    });
    struct Copy {
        std::string name;
        std::string store;
    };
    const Copy copies[] = {
        {"a copy at the counter the journal saved", readFile(sibling / "Library.store")},
        {"a copy one commit on", editedStoreCopy(base(), "other-machine",
                                                 [](ContextState& state) {
                                                     state.classes.front().title =
                                                         Text("Changed elsewhere");
                                                 })},
    };
    const StoreWrite ways[] = {StoreWrite::rename, StoreWrite::copyInPlace,
                               StoreWrite::rsyncInPlace};
    int turn = 0;
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        const int changes = undisturbed(shape).second;
        for (int killAt = 1; killAt <= changes; ++killAt) {
            if (!meets(shape, killAt, changes)) continue;
            for (std::size_t c = 0; c < std::size(copies); ++c) {
                for (std::size_t w = 0; w < std::size(ways); ++w) {
                    if (!everyPoint() && (c != std::size_t(turn) % std::size(copies) ||
                                          w != std::size_t(turn) % std::size(ways))) {
                        continue;
                    }
                    SCOPED_TRACE(nameOf(shape) + ", killed before its change " +
                                 std::to_string(killAt) + ", " + copies[c].name + " put back by " +
                                 nameOf(ways[w]));
                    const fs::path root = freshLibrary("crashed");
                    ASSERT_TRUE(runWriter(root, shape, killAt).killed);
                    const bool leftAJournal = hotJournalBeside(root);
                    writeStoreNow(root, copies[c].store, ways[w]);

                    ContextRepository opened(root);
                    EXPECT_EQ(readFile(root / "Library.store"), copies[c].store)
                        << "the copy was changed";
                    EXPECT_FALSE(hotJournalBeside(root));
                    // A journal SQLite would not apply (its header not yet synced) needs no
                    // setting aside.
                    EXPECT_EQ(journalsSetAsideIn(root), leftAJournal ? 1 : 0);
                }
            }
            ++turn;
        }
    }
}

// Another program's SQLite (a database browser, a script) edits the library's document and dies
// in its commit, leaving a journal without Velto's stamp: every opener rolls it back, in place and
// after the folder travelled, as SQLite itself would.
TEST_F(DeadCommitTest, AnotherProgramsDeadCommitIsRolledBackWhereverTheLibraryIsOpened) {
    ContextState edited = SnapshotStore::decodeState(before_);
    edited.classes.front().title = Text("Edited by another program");
    const std::string after = SnapshotStore::encode(edited);
    const auto anotherProgram = [&](const fs::path& root, int killAt) {
        return runKilled(killAt, [&](const StartWatch& startWatch) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2((root / "Library.store").c_str(), &db, SQLITE_OPEN_READWRITE,
                                      nullptr),
                      SQLITE_OK);
            startWatch();
            sqlite3_stmt* update = nullptr;
            ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            ASSERT_EQ(
                sqlite3_prepare_v2(db, "UPDATE Snapshot SET payload = ?", -1, &update, nullptr),
                SQLITE_OK);
            sqlite3_bind_blob64(update, 1, after.data(), after.size(), SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(update), SQLITE_DONE);
            sqlite3_finalize(update);
            ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        });
    };
    const int changes = anotherProgram(freshLibrary("undisturbed"), 0).changes;
    ASSERT_GT(changes, 4);
    std::map<std::string, int> tally;
    for (int killAt = 1; killAt <= changes; ++killAt) {
        if (!meets(Shape::keepsSize, killAt, changes)) continue;
        for (std::size_t w = 0; w < std::size(kEveryWhereabouts); ++w) {
            const Whereabouts& where = kEveryWhereabouts[w];
            if (!everyPoint() && w != std::size_t(killAt / 4) % std::size(kEveryWhereabouts)) {
                continue;
            }
            SCOPED_TRACE("killed before its change " + std::to_string(killAt) + " of " +
                         std::to_string(changes) + ", opened " + nameOf(where));
            fs::path root = freshLibrary("crashed");
            ASSERT_TRUE(anotherProgram(root, killAt).killed);
            if (where) {
                const fs::path copy = temp / "travelled";
                fs::remove_all(copy);
                copyFolder(*where, root, copy);
                root = copy;
            }
            std::string opened;
            try {
                opened = *ContextRepository(root).heldDocument().storedBytes;
            } catch (const std::exception& error) {
                ADD_FAILURE() << "refused: " << error.what();
                continue;
            }
            EXPECT_TRUE(opened == before_ || opened == after)
                << "the library opened neither as before the dead commit nor as it made it";
            EXPECT_FALSE(hotJournalBeside(root));
            EXPECT_EQ(journalsSetAsideIn(root), 0);
            ++tally[nameOf(where) + (opened == after ? ": as after" : ": as before")];
        }
    }
    for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
}

// The first commit of a new library's store (its table made in an empty file) saves no first
// page in its journal: killed in it, the store opens as a new library where it was, and another
// library put at the path meanwhile is never cut back to the empty file the journal remembers.
TEST_F(DeadCommitTest, AFirstCommitsJournalIsAppliedOnlyToItsOwnFile) {
    const std::string other = readFile(base() / "Library.store");
    const auto firstOpen = [&](const fs::path& root, int killAt) {
        fs::remove_all(root);
        return runKilled(killAt, [&](const StartWatch& startWatch) {
            startWatch();
            ContextRepository repository(root);
        });
    };
    const int changes = firstOpen(temp / "undisturbed", 0).changes;
    ASSERT_GT(changes, 2);
    for (int killAt = 1; killAt <= changes; ++killAt) {
        for (const bool putBack : {false, true}) {
            SCOPED_TRACE("killed before its change " + std::to_string(killAt) + " of " +
                         std::to_string(changes) +
                         (putBack ? ", another library put back" : ", opened in place"));
            const fs::path root = temp / "new";
            if (!firstOpen(root, killAt).killed) continue;  // killed after the store was made
            const bool leftAJournal = hotJournalBeside(root);
            if (putBack) replaceStoreByRename(root, other);
            try {
                ContextRepository opened(root);
                if (putBack) {
                    EXPECT_EQ(readFile(root / "Library.store"), other) << "the copy was changed";
                    EXPECT_EQ(journalsSetAsideIn(root), leftAJournal ? 1 : 0);
                } else {
                    EXPECT_EQ(opened.state().revision, 0u);
                    EXPECT_EQ(journalsSetAsideIn(root), 0);
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << "refused: " << error.what();
            }
            EXPECT_FALSE(hotJournalBeside(root));
        }
    }
}

// A library whose dead commit's journal was set aside while its store was torn (by a Velto that
// judged journals by where files lived, after the folder was copied; or by hand) opens as before
// that commit: the journal that fits the store is put back and rolled back.
TEST_F(DeadCommitTest, AJournalSetAsideFromItsTornStoreIsRolledBackAtTheNextOpening) {
    const auto [after, changes] = undisturbed(Shape::keepsSize);
    int torn = 0;
    for (int killAt = 1; killAt <= changes; ++killAt) {
        SCOPED_TRACE("killed before its change " + std::to_string(killAt) + " of " +
                     std::to_string(changes));
        const fs::path root = freshLibrary("crashed");
        ASSERT_TRUE(runWriter(root, Shape::keepsSize, killAt).killed);
        if (!hotJournalBeside(root)) continue;
        const std::optional<std::string> leftAs = documentAtThePath(root);
        if (leftAs == before_) continue;  // nothing of the commit is in the store
        ++torn;
        fs::rename(root / "Library.store-journal",
                   root /
                       "Library.store-journal of a replaced store, set aside "
                       "2026-12-01T10-00-00Z");
        try {
            EXPECT_EQ(*ContextRepository(root).heldDocument().storedBytes, before_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
        EXPECT_EQ(journalsSetAsideIn(root), 0) << "the journal that fits is still set aside";
        EXPECT_FALSE(hotJournalBeside(root));
    }
    EXPECT_GT(torn, 0) << "no kill point left a torn store";
}

// A commit whose last look refuses (a copy written over the store in place while its journal was
// synced) leaves no journal that anyone would apply, even when its writer dies before it removed
// that journal: the copy opens as it came, with nothing set aside.
TEST_F(DeadCommitTest, ARefusedCommitLeavesNothingToApplyWhenItsWriterDiesAtOnce) {
    const std::string copy = editedStoreCopy(base(), "other-machine", [](ContextState& state) {
        state.classes.front().title = Text("Changed elsewhere");
    });
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        SCOPED_TRACE(nameOf(shape));
        const fs::path root = freshLibrary("crashed");
        bool written = false;
        bool refused = false;
        const WriterRun run = runKilled(
            0,
            [&](const StartWatch& startWatch) {
                ContextRepository repository(root);
                startWatch();
                repository.update([&](ContextState& state) { change(state, shape, {}); });
            },
            [&](const IoMoment& moment) {
                const bool journal = moment.journal && fs::path(moment.path).parent_path() == root;
                if (journal && moment.call == IoCall::sync && !written) {
                    written = true;
                    writeStoreNow(root, copy, StoreWrite::copyInPlace);
                } else if (written && journal && moment.call == IoCall::close && !refused) {
                    // The commit was refused; the journal is closed before it is removed.
                    refused = true;
                    ::kill(::getpid(), SIGKILL);
                }
            });
        ASSERT_TRUE(run.killed) << "the writer was not killed after its refusal";
        ASSERT_EQ(readFile(root / "Library.store"), copy);
        try {
            ContextRepository opened(root);
            EXPECT_EQ(readFile(root / "Library.store"), copy) << "the copy was changed";
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
        EXPECT_FALSE(hotJournalBeside(root));
        EXPECT_EQ(journalsSetAsideIn(root), 0) << "a refused commit left a journal to set aside";
    }
}

// A copy of another revision renamed into place just as the commit opens its journal, and the
// writer dead once the journal is synced: the journal was written for the file the writer holds,
// whatever was at the path when it was made, and is never applied to the copy.
TEST_F(DeadCommitTest, ACopyRenamedInAsTheJournalIsMadeIsNeverChangedByIt) {
    const std::string copy = editedStoreCopy(base(), "other-machine", [](ContextState& state) {
        state.classes.front().title = Text("Changed elsewhere");
    });
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        SCOPED_TRACE(nameOf(shape));
        const fs::path root = freshLibrary("crashed");
        bool renamed = false;
        int journalSyncs = 0;
        const WriterRun run = runWriter(root, shape, 0, {}, [&](const IoMoment& moment) {
            if (!moment.journal || fs::path(moment.path).parent_path() != root) return;
            if (moment.call == IoCall::open && !renamed) {
                renamed = true;
                replaceStoreByRename(root, copy);
            } else if (moment.call == IoCall::sync && ++journalSyncs == 2) {
                ::kill(::getpid(), SIGKILL);  // the journal whole, its header written
            }
        });
        ASSERT_TRUE(run.killed);
        ASSERT_TRUE(hotJournalBeside(root));
        try {
            ContextRepository opened(root);
            EXPECT_EQ(readFile(root / "Library.store"), copy) << "the copy was changed";
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
        EXPECT_FALSE(hotJournalBeside(root));
        EXPECT_EQ(journalsSetAsideIn(root), 1);
    }
}

// A library on a drive or in a folder that cannot be written to, holding a dead commit, cannot be
// settled there: the opening says so and what to do, and changes nothing.
TEST_F(DeadCommitTest, ADeadCommitOnAReadOnlyDriveIsToldAsThat) {
    const auto [after, changes] = undisturbed(Shape::keepsSize);
    const fs::path root = freshLibrary("crashed");
    int killAt = changes - 2;
    for (; killAt > 0; --killAt) {
        fs::remove_all(root);
        fs::copy(base(), root, fs::copy_options::recursive);
        ASSERT_TRUE(runWriter(root, Shape::keepsSize, killAt).killed);
        if (hotJournalBeside(root) && documentAtThePath(root) != before_) break;
    }
    ASSERT_GT(killAt, 0) << "no kill point left a torn store";
    const std::string store = readFile(root / "Library.store");
    const std::string journal = readFile(root / "Library.store-journal");
    {
        ReadOnlyFolder readOnly(root, ReadOnlyFolder::Reach::wholeTree);
        try {
            ContextRepository opened(root, SnapshotStore::Opening::existingLibrary);
            ADD_FAILURE() << "a torn library on a read-only drive was opened";
        } catch (const ReadOnlyDeadCommitError&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused with another sentence: " << error.what();
        }
    }
    EXPECT_EQ(readFile(root / "Library.store"), store);
    EXPECT_EQ(readFile(root / "Library.store-journal"), journal);
    // Once it can be written to, it opens as it was before the dead commit.
    EXPECT_EQ(*ContextRepository(root).heldDocument().storedBytes, before_);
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
