// A store file replaced while a repository is open (a sync client, or a copy put back by hand,
// renamed into place or written over the file): the repository reads and writes the file now
// at the library's path as it is now, never the one it opened first nor what it held before,
// and never turns a replacement that holds no library into one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_store_replacement_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kGrantID = fixtures::uuid(2);
const Uuid kConnectionID = fixtures::uuid(3);

class RepositoryStoreReplacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        repository.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.connections.push_back(fixtures::connection(kConnectionID));
            state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kClassID}));
        });
    }

    // What a fresh opening finds in the file at the library's path.
    ContextState atThePath() { return ContextRepository(root).state(); }
    // Revokes the grant in the file at the path, as the app of another session would.
    void revokeAtThePath() {
        ContextRepository(root).update(
            [](ContextState& state) { state.grants.front().revokedAt = fixtures::kSampleInstant; });
    }

    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository repository{root};
};

TEST_F(RepositoryStoreReplacementTest, ARefreshAndAnUpdateFollowTheFileAtThePath) {
    replaceStoreByRename(root);
    revokeAtThePath();
    repository.refresh();
    EXPECT_TRUE(repository.state().grants.front().revokedAt) << "the revocation was read";
    EXPECT_EQ(repository.state(), atThePath());

    // Replaced again, and written to before any refresh: the change works on what the file at
    // the path holds, and lands there.
    replaceStoreByRename(root);
    revokeAtThePath();
    const std::uint64_t stored = atThePath().revision;
    repository.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    const ContextState found = atThePath();
    EXPECT_EQ(found.revision, stored + 1);
    EXPECT_EQ(found.classes.front().title, "Renamed");
    EXPECT_TRUE(found.grants.front().revokedAt);
    EXPECT_EQ(repository.state(), found);
}

// Part of a copy, or a file of another program: refused, written to by nothing (a database in
// WAL mode is not taken out of it), nothing made beside it (no -wal, -shm or -journal file),
// and followed again once a library is back at the path. A copy that is not all there yet
// (empty, its header cut, blank, or fewer pages than its header counts: cp, or a truncate and
// write, part of the way) is told as one still arriving or cut short, not as another version.
TEST_F(RepositoryStoreReplacementTest, AReplacementWithoutALibraryIsRefusedAndLeftAsItIs) {
    const std::string library = readFile(root / "Library.store");
    ASSERT_GT(library.size(), 65'536u) << "the library's store holds more than one page";
    struct Replacement {
        const char* name;
        std::string bytes;
        bool incomplete;
    };
    const Replacement replacements[] = {
        {"empty file", "", true},
        {"its header cut", library.substr(0, 50), true},
        {"its first 4,096 bytes", library.substr(0, 4'096), true},
        {"all but its last byte", library.substr(0, library.size() - 1), true},
        {"room set aside, not written yet", std::string(library.size(), '\0'), true},
        {"another table", storeWithoutALibraryTable(temp.path()), false},
        {"another table in WAL mode",
         inWalMode(temp.path(), storeWithoutALibraryTable(temp.path())), false}};
    for (const auto& [name, bytes, incomplete] : replacements) {
        SCOPED_TRACE(name);
        const ContextState loaded = repository.state();
        replaceStoreByRename(root, bytes);
        const std::vector<std::string> entries = entriesOf(root);
        if (incomplete) {
            EXPECT_THROW(repository.refresh(), IncompleteStoreError);
            EXPECT_THROW(repository.update([](ContextState&) {}), IncompleteStoreError);
        } else {
            expectRepositoryError([&] { repository.refresh(); }, Kind::unsupportedSchema);
            expectRepositoryError([&] { repository.update([](ContextState&) {}); },
                                  Kind::unsupportedSchema);
        }
        EXPECT_TRUE(readFile(root / "Library.store") == bytes) << "the store was written to";
        EXPECT_EQ(entriesOf(root), entries);
        EXPECT_EQ(repository.state(), loaded);

        replaceStoreByRename(root, library);
        repository.update([](ContextState& state) { state.classes.front().title = "Back"; });
        EXPECT_EQ(atThePath().classes.front().title, "Back");
    }
}

// A library that another tool switched to WAL mode is still a library: followed, and written
// in the store's own journal mode again, so that no -wal or -shm file stays beside it.
TEST_F(RepositoryStoreReplacementTest, ALibraryInWalModeIsFollowedAndWrittenInItsOwnMode) {
    replaceStoreByRename(root, inWalMode(temp.path(), readFile(root / "Library.store")));
    repository.update([](ContextState& state) { state.classes.front().title = "Kept in WAL"; });
    EXPECT_EQ(atThePath().classes.front().title, "Kept in WAL");
    EXPECT_EQ(readFile(root / "Library.store").substr(18, 2), std::string("\x01\x01"));
    for (const char* companion : {"Library.store-wal", "Library.store-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(root / companion)) << companion;
    }
}

// Something other than a file put at the store's path by rename: refused as an item of the
// wrong kind before SQLite opens it (a pipe would fail as a disk error, and block a reader),
// left as it is, and the library is followed again once it is back.
// A store that goes away while it is being opened (a sync client between deleting and writing
// it, moved away and back here as fast as the system renames) is told as missing, as it is when
// it is away before the open begins, never as a file SQLite could not open.
TEST_F(RepositoryStoreReplacementTest, AStoreGoingAwayAsItIsOpenedIsToldAsMissing) {
    const std::filesystem::path store = root / "Library.store";
    const std::filesystem::path aside = temp / "aside.store";
    std::atomic<bool> stop = false;
    std::thread mover([&] {
        while (!stop) {
            std::filesystem::rename(store, aside);
            std::filesystem::rename(aside, store);
            // Back for a moment before the next flip, so that some opens meet it in place even
            // on a busy machine.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    int opened = 0;
    int missing = 0;
    std::vector<std::string> otherFailures;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        try {
            ContextRepository reader(root);
            ++opened;
        } catch (const FileNotFoundError&) {
            ++missing;
        } catch (const FileChangedError&) {
            // Replaced between its open and the look at what was opened: told as such.
        } catch (const std::exception& error) {
            otherFailures.push_back(error.what());
        }
    }
    stop = true;
    mover.join();
    EXPECT_GT(opened, 0);
    EXPECT_GT(missing, 0);
    EXPECT_TRUE(otherFailures.empty())
        << otherFailures.size() << " times, first: " << otherFailures.front();
}

TEST_F(RepositoryStoreReplacementTest, AReplacementThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    const std::filesystem::path store = root / "Library.store";
    const std::filesystem::path aside = temp / "aside.store";
    std::filesystem::copy_file(store, aside);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::filesystem::file_type type;
    };
    const Case cases[] = {
        {"named pipe", [](auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         std::filesystem::file_type::fifo},
        {"folder", [](auto& path) { std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory},
        {"symbolic link", [&](auto& path) { std::filesystem::create_symlink(aside, path); },
         std::filesystem::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextState loaded = repository.state();
        const std::filesystem::path replacement = root / ".Library.store.replacement";
        c.make(replacement);
        std::filesystem::remove(store);
        std::filesystem::rename(replacement, store);
        const std::vector<std::string> entries = entriesOf(root);
        expectRepositoryError([&] { repository.refresh(); }, Kind::unsafePath);
        expectRepositoryError([&] { repository.update([](ContextState&) {}); }, Kind::unsafePath);
        EXPECT_EQ(std::filesystem::symlink_status(store).type(), c.type);
        EXPECT_EQ(entriesOf(root), entries);
        EXPECT_EQ(repository.state(), loaded);

        std::filesystem::remove(store);
        replaceStoreByRename(root, readFile(aside));
        repository.update([&](ContextState& state) { state.classes.front().title = c.name; });
        EXPECT_EQ(atThePath().classes.front().title, c.name);
    }
}

// A copy of the library written at its path in any way, also one SQLite cannot tell from the
// store it holds (same size, same header counters: the same library edited as often on another
// machine): read as it is by the next refresh, built on by the next update, backed up as it
// is; nothing of it is written over with what the repository held before.
class StoreWrittenAnyWayTest : public RepositoryStoreReplacementTest,
                               public ::testing::WithParamInterface<StoreWrite> {
  protected:
    void SetUp() override {
        RepositoryStoreReplacementTest::SetUp();
        twins = twinStores(root, [](ContextState& state, char mark) {
            state.classes.front().title = Text("Calculus " + std::string(4, mark));
        });
        writeStore(root, twins.first, StoreWrite::rename);
        repository.refresh();
        ASSERT_EQ(repository.state().classes.front().title, "Calculus LLLL");
    }

    std::string titleAtThePath() { return atThePath().classes.front().title.str(); }

    TwinStores twins;
};

TEST_P(StoreWrittenAnyWayTest, TheNextRefreshReadsTheCopy) {
    writeStore(root, twins.second, GetParam());
    repository.refresh();
    EXPECT_EQ(repository.state().classes.front().title, "Calculus XXXX");
    EXPECT_EQ(repository.state(), atThePath());
}

TEST_P(StoreWrittenAnyWayTest, TheNextUpdateBuildsOnTheCopyAndKeepsTheFileWhole) {
    writeStore(root, twins.second, GetParam());
    repository.update([](ContextState& state) { state.classes.front().courseCode = "MATH 2"; });
    const ContextState found = atThePath();
    EXPECT_EQ(found.classes.front().title, "Calculus XXXX") << "the copy's edit was written over";
    EXPECT_EQ(found.classes.front().courseCode, "MATH 2");
    EXPECT_EQ(repository.state(), found);
    SqliteDatabase direct = openStoreDirectly(root);
    SqliteStatement check = direct.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
}

TEST_P(StoreWrittenAnyWayTest, ABackupHoldsTheCopy) {
    writeStore(root, twins.second, GetParam());
    repository.exportBackup(temp / "Backup", false);
    const ContextState backedUp = decodeLibraryDocument(readFile(temp / "Backup" / "context.json"));
    EXPECT_EQ(backedUp.classes.front().title, "Calculus XXXX");
}

INSTANTIATE_TEST_SUITE_P(EveryWay, StoreWrittenAnyWayTest, ::testing::ValuesIn(kEveryStoreWrite),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace repository_store_replacement_test
}  // namespace velto
