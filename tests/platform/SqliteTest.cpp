/*
 * Drives SqliteDatabase, its statements and its transactions against real files in a temporary
 * folder. Some tests cover SQL behaviour: bound values, rollback, errors and the data version. The
 * others cover how a path is opened: which links are refused, what mode a new file gets, and how
 * checkBeforeWriting may look at an existing file before the open changes it. Those tests compare
 * raw file bytes and folder listings, so connections are closed, by scope, before the files are
 * read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Sqlite.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace sqlite_test {

using testing::TempDirectory;

// GoogleTest builds a new fixture for each test, so each starts with its own temporary folder and
// no store.
class SqliteTest : public ::testing::Test {
  protected:
    TempDirectory temp;

    SqliteDatabase openStore(const std::string& name = "store") {
        // With a create mode the open makes a missing file and also accepts one that exists, so
        // calling this twice gives two connections to one store.
        return SqliteDatabase::open(temp / name, SqliteDatabase::OpenOptions{.createMode = 0600});
    }
};

std::string pragma(SqliteDatabase& db, const std::string& name) {
    SqliteStatement statement = db.prepare("PRAGMA " + name);
    // An EXPECT, because the ASSERT macros return nothing and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(statement.step());
    return statement.columnText(0);
}

// The names of the tables the database holds, one a line.
std::string tableNames(SqliteDatabase& db) {
    // Each name ends in a newline, so one table gives "kept\n". The query sets no order, so exact
    // comparison suits a database with a single table.
    std::string names;
    SqliteStatement tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.step()) names += tables.columnText(0) + "\n";
    return names;
}

TEST_F(SqliteTest, CreatesAPrivateFileWithARollbackJournalAndFullSync) {
    // A mask of 022 takes away only write permission for group and others, so it cannot turn a
    // wider mode into 0600; the mode has to come from the open. The mask belongs to the whole
    // process, so it is put back straight after.
    mode_t mask = ::umask(022);
    SqliteDatabase db = openStore();
    ::umask(mask);
    EXPECT_EQ(testing::modeOf(temp / "store"), 0600u);
    EXPECT_EQ(pragma(db, "journal_mode"), "delete");
    EXPECT_EQ(pragma(db, "synchronous"), "2");  // FULL
}

TEST_F(SqliteTest, WithoutACreateModeAMissingFileIsAnError) {
    // Told as missing, in the sentence of any missing file, rather than as SQLite's "unable to
    // open database file".
    EXPECT_THROW(SqliteDatabase::open(temp / "absent", {}), FileNotFoundError);
    // The failed open must not leave an empty file behind, which a later open would find.
    EXPECT_FALSE(std::filesystem::exists(temp / "absent"));
}

TEST_F(SqliteTest, RefusesASymbolicLink) {
    { openStore("real"); }
    // The target is a working database, so the link alone is the reason for the refusal.
    std::filesystem::create_symlink(temp / "real", temp / "link");
    EXPECT_THROW(SqliteDatabase::open(temp / "link", {}), SqliteError);
    // Creating over a dangling link does not follow it either.
    std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
    // Which exception is thrown is left open; what counts is that no file appears at the link's
    // target.
    EXPECT_ANY_THROW(openStore("dangling"));
    EXPECT_FALSE(std::filesystem::exists(temp / "nowhere"));
}

TEST_F(SqliteTest, OpensAStoreUnderALinkAboveItsFolderButNotThroughALinkedFolder) {
    // In home/library/store the link is home, one level above the folder that holds the store, and
    // that is allowed. Further down, linked points at library itself, so in linked/store the
    // holding folder is the link, and that is refused.
    std::filesystem::create_directories(temp / "real" / "library");
    std::filesystem::create_directory_symlink(temp / "real", temp / "home");
    {
        SqliteDatabase db = SqliteDatabase::open(temp / "home" / "library" / "store",
                                                 SqliteDatabase::OpenOptions{.createMode = 0600});
        db.execute("CREATE TABLE kept (value TEXT)");
        db.execute("INSERT INTO kept VALUES ('written through the link')");
    }
    // symlink_status does not follow a link at the end of the path, so this shows that the store
    // itself is a regular file in the real folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(temp / "real" / "library" / "store")));
    SqliteDatabase reopened = SqliteDatabase::open(temp / "home" / "library" / "store", {});
    SqliteStatement read = reopened.prepare("SELECT value FROM kept");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.columnText(0), "written through the link");
    // The look before writing follows the same rules.
    std::string seen;
    const SqliteDatabase::OpenOptions looking{
        .checkBeforeWriting = [&](SqliteDatabase& look) { seen = tableNames(look); }};
    SqliteDatabase::open(temp / "home" / "library" / "store", looking);
    EXPECT_EQ(seen, "kept\n");

    std::filesystem::create_directory_symlink(temp / "real" / "library", temp / "linked");
    EXPECT_THROW(SqliteDatabase::open(temp / "linked" / "store", {}), SqliteError);
    // The same store was accepted by its other path with these options, so the linked folder
    // decides, with or without a look.
    EXPECT_THROW(SqliteDatabase::open(temp / "linked" / "store", looking), SqliteError);
}

TEST_F(SqliteTest, BoundValuesRoundTripExactly) {
    SqliteDatabase db = openStore();
    db.execute("CREATE TABLE t (i INTEGER, s TEXT, b BLOB)");
    // The length is given because the text starts with a zero byte and would otherwise end there:
    // two control bytes, five letters and two quotes make 9.
    std::string blob("\0\x01quote'\"", 9);
    // Parameters count from 1, while the columns read below count from 0.
    db.prepare("INSERT INTO t VALUES (?, ?, ?)")
        .bindInteger(1, INT64_MIN)
        .bindText(2, "Robert'); DROP TABLE t;--")
        .bindBlob(3, blob)
        .run();
    // typeof(b) shows that the value was stored as a blob; the bytes alone could also have come
    // back from a text column.
    SqliteStatement rows = db.prepare("SELECT i, s, b, typeof(b) FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInteger(0), INT64_MIN);
    EXPECT_EQ(rows.columnText(1), "Robert'); DROP TABLE t;--");
    EXPECT_EQ(rows.columnBlob(2), blob);
    EXPECT_EQ(rows.columnText(3), "blob");
    EXPECT_FALSE(rows.step());
}

TEST_F(SqliteTest, ATransactionLeftWithoutCommitRollsBack) {
    SqliteDatabase db = openStore();
    db.execute("CREATE TABLE t (i INTEGER)");
    try {
        // Leaving the block by the exception destroys the transaction before the handler runs, and
        // that destruction has to roll back the insert.
        SqliteTransaction transaction(db, SqliteTransaction::Kind::immediate);
        db.prepare("INSERT INTO t VALUES (1)").run();
        throw std::runtime_error("abandon");
    } catch (const std::runtime_error&) {
    }
    {
        // SQLite refuses to begin a transaction inside another, so this line also fails if the
        // first one was left open.
        SqliteTransaction transaction(db, SqliteTransaction::Kind::immediate);
        db.prepare("INSERT INTO t VALUES (2)").run();
        transaction.commit();
    }
    // group_concat puts all rows into one string: "2" if the first insert was undone, but both
    // numbers if it was kept.
    SqliteStatement rows = db.prepare("SELECT group_concat(i) FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnText(0), "2");
}

TEST_F(SqliteTest, ErrorsCarryTheResultCodeAndMessage) {
    SqliteDatabase db = openStore();
    try {
        db.execute("SELECT * FROM missing_table");
        // Reached only if the bad query raised nothing, which would otherwise pass unnoticed.
        FAIL();
    } catch (const SqliteError& error) {
        EXPECT_NE(std::string(error.what()).find("missing_table"), std::string::npos);
        EXPECT_NE(error.resultCode(), 0);
    }
}

TEST_F(SqliteTest, DataVersionMovesOnlyForOtherConnectionsCommits) {
    SqliteDatabase first = openStore();
    SqliteDatabase second = openStore();
    first.execute("CREATE TABLE t (i INTEGER)");
    // Taken after the table is made, and compared only with later values from the same connection,
    // since the number means nothing between connections.
    std::int64_t before = first.dataVersion();
    first.execute("INSERT INTO t VALUES (1)");
    EXPECT_EQ(first.dataVersion(), before);
    second.execute("INSERT INTO t VALUES (2)");
    EXPECT_NE(first.dataVersion(), before);
}

// Another program's database, in WAL mode as many keep theirs, in a folder whose name holds the
// characters that mean something in a URI. The look sees its tables; a refusal leaves it byte
// for byte as it was, with nothing beside it; one that is accepted is written in the rollback
// journal's mode.
TEST_F(SqliteTest, ACheckBeforeWritingSeesTheFileAsItIsAndARefusalLeavesItSo) {
    const std::filesystem::path folder = temp / "odd ?name#100% ";
    std::filesystem::create_directory(folder);
    const std::filesystem::path path = folder / "other.sqlite";
    {
        // Closing the last connection moves the WAL content into the main file and removes the
        // files beside it, so the bytes read next are the whole database.
        SqliteDatabase other = SqliteDatabase::open(path, {.createMode = 0600});
        other.execute("PRAGMA journal_mode=WAL");
        other.execute("CREATE TABLE Notes (body TEXT)");
        other.execute("INSERT INTO Notes VALUES ('kept')");
    }
    const std::string bytes = testing::readFile(path);
    // Bytes 18 and 19 of a SQLite header are its write and read versions, 2 for WAL and 1 for a
    // rollback journal, so the mode shows without opening the file.
    ASSERT_EQ(bytes.substr(18, 2), std::string("\x02\x02")) << "in WAL mode";
    // A type local to this test can come only from the callback, so catching it proves that the
    // open lets the callback's exception through unchanged.
    struct Refused {};
    std::string seen;
    EXPECT_THROW(SqliteDatabase::open(path, {.checkBeforeWriting =
                                                 [&](SqliteDatabase& look) {
                                                     seen = tableNames(look);
                                                     throw Refused();
                                                 }}),
                 Refused);
    EXPECT_EQ(seen, "Notes\n");
    // Compared inside EXPECT_TRUE so that a failure prints the message and not two binary files.
    EXPECT_TRUE(testing::readFile(path) == bytes) << "the refused file was written to";
    EXPECT_EQ(testing::entriesOf(folder), std::vector<std::string>{"other.sqlite"});

    {
        SqliteDatabase accepted = SqliteDatabase::open(
            path, {.checkBeforeWriting = [&](SqliteDatabase& look) { seen = tableNames(look); }});
        EXPECT_EQ(pragma(accepted, "journal_mode"), "delete");
        EXPECT_EQ(pragma(accepted, "synchronous"), "2");
        SqliteStatement notes = accepted.prepare("SELECT body FROM Notes");
        ASSERT_TRUE(notes.step());
        EXPECT_EQ(notes.columnText(0), "kept");
    }
    // Now the header has changed: an accepted open converts the file itself, not just its own
    // connection.
    EXPECT_EQ(testing::readFile(path).substr(18, 2), std::string("\x01\x01"));
    EXPECT_EQ(testing::entriesOf(folder), std::vector<std::string>{"other.sqlite"});
}

// A file the open makes is its own and empty: not looked at. One that was there is.
TEST_F(SqliteTest, AFileTheOpenMakesIsNotLookedAt) {
    int looks = 0;
    // One set of options serves both opens. The first finds no file and makes it; the second finds
    // that file, so the create mode goes unused and the look takes place.
    const SqliteDatabase::OpenOptions options{
        .createMode = 0600, .checkBeforeWriting = [&](SqliteDatabase&) { ++looks; }};
    SqliteDatabase::open(temp / "store", options);
    EXPECT_EQ(looks, 0);
    SqliteDatabase::open(temp / "store", options);
    EXPECT_EQ(looks, 1);
}

// A file put at the path while the first one is looked at was never looked at: the open ends
// before anything is written to either.
TEST_F(SqliteTest, AFileReplacedDuringTheLookEndsTheOpenUnwritten) {
    const std::filesystem::path path = temp / "store";
    // Both files are WAL databases with the same table, so the replacement can be refused only for
    // being a different file, not for what it holds.
    for (const char* name : {"store", "replacement"}) {
        SqliteDatabase other = SqliteDatabase::open(temp / name, {.createMode = 0600});
        other.execute("PRAGMA journal_mode=WAL");
        other.execute("CREATE TABLE Notes (body TEXT)");
    }
    const std::string replacement = testing::readFile(temp / "replacement");
    // The callback returns normally after the rename, so the error has to come from the open's own
    // check that the path still leads to the file it looked at.
    EXPECT_THROW(SqliteDatabase::open(path, {.checkBeforeWriting =
                                                 [&](SqliteDatabase&) {
                                                     std::filesystem::rename(temp / "replacement",
                                                                             path);
                                                 }}),
                 FileChangedError);
    EXPECT_TRUE(testing::readFile(path) == replacement) << "the replacement was written to";
    // The rename used up the name "replacement", and no journal or WAL file may have appeared
    // beside the store.
    EXPECT_EQ(testing::entriesOf(temp.path()), std::vector<std::string>{"store"});
}

}  // namespace sqlite_test
}  // namespace velto
