// A store file replaced while a change is being saved (a sync client renaming its copy over
// "Library.store" at any moment): the change is built on, and lands in, the file at the path at
// the moment of its commit, or is made again on the file now there, or is told as failed with
// nothing changed. The copy is never written over with what the repository read before it, and
// no file the repository did not write is taken for its own.
//
// The moments are SQLite's own calls on the store's files (tests/support/SqliteIoMoments.h).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/StoreAwayAfterCommit.h"

namespace velto {
namespace repository_commit_race_test {

using namespace velto::testing;

const Uuid kClassID = fixtures::uuid(1);

// The same store rewritten in pages of `pageSize` bytes, as another tool's VACUUM leaves it:
// the same library, with none of its pages where the store's own lie.
std::string withPageSize(const std::filesystem::path& folder, std::string_view store,
                         int pageSize) {
    const std::filesystem::path path = folder / "page-size.sqlite";
    writeFile(path, store);
    {
        SqliteDatabase other = SqliteDatabase::open(path, {});
        other.execute("PRAGMA page_size=" + std::to_string(pageSize));
        other.execute("VACUUM");
    }
    std::string bytes = readFile(path);
    std::filesystem::remove(path);
    EXPECT_NE(bytes.substr(16, 2), store.substr(16, 2)) << "the page size is the store's";
    return bytes;
}

class RepositoryCommitRaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        repository.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        copy = editedStoreCopy(root, "retitled",
                               [](ContextState& state) { state.classes.front().title = "Copy"; });
    }

    // What a fresh opening finds in the file at the library's path.
    ContextState atThePath() { return ContextRepository(root).state(); }
    // The library's store or its journal (not those of the copies the tests make beside it).
    static bool isTheLibrarys(const IoMoment& moment) {
        const std::filesystem::path path(moment.path);
        return path.parent_path().filename() == "library" &&
               (path.filename() == "Library.store" || path.filename() == "Library.store-journal");
    }
    // SQLite takes the store's write lock: the commit has begun.
    static bool isWriteLock(const IoMoment& moment) {
        return moment.writableDatabase && moment.call == IoCall::lock &&
               moment.argument == SQLITE_LOCK_RESERVED;
    }
    // SQLite writes a page of the store itself, past its journal.
    static bool isPageWrite(const IoMoment& moment) {
        return moment.writableDatabase && moment.call == IoCall::write;
    }
    // How many of the library's moments an update shows from its write lock to its first page:
    // the moments at which a copy can arrive before the commit's last look.
    int momentsBeforeThePages() {
        int moments = 0;
        bool locked = false;
        bool pages = false;
        IoMoments count([&](const IoMoment& m) {
            if (!isTheLibrarys(m)) return;
            locked = locked || isWriteLock(m);
            pages = pages || isPageWrite(m);
            if (locked && !pages) ++moments;
        });
        repository.update([](ContextState& state) { state.classes.front().credits = 4; });
        return moments;
    }
    // The change every test saves: the class's course code.
    static void change(ContextState& state) { state.classes.front().courseCode = "MATH 2"; }
    // The copy with the change, and the repository showing it.
    void expectTheCopyWithTheChange() {
        const ContextState found = atThePath();
        EXPECT_EQ(found.classes.front().title.str(), "Copy") << "the copy was written over";
        EXPECT_EQ(found.classes.front().courseCode.str(), "MATH 2")
            << "the change is not in the file";
        EXPECT_EQ(repository.state(), found);
        repository.refresh();
        EXPECT_EQ(repository.state(), found);
    }

    // Before the repository opens its store, so that its connections show their moments.
    bool watched = (IoMoments::install(), true);
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository repository{root};
    std::string copy;
};

// While the change is built on what the repository read, the copy arrives: the change is made
// again on the copy.
TEST_F(RepositoryCommitRaceTest, ACopyArrivingWhileTheChangeIsBuiltGetsTheChange) {
    bool arrived = false;
    repository.update([&](ContextState& state) {
        if (!std::exchange(arrived, true)) replaceStoreByRename(root, copy);
        change(state);
    });
    expectTheCopyWithTheChange();
}

// The copy arrives at one of the commit's own moments: after SQLite took the write lock (it
// then refuses to write a file that was moved, which is no "folder not writable"), while it
// writes the journal, while it writes the store, and just after it committed, before the
// repository noted the file as its own.
TEST_F(RepositoryCommitRaceTest, ACopyArrivingDuringOrJustAfterTheCommitGetsTheChange) {
    struct Moment {
        const char* name;
        std::function<bool(const IoMoment&)> is;
    };
    bool journalRemoved = false;
    const Moment moments[] = {
        {"write lock taken",
         [&](const IoMoment& m) {
             return m.writableDatabase && m.call == IoCall::lock &&
                    m.argument == SQLITE_LOCK_RESERVED;
         }},
        {"journal written",
         [&](const IoMoment& m) { return m.journal && m.call == IoCall::write; }},
        {"store written",
         [&](const IoMoment& m) { return m.writableDatabase && m.call == IoCall::write; }},
        {"just committed",
         [&](const IoMoment& m) {
             if (m.journal && m.call == IoCall::remove) journalRemoved = true;
             return journalRemoved && m.writableDatabase && m.call == IoCall::unlock &&
                    m.argument == SQLITE_LOCK_NONE;
         }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        repository.update(
            [](ContextState& state) { state.classes.front() = fixtures::enrollment(kClassID); });
        copy = editedStoreCopy(root, "retitled",
                               [](ContextState& state) { state.classes.front().title = "Copy"; });
        journalRemoved = false;
        bool arrived = false;
        {
            IoMoments watch([&](const IoMoment& m) {
                if (arrived || !isTheLibrarys(m)) return;
                if (moment.is(m)) {
                    arrived = true;
                    replaceStoreByRename(root, copy);
                }
            });
            EXPECT_NO_THROW(repository.update(change));
        }
        EXPECT_TRUE(arrived);
        expectTheCopyWithTheChange();
    }
}

// A copy renamed in at each one of an update's calls on the library's files, from its first
// read to the read-back after its commit: the update is acknowledged only where its change is in
// the file at the path when it returns, built on the copy, and one told as failed changed
// nothing there.
TEST_F(RepositoryCommitRaceTest, ACopyRenamedInAtAnyCallOfAnUpdateNeverHidesAnAcknowledgedChange) {
    const std::string before = readFile(root / "Library.store");
    int calls = 0;
    {
        ContextRepository writer(root);
        IoMoments count([&](const IoMoment& m) { calls += isTheLibrarys(m) ? 1 : 0; });
        writer.update(change);
    }
    ASSERT_GT(calls, 10);
    for (int at = 1; at <= calls; ++at) {
        SCOPED_TRACE("the copy renamed in at call " + std::to_string(at) + " of " +
                     std::to_string(calls));
        replaceStoreByRename(root, before);
        ContextRepository writer(root);
        bool acknowledged = true;
        {
            int seen = 0;
            IoMoments watch([&](const IoMoment& m) {
                if (isTheLibrarys(m) && ++seen == at) replaceStoreByRename(root, copy);
            });
            try {
                writer.update(change);
            } catch (const LibraryReplacedError&) {
                acknowledged = false;
            }
        }
        const ContextState found = atThePath();
        if (acknowledged) {
            EXPECT_EQ(found.classes.front().courseCode.str(), "MATH 2")
                << "the change was acknowledged and is not in the file at the path";
        } else {
            EXPECT_NE(found.classes.front().courseCode.str(), "MATH 2")
                << "the change was told as failed and is in the file at the path";
        }
    }
}

// A copy written in place, in each way, at each of the commit's moments from the write lock to
// the store's first page (while SQLite writes and syncs the journal, which takes long on a slow
// drive): the last look comes after them, so the copy keeps its bytes and gets the change.
TEST_F(RepositoryCommitRaceTest, ACopyWrittenInPlaceBeforeTheFirstPageGetsTheChange) {
    const int moments = momentsBeforeThePages();
    ASSERT_GT(moments, 2);
    for (StoreWrite way : {StoreWrite::copyInPlace, StoreWrite::truncateAndWrite,
                           StoreWrite::rsyncInPlace, StoreWrite::sameSizeRewrite}) {
        for (int at = 1; at <= moments; ++at) {
            SCOPED_TRACE(nameOf(way) + " at moment " + std::to_string(at));
            repository.update([](ContextState& state) {
                state.classes.front() = fixtures::enrollment(kClassID);
            });
            copy = editedStoreCopy(root, "retitled", [](ContextState& state) {
                state.classes.front().title = "Copy";
            });
            bool locked = false;
            int seen = 0;
            bool arrived = false;
            {
                IoMoments watch([&](const IoMoment& m) {
                    if (arrived || !isTheLibrarys(m)) return;
                    locked = locked || isWriteLock(m);
                    if (locked && ++seen == at) {
                        arrived = true;
                        writeStoreNow(root, copy, way);
                    }
                });
                EXPECT_NO_THROW(repository.update(change));
            }
            ASSERT_TRUE(arrived);
            expectTheCopyWithTheChange();
        }
    }
}

// A store whose times cannot vouch for it (here a modification time an hour ahead of the clock,
// as `cp -a` keeps it from a machine whose clock ran ahead) is read again by the commit's last
// look. A copy written in place as that look ends has been read as the bytes the change was
// built on, so only the file's times, moved during the read, show it: the attempt is refused,
// and the change is made again on the copy, which it finds byte for byte as it came.
TEST_F(RepositoryCommitRaceTest, ACopyWrittenInPlaceAsTheLastLookReadsTheStoreGetsTheChange) {
    const std::filesystem::path store = root / "Library.store";
    std::filesystem::last_write_time(
        store, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    bool locked = false;
    bool pages = false;
    bool arrived = false;
    bool copyFoundAsItCame = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (arrived || !isTheLibrarys(m)) return;
            locked = locked || isWriteLock(m);
            pages = pages || isPageWrite(m);
            // The last look's own connection lets the file go, having read all it reads.
            if (locked && !pages && !m.writableDatabase && !m.journal && m.call == IoCall::close) {
                arrived = true;
                writeStoreNow(root, copy, StoreWrite::copyInPlace);
            }
        });
        EXPECT_NO_THROW(repository.update([&](ContextState& state) {
            if (arrived) copyFoundAsItCame = readFile(store) == copy;
            change(state);
        }));
    }
    ASSERT_TRUE(arrived) << "the commit took no last look of its own";
    EXPECT_TRUE(copyFoundAsItCame) << "the change was not made again on the copy as it came";
    expectTheCopyWithTheChange();
}

// A copy of the library in pages of another size (another tool's VACUUM), written in place at
// the last moment before the store's first page: the last look refuses the attempt, and nothing
// of it reaches the copy. A first page of the store's own size written over it would leave a
// file no reader can open.
TEST_F(RepositoryCommitRaceTest, ACopyOfAnotherPageSizeWrittenInPlaceAtTheLastMomentIsKept) {
    const int moments = momentsBeforeThePages();
    copy = editedStoreCopy(root, "retitled",
                           [](ContextState& state) { state.classes.front().title = "Copy"; });
    copy = withPageSize(temp.path(), copy, 4'096);
    const std::filesystem::path store = root / "Library.store";
    bool locked = false;
    int seen = 0;
    bool arrived = false;
    bool copyFoundAsItCame = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (arrived || !isTheLibrarys(m)) return;
            locked = locked || isWriteLock(m);
            if (locked && ++seen == moments) {
                arrived = true;
                writeStoreNow(root, copy, StoreWrite::copyInPlace);
            }
        });
        EXPECT_NO_THROW(repository.update([&](ContextState& state) {
            if (arrived) copyFoundAsItCame = readFile(store) == copy;
            change(state);
        }));
    }
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(copyFoundAsItCame) << "the refused attempt wrote to the copy";
    expectTheCopyWithTheChange();
}

// A copy renamed into place while the repository opens the file before it (between SQLite's open
// and the look that checks what was opened) is opened in turn: the refresh reads it rather than
// failing.
TEST_F(RepositoryCommitRaceTest, ACopyArrivingWhileTheStoreIsOpenedIsOpenedInTurn) {
    replaceStoreByRename(root);  // the next look opens the file afresh
    bool arrived = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (!arrived && isTheLibrarys(m) && !m.writableDatabase && !m.journal &&
                m.call == IoCall::open) {
                arrived = true;
                replaceStoreByRename(root, copy);
            }
        });
        EXPECT_NO_THROW(repository.refresh());
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(repository.state().classes.front().title.str(), "Copy");
}

// A sync client that puts back, just after the commit, a copy of exactly what was committed (its
// own download of the change): the change is in the file at the path, so it landed, and is not
// made a second time.
TEST_F(RepositoryCommitRaceTest, ACopyOfWhatWasCommittedTakingTheFilesPlaceIsTheChangeLanded) {
    const std::uint64_t revision = repository.state().revision;
    bool journalRemoved = false;
    bool arrived = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (!isTheLibrarys(m) || arrived) return;
            if (m.journal && m.call == IoCall::remove) journalRemoved = true;
            if (journalRemoved && m.writableDatabase && m.call == IoCall::unlock &&
                m.argument == SQLITE_LOCK_NONE) {
                arrived = true;
                replaceStoreByRename(root);
            }
        });
        repository.update(change);
    }
    ASSERT_TRUE(arrived);
    const ContextState found = atThePath();
    EXPECT_EQ(found.revision, revision + 1) << "the change was made twice";
    EXPECT_EQ(found.classes.front().courseCode.str(), "MATH 2");
    EXPECT_EQ(repository.state(), found);
    repository.update([](ContextState& state) { state.classes.front().credits = 5; });
    EXPECT_EQ(atThePath().revision, revision + 2);
}

// The commit lands, then the file at the path is not the library (a sync client puts an empty
// file in its place) for longer than the read-back waits, and the library is back as the next
// attempt opens the store: that attempt finds the file holding exactly what was committed. The
// change is made once, not again on top of itself, and is not told as failed.
TEST_F(RepositoryCommitRaceTest, ACommitThatCouldNotBeReadBackForAMomentIsMadeOnce) {
    const std::uint64_t revision = repository.state().revision;
    int changes = 0;
    {
        StoreAwayAfterCommit away(root, temp / "Library.store.aside",
                                  StoreAwayAfterCommit::Return::atTheNextOpen);
        EXPECT_NO_THROW(repository.update([&](ContextState& state) {
            ++changes;
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(2)));
        }));
        ASSERT_TRUE(away.cameBack());
    }
    EXPECT_EQ(changes, 1) << "the change was made again on the file that already held it";
    const ContextState found = atThePath();
    EXPECT_EQ(found.revision, revision + 1);
    EXPECT_EQ(found.classes.size(), 2u);
    EXPECT_EQ(repository.state(), found);
}

// A commit that landed unseen and whose update then failed (the file stayed away) is that
// update's alone: the next update makes its own change, and is not taken as made by the file
// holding the earlier one.
TEST_F(RepositoryCommitRaceTest, TheNextUpdateAfterOneThatLandedUnseenMakesItsOwnChange) {
    const std::uint64_t revision = repository.state().revision;
    {
        StoreAwayAfterCommit away(root, temp / "Library.store.aside",
                                  StoreAwayAfterCommit::Return::whenPutBack);
        EXPECT_THROW(repository.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(2)));
        }),
                     Error);
        ASSERT_TRUE(away.wentAway());
        away.putBack();
    }
    ASSERT_NO_THROW(repository.update(change));
    const ContextState found = atThePath();
    EXPECT_EQ(found.revision, revision + 2);
    EXPECT_EQ(found.classes.size(), 2u);
    EXPECT_EQ(found.classes.front().courseCode.str(), "MATH 2") << "the next change was dropped";
    EXPECT_EQ(repository.state(), found);
}

// The same, with the file away (moved aside, or an empty file in its place) for a few
// milliseconds more than the next attempt takes: that attempt waits for it instead of telling a
// change that landed as failed.
TEST_F(RepositoryCommitRaceTest, ACommitWhoseFileIsAwayForAFewMillisecondsAfterItLandedIsMadeOnce) {
    for (const bool emptyInItsPlace : {false, true}) {
        SCOPED_TRACE(emptyInItsPlace ? "an empty file in its place" : "moved aside");
        const std::uint64_t revision = repository.state().revision;
        const std::filesystem::path store = root / "Library.store";
        const std::filesystem::path aside = temp / "Library.store.aside";
        bool journalRemoved = false;
        std::thread comingBack;
        int changes = 0;
        const Uuid added = fixtures::uuid(emptyInItsPlace ? 3 : 2);
        {
            IoMoments watch([&](const IoMoment& m) {
                if (!isTheLibrarys(m) || comingBack.joinable()) return;
                if (m.journal && m.call == IoCall::remove) journalRemoved = true;
                if (journalRemoved && m.writableDatabase && m.call == IoCall::unlock &&
                    m.argument == SQLITE_LOCK_NONE) {
                    std::filesystem::rename(store, aside);
                    if (emptyInItsPlace) writeFile(store, "");
                    comingBack = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        std::filesystem::rename(aside, store);
                    });
                }
            });
            EXPECT_NO_THROW(repository.update([&](ContextState& state) {
                ++changes;
                state.classes.push_back(fixtures::enrollment(added));
            }));
        }
        ASSERT_TRUE(comingBack.joinable());
        comingBack.join();
        EXPECT_EQ(changes, 1);
        const ContextState found = atThePath();
        EXPECT_EQ(found.revision, revision + 1);
        EXPECT_NE(findByID(found.classes, added), nullptr);
        EXPECT_EQ(repository.state(), found);
    }
}

// An empty file (a placeholder a sync client puts down) is at the path as the store opens it,
// and the library is put back between SQLite's open and the look that judges the file opened:
// the library is opened in turn, not refused as another version.
TEST_F(RepositoryCommitRaceTest, ALibraryPutBackWhileAPlaceholderIsJudgedIsOpenedInTurn) {
    const std::filesystem::path store = root / "Library.store";
    const std::filesystem::path aside = temp / "Library.store.aside";
    std::filesystem::rename(store, aside);
    writeFile(store, "");
    bool opened = false;
    bool back = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (!isTheLibrarys(m) || back || m.call != IoCall::open || m.journal) return;
            if (m.writableDatabase) {
                opened = true;
            } else if (opened) {
                back = true;
                std::filesystem::rename(aside, store);
            }
        });
        EXPECT_NO_THROW(repository.refresh());
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(repository.state(), atThePath());
}

// A copy arrives at every try: after a few the change is told as failed, nothing of it is in the
// file, and the copy is left as it came.
TEST_F(RepositoryCommitRaceTest, AChangeThatNeverLandsIsToldAsFailedAndChangesNothing) {
    const ContextState before = repository.state();
    int copies = 0;
    std::string last;
    {
        IoMoments watch([&](const IoMoment& m) {
            if (isTheLibrarys(m) && m.journal && m.call == IoCall::open) {
                last = copy;
                replaceStoreByRename(root, last);
                ++copies;
            }
        });
        try {
            repository.update(change);
            ADD_FAILURE() << "the change was told as made";
        } catch (const LibraryReplacedError& error) {
            EXPECT_STREQ(error.what(),
                         "The library file was replaced while this change was being saved. "
                         "Nothing was changed; try again.");
        }
    }
    EXPECT_GT(copies, 1) << "the change was not made again on the copy";
    EXPECT_LT(copies, 10) << "the tries are bounded";
    EXPECT_TRUE(readFile(root / "Library.store") == last) << "the copy was written to";
    EXPECT_EQ(repository.state(), before);
    repository.refresh();
    EXPECT_EQ(repository.state().classes.front().title.str(), "Copy");
    repository.update(change);
    expectTheCopyWithTheChange();
}

// The store's file with the application id another tool keeps in its header set to `id`: one
// write, so any two of these made from the same store have equal header counters and SQLite
// cannot tell one from the other by them.
std::string withApplicationID(const std::filesystem::path& folder, std::string_view store, int id) {
    const std::filesystem::path path = folder / "application-id.sqlite";
    writeFile(path, store);
    {
        SqliteDatabase other = SqliteDatabase::open(path, {});
        other.execute("PRAGMA application_id=" + std::to_string(id));
    }
    std::string bytes = readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

int applicationIDOf(const std::filesystem::path& root) {
    SqliteDatabase direct = openStoreDirectly(root);
    SqliteStatement id = direct.prepare("PRAGMA application_id");
    return id.step() ? int(id.columnInteger(0)) : -1;
}

// A file written over the store in place while the repository opens it afresh is never taken
// for the file it opened: SQLite keeps what it read while opening (the file's first page) for
// as long as the header counters stay the same, so the file is looked at before the open, and a
// change after that look is read again through a connection of its own. Every byte the change
// does not touch stays the one the file holds (here the application id another tool set).
TEST_F(RepositoryCommitRaceTest, AFileWrittenOverWhileTheStoreOpensIsNotTakenForTheOneOpened) {
    const std::string store = readFile(root / "Library.store");
    const std::string opened = withApplicationID(temp.path(), store, 0);
    const std::string written = withApplicationID(temp.path(), store, 7);
    ASSERT_EQ(opened.size(), written.size());
    ASSERT_EQ(opened.substr(24, 16), written.substr(24, 16));
    // Renamed into place, so that the next look opens the file afresh.
    replaceStoreByRename(root, opened);
    bool done = false;
    {
        IoMoments watch([&](const IoMoment& m) {
            // The new connection has read the first page and let the file go.
            if (!done && isTheLibrarys(m) && m.writableDatabase && m.call == IoCall::unlock &&
                m.argument == SQLITE_LOCK_NONE) {
                done = true;
                writeStore(root, written, StoreWrite::sameSizeRewrite);
            }
        });
        repository.update(change);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(applicationIDOf(root), 7) << "the first page of the file opened was written back";
    EXPECT_EQ(atThePath().classes.front().courseCode.str(), "MATH 2");
}

}  // namespace repository_commit_race_test
}  // namespace velto
