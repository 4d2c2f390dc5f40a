#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/LibraryFolder.h"
#include "platform/JsonReader.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_opening_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

class RepositoryOpeningTest : public ::testing::Test {
  protected:
    // A library at `root` with one class and one material of it, at revision 2.
    StoredMaterial libraryWithOneMaterial() {
        ContextRepository repository(root);
        addClass(repository, fixtures::uuid(1));
        StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 1);
        addMaterial(repository, stored);
        return stored;
    }

    TempDirectory temp;
    std::filesystem::path root = temp / "library";
};

TEST_F(RepositoryOpeningTest, ANewFolderGetsThePrivateLayoutAndAnEmptyLibrary) {
    std::filesystem::path nested = temp / "missing" / "parent" / "library";
    mode_t mask = ::umask(022);
    ContextRepository repository(nested);
    ::umask(mask);

    EXPECT_EQ(modeOf(temp / "missing"), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(nested / "payloads"), 0700u);
    EXPECT_EQ(readFile(nested / "schema-version.json"), "1");
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(nested / "Library.store")));
    EXPECT_EQ(modeOf(nested / "Library.store"), 0600u);
    EXPECT_EQ(modeOf(nested / "transaction.lock"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(nested / "transaction.lock"), 0u);

    EXPECT_EQ(repository.state(), ContextState());
    EXPECT_EQ(repository.state().revision, 0u);
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_EQ(repository.rootURL(), nested);

    // The store holds the one table of the file format and no row until the first update.
    SqliteDatabase store = openStoreDirectly(nested);
    SqliteStatement schema = store.prepare("SELECT sql FROM sqlite_master WHERE type = 'table'");
    ASSERT_TRUE(schema.step());
    EXPECT_EQ(schema.columnText(0),
              "CREATE TABLE Snapshot (key TEXT NOT NULL UNIQUE, schemaVersion INTEGER NOT NULL, "
              "payload BLOB NOT NULL)");
    EXPECT_FALSE(schema.step());
    SqliteStatement rows = store.prepare("SELECT count(*) FROM Snapshot");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInteger(0), 0);
}

TEST_F(RepositoryOpeningTest, AnExistingFolderKeepsItsModeAndReopensWithItsDocument) {
    std::filesystem::create_directory(root);
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    {
        ContextRepository repository(root);
        addClass(repository, fixtures::uuid(1));
    }
    EXPECT_EQ(modeOf(root), 0755u);
    ContextRepository reopened(root);
    EXPECT_EQ(reopened.state().revision, 1u);
    EXPECT_EQ(reopened.state().classes.size(), 1u);
}

TEST_F(RepositoryOpeningTest, TheRootIsStandardizedWithoutResolvingLinks) {
    std::filesystem::create_directory(temp / "other");
    ContextRepository repository(temp.path().string() + "/other/../library/./");
    EXPECT_EQ(repository.rootURL(), root);
}

TEST_F(RepositoryOpeningTest, ALibraryInAFolderReachedThroughALinkOpensAndReopens) {
    // As a home folder reached through a link (/home -> /var/home): only the folders above the
    // library are links.
    std::filesystem::create_directory(temp / "var-home");
    std::filesystem::create_directory_symlink(temp / "var-home", temp / "home");
    const std::filesystem::path library = temp / "home" / "library";
    {
        ContextRepository repository(library);
        addClass(repository, fixtures::uuid(1));
    }
    ContextRepository reopened(library);
    EXPECT_EQ(reopened.rootURL(), library);
    EXPECT_EQ(reopened.state().classes.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "var-home" / "library" / "Library.store"));
}

TEST_F(RepositoryOpeningTest, AVersionFileOtherThanOneIsRefusedBeforeTheLockOrStoreIsTouched) {
    for (std::string content : {"2", "x", "", "\"1\"", "[1]", "1.5", "-1"}) {
        TempDirectory library;
        writeFile(library / "schema-version.json", content);
        expectRepositoryError([&] { ContextRepository repository(library.path()); },
                              Kind::unsupportedSchema);
        EXPECT_FALSE(std::filesystem::exists(library / "transaction.lock")) << content;
        EXPECT_FALSE(std::filesystem::exists(library / "Library.store")) << content;
    }
    for (std::string content : {"1", " 1\n"}) {
        TempDirectory library;
        { ContextRepository made(library.path()); }
        writeFile(library / "schema-version.json", content);
        EXPECT_NO_THROW(ContextRepository repository(library.path())) << content;
        EXPECT_EQ(readFile(library / "schema-version.json"), content);  // never rewritten
    }
}

// The app's opening makes a library only where there is none: it creates a store file only
// while the library is being made (no version file yet), and takes an empty one only then (its
// first open was cut short before the store's table was made). Any other store that holds no
// library (another program's database, an empty file where a library was: a copy still
// arriving, or one cut short), and a library that was made but has no store now (a sync client
// between deleting and writing it, a student moving it), is refused, and the folder is left as
// it was.
TEST_F(RepositoryOpeningTest, TheAppMakesALibraryOnlyWhereThereIsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> store;  // none: no store file
        bool versionFile;
        bool opens;
    };
    const std::string other = storeWithoutALibraryTable(temp.path());
    const Case cases[] = {
        {"another program's database", other, true, false},
        {"another program's database in WAL mode", inWalMode(temp.path(), other), true, false},
        {"another program's database, no version file", other, false, false},
        {"an empty store where a library was", "", true, false},
        {"an empty store of a library being made", "", false, true},
        {"no store where a library was", std::nullopt, true, false},
        {"no store of a library being made", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory scratch;
        const std::filesystem::path library = scratch / "library";
        // What a first open makes before the store, and a library keeps.
        std::filesystem::create_directory(library);
        std::filesystem::create_directory(library / "payloads");
        writeFile(library / "transaction.lock", "");
        if (c.versionFile) writeFile(library / "schema-version.json", "1");
        if (c.store) writeFile(library / "Library.store", *c.store);
        const std::vector<std::string> entries = entriesOf(library);
        if (!c.opens) {
            if (c.store && c.store->empty()) {
                EXPECT_THROW({ ContextRepository repository(library); }, IncompleteStoreError);
                EXPECT_TRUE(readFile(library / "Library.store").empty())
                    << "the store was written to";
            } else if (c.store) {
                expectRepositoryError([&] { ContextRepository repository(library); },
                                      Kind::unsupportedSchema);
                EXPECT_TRUE(readFile(library / "Library.store") == *c.store)
                    << "the store was written to";
            } else {
                EXPECT_THROW({ ContextRepository repository(library); }, FileNotFoundError);
            }
            EXPECT_EQ(entriesOf(library), entries);
            EXPECT_TRUE(std::filesystem::is_empty(library / "payloads"));
            continue;
        }
        try {
            {
                ContextRepository repository(library);
                EXPECT_EQ(repository.state(), ContextState());
                addClass(repository, fixtures::uuid(1));
            }
            EXPECT_EQ(readFile(library / "schema-version.json"), "1");
            ContextRepository reopened(library);
            EXPECT_EQ(reopened.state().classes.size(), 1u);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not opened: " << error.what();
        }
    }
}

// A made library whose store goes away while it is open: every operation that reads or
// writes the library fails, and nothing is made in the store's place, until it is back.
TEST_F(RepositoryOpeningTest, AStoreThatWentAwayIsMissedUntilItIsBack) {
    libraryWithOneMaterial();
    ContextRepository repository(root);
    const ContextState loaded = repository.state();
    const std::filesystem::path aside = temp / "Library.store.aside";
    std::filesystem::rename(root / "Library.store", aside);
    const std::vector<std::string> entries = entriesOf(root);
    EXPECT_THROW(repository.refresh(), FileNotFoundError);
    EXPECT_THROW(repository.update([](ContextState&) {}), FileNotFoundError);
    EXPECT_THROW({ ContextRepository(root, SnapshotStore::Opening::openOrCreate); },
                 FileNotFoundError);
    EXPECT_EQ(entriesOf(root), entries) << "something was made in the store's place";
    EXPECT_EQ(repository.state(), loaded);

    std::filesystem::rename(aside, root / "Library.store");
    repository.refresh();
    EXPECT_EQ(repository.state(), loaded);
    EXPECT_EQ(ContextRepository(root).state(), loaded);
}

// The agent bridge's open of an empty folder (a drive's mount point while the drive is away)
// makes nothing in it, not even the payloads folder.
TEST_F(RepositoryOpeningTest, TheBridgesOpenOfAnEmptyFolderMakesNothingInIt) {
    std::filesystem::create_directory(root);
    EXPECT_THROW({ ContextRepository repository(root, SnapshotStore::Opening::existingLibrary); },
                 FileNotFoundError);
    EXPECT_TRUE(std::filesystem::is_empty(root)) << "something was made in the empty folder";
}

// A store whose header's page count is not marked valid (the number it is valid for is not the
// change counter, as SQLite before 3.7.0 and some tools leave it) and overstates its pages is
// read by its size, as SQLite reads it, not waited for as one still arriving.
TEST_F(RepositoryOpeningTest, AStoreWhosePageCountIsNotMarkedValidIsReadByItsSize) {
    libraryWithOneMaterial();
    const ContextState loaded = ContextRepository(root).state();
    std::string store = readFile(root / "Library.store");
    const auto putBigEndian = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 3; i >= 0; --i, value >>= 8)
            store[offset + std::size_t(i)] = char(value & 0xff);
    };
    const auto bigEndianAt = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | std::uint8_t(store[offset + std::size_t(i)]);
        return value;
    };
    putBigEndian(28, bigEndianAt(28) + 3);  // three pages more than the file holds
    putBigEndian(92, bigEndianAt(24) - 1);  // valid for another change than the last
    replaceStoreByRename(root, store);
    EXPECT_EQ(ContextRepository(root).state(), loaded);
    EXPECT_EQ(ContextRepository(root, SnapshotStore::Opening::existingLibrary).state(), loaded);
}

// A document a tool left with a revision below 0 is told as the library's document damaged,
// with where and what the student can do, not as a number that does not fit a type.
TEST_F(RepositoryOpeningTest, ADocumentWithANegativeRevisionIsToldAsDamaged) {
    libraryWithOneMaterial();
    std::string document = *documentAtThePath(root);
    const std::size_t at = document.find("\"revision\":");
    ASSERT_NE(at, std::string::npos);
    const std::size_t digits = at + std::string("\"revision\":").size();
    document.replace(digits, document.find_first_not_of("0123456789", digits) - digits, "-1");
    {
        ContextRepository repository(root);
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeDocument(document, 1);
    }
    try {
        ContextRepository repository(root);
        ADD_FAILURE() << "a damaged document was opened";
    } catch (const JsonDecodeError& error) {
        EXPECT_STREQ(error.what(),
                     "The library's document is damaged at “revision”: Expected a whole number "
                     "from 0 up. Restore a backup of the library, or recover one to a new "
                     "library.");
    }
}

TEST_F(RepositoryOpeningTest, AnOversizedOrLinkedVersionFileIsAnUnsafePath) {
    std::filesystem::create_directory(root);
    writeFile(root / "schema-version.json", std::string(1024, ' ') + "1");
    expectRepositoryError([&] { ContextRepository repository(root); }, Kind::unsafePath);
    std::filesystem::remove(root / "schema-version.json");
    writeFile(temp / "version", "1");
    std::filesystem::create_symlink(temp / "version", root / "schema-version.json");
    expectRepositoryError([&] { ContextRepository repository(root); }, Kind::unsafePath);
    EXPECT_FALSE(std::filesystem::exists(root / "transaction.lock"));
}

TEST_F(RepositoryOpeningTest, LinksAndItemsOfTheWrongKindAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& library,
                           const std::filesystem::path& elsewhere)>
            arrange;
        std::function<std::filesystem::path(const std::filesystem::path& library)> openAt;
        Kind kind;
    };
    auto sameRoot = [](const std::filesystem::path& library) { return library; };
    const Case cases[] = {
        {"root is a link to a folder",
         [](auto& library, auto& elsewhere) {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::remove(library);
             std::filesystem::create_directory_symlink(elsewhere, library);
         },
         sameRoot, Kind::unsafePath},
        {"root is a file",
         [](auto& library, auto&) {
             std::filesystem::remove(library);
             writeFile(library, "");
         },
         sameRoot, Kind::unsafePath},
        {"payloads is a link",
         [](auto& library, auto& elsewhere) {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, library / "payloads");
         },
         sameRoot, Kind::unsafePath},
        {"store is a link",
         [](auto& library, auto& elsewhere) {
             writeFile(elsewhere, "");
             std::filesystem::create_symlink(elsewhere, library / "Library.store");
         },
         sameRoot, Kind::unsafePath},
        {"store is a folder",
         [](auto& library, auto&) { std::filesystem::create_directory(library / "Library.store"); },
         sameRoot, Kind::unsafePath},
        {"store is a named pipe",
         [](auto& library, auto&) { ::mkfifo((library / "Library.store").c_str(), 0600); },
         sameRoot, Kind::unsafePath},
        {"lock is a link",
         [](auto& library, auto& elsewhere) {
             writeFile(elsewhere, "");
             std::filesystem::create_symlink(elsewhere, library / "transaction.lock");
         },
         sameRoot, Kind::lockUnavailable},
        {"lock is a dangling link",
         [](auto& library, auto& elsewhere) {
             std::filesystem::create_symlink(elsewhere, library / "transaction.lock");
         },
         sameRoot, Kind::lockUnavailable},
        {"lock is a folder",
         [](auto& library, auto&) {
             std::filesystem::create_directory(library / "transaction.lock");
         },
         sameRoot, Kind::lockUnavailable},
        {"lock is a FIFO",
         [](auto& library, auto&) { ::mkfifo((library / "transaction.lock").c_str(), 0600); },
         sameRoot, Kind::unsafePath},
        {"root is a relative path", [](auto&, auto&) {},
         [](auto&) { return std::filesystem::path("relative/library"); }, Kind::unsafePath},
    };
    // The app's opening, which may make a library, and the bridge's, which takes only one that
    // is there.
    using enum SnapshotStore::Opening;
    for (const Case& c : cases) {
        for (const SnapshotStore::Opening opening : {openOrCreate, existingLibrary}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(opening == openOrCreate ? "open or create" : "existing library");
            TempDirectory scratch;
            std::filesystem::path library = scratch / "library";
            std::filesystem::create_directory(library);
            c.arrange(library, scratch / "elsewhere");
            // The bridge's opening looks for the store before anything else in a real folder.
            struct stat root {};
            if (opening == existingLibrary && ::lstat(library.c_str(), &root) == 0 &&
                S_ISDIR(root.st_mode) && !somethingExistsAt(library / "Library.store")) {
                writeFile(library / "Library.store", "");
            }
            expectRepositoryError([&] { ContextRepository repository(c.openAt(library), opening); },
                                  c.kind);
            // Nothing was created through a link.
            std::error_code ignored;
            if (std::filesystem::is_directory(scratch / "elsewhere", ignored)) {
                EXPECT_TRUE(std::filesystem::is_empty(scratch / "elsewhere"));
            } else if (std::filesystem::exists(scratch / "elsewhere", ignored)) {
                EXPECT_EQ(std::filesystem::file_size(scratch / "elsewhere"), 0u);
            }
        }
    }
}

TEST_F(RepositoryOpeningTest, AMissingPayloadIsListedAndLeavesTheListOnceItIsBack) {
    const StoredMaterial stored = libraryWithOneMaterial();
    const PayloadReference& original = stored.records.revision.original;
    std::filesystem::rename(blobPath(root, original), temp / "saved.blob");

    ContextRepository repository(root);
    EXPECT_EQ(repository.state().revision, 2u);
    ASSERT_EQ(repository.unavailablePayloads().size(), 1u);
    EXPECT_EQ(repository.unavailablePayloads()[0], original);
    EXPECT_THROW(repository.payloadData(original), FileNotFoundError);

    std::filesystem::rename(temp / "saved.blob", blobPath(root, original));
    repository.refresh();
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_EQ(repository.payloadData(original), stored.originalBytes);
}

// An open that leaves the payloads to the first refresh lists none, and the quick refresh
// leaves the audit to a full one, which lists the missing payload.
TEST_F(RepositoryOpeningTest, AnOpenThatLeavesThePayloadsToTheFirstRefreshListsThemThen) {
    const StoredMaterial stored = libraryWithOneMaterial();
    const PayloadReference& original = stored.records.revision.original;
    std::filesystem::remove(blobPath(root, original));

    ContextRepository repository(root, SnapshotStore::Opening::openOrCreate,
                                 ContextRepository::PayloadCheck::atFirstRefresh);
    EXPECT_EQ(repository.state().revision, 2u) << "the document is read and checked all the same";
    EXPECT_FALSE(repository.auditsCurrentDocument());
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_EQ(repository.refreshIfQuick(), ContextRepository::QuickRefresh::auditBehind);
    EXPECT_TRUE(repository.unavailablePayloads().empty());

    repository.refresh();
    EXPECT_TRUE(repository.auditsCurrentDocument());
    ASSERT_EQ(repository.unavailablePayloads().size(), 1u);
    EXPECT_EQ(repository.unavailablePayloads()[0], original);
}

TEST_F(RepositoryOpeningTest, ARemovedLibraryFolderMakesLaterOperationsLoseTheLock) {
    ContextRepository repository(root);
    addClass(repository, fixtures::uuid(1));
    std::filesystem::remove_all(root);

    expectRepositoryError([&] { repository.refresh(); }, Kind::lockUnavailable);
    expectRepositoryError([&] { repository.update([](ContextState&) {}); }, Kind::lockUnavailable);
    expectRepositoryError([&] { repository.storePayload("x", "text/plain"); },
                          Kind::lockUnavailable);
    EXPECT_EQ(repository.state().revision, 1u);
    EXPECT_FALSE(std::filesystem::exists(root));
}

// A library folder read-only as a whole, lock file included ("chmod -R a-w"): the locks need
// no write access to their file, so the library opens and reads, before and after it became
// read-only, and only a save fails, with the sentence that says why. Nothing is added to the
// folder.
TEST_F(RepositoryOpeningTest, ALibraryReadOnlyAsAWholeOpensReadsAndRefusesToSave) {
    const StoredMaterial stored = libraryWithOneMaterial();
    const std::string notWritable =
        "This library cannot be saved because its folder is not writable. Make the folder "
        "writable, or open a library in a folder you can write to.";
    auto saveFailure = [&](ContextRepository& repository) -> std::string {
        try {
            addClass(repository, fixtures::uuid(2));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "saved";
    };
    auto entries = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::filesystem::path> before = entries();
    ContextRepository openedEarlier(root);
    {
        ReadOnlyFolder readOnly(root, ReadOnlyFolder::Reach::wholeTree);
        ContextRepository openedLater(root);
        for (ContextRepository* repository : {&openedEarlier, &openedLater}) {
            repository->refresh();
            EXPECT_EQ(repository->state().revision, 2u);
            EXPECT_TRUE(repository->unavailablePayloads().empty());
            EXPECT_EQ(repository->payloadData(stored.records.revision.original),
                      stored.originalBytes);
            EXPECT_EQ(saveFailure(*repository), notWritable);
            EXPECT_EQ(repository->state().revision, 2u);
        }
        EXPECT_EQ(entries(), before);
    }

    // Without a lock file a read-only folder cannot be locked, and none is made in it.
    std::filesystem::remove(root / "transaction.lock");
    ReadOnlyFolder readOnly(root, ReadOnlyFolder::Reach::wholeTree);
    expectRepositoryError([&] { ContextRepository reopened(root); }, Kind::lockUnavailable);
    expectRepositoryError([&] { openedEarlier.refresh(); }, Kind::lockUnavailable);
    EXPECT_FALSE(std::filesystem::exists(root / "transaction.lock"));
}

TEST(RepositoryDefaultRootTest, IsVeltoDesktopInTheUsersDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(ContextRepository::defaultRootURL(), "/data/home/Velto Desktop");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/someone", 1);
    EXPECT_EQ(ContextRepository::defaultRootURL(),
              std::filesystem::path(std::getenv("HOME")) / ".local/share/Velto Desktop");
    if (saved) {
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace repository_opening_test
}  // namespace velto
