/*
 * Checks how a library's single Snapshot row is written, bounded and refused. The tests commit
 * through the repository, then change the store behind it, with SQL on a second connection or
 * through SnapshotStore, and look at what refresh, update or a fresh opening reports. Refused
 * calls are followed by a comparison with the stored bytes or the loaded state noted beforehand.
 * Direct SnapshotStore writes happen under an exclusive LibraryLock, which is given up at the end
 * of its block before the repository is refreshed, updated or reopened.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/ContextRepository.h"
#include "core/SnapshotStore.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_snapshot_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

class RepositorySnapshotTest : public ::testing::Test {
  protected:
    // Declaration order matters: root is built from temp and repository from root. Destruction
    // runs in reverse, so the repository goes before the directory object.
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository repository{root};

    // Runs SQL on the store as another tool would, outside the repository.
    void alterStore(const std::string& sql) {
        SqliteDatabase store = openStoreDirectly(root);
        store.execute(sql);
    }
    // Reads the first row the query yields and looks no further, so a second row goes unnoticed
    // here. The check is EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot be
    // used in a function returning a string.
    std::string storedPayload() {
        SqliteDatabase store = openStoreDirectly(root);
        SqliteStatement row = store.prepare("SELECT payload FROM Snapshot");
        EXPECT_TRUE(row.step());
        return row.columnBlob(0);
    }
};

TEST_F(RepositorySnapshotTest, TheFirstUpdateWritesTheOneRowWithTheCompactDocument) {
    repository.update([](ContextState& state) {
        ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(1));
        // The slash is there for the encoder, which must write it as \/ and read it back as a
        // plain slash.
        enrollment.title = "Input/Output";
        state.classes.push_back(enrollment);
    });
    SqliteDatabase store = openStoreDirectly(root);
    SqliteStatement rows =
        store.prepare("SELECT key, schemaVersion, typeof(payload), payload FROM Snapshot");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnText(0), "library");
    EXPECT_EQ(rows.columnInteger(1), 1);
    EXPECT_EQ(rows.columnText(2), "blob");
    // The blob is taken before the next step, which leaves this row; that step returning false
    // proves there is no second one.
    std::string document = rows.columnBlob(3);
    EXPECT_FALSE(rows.step());

    EXPECT_EQ(document, encodeLibraryDocument(repository.state()));
    EXPECT_NE(document.find(R"("Input\/Output")"), std::string::npos);
    // JSON escapes line breaks inside strings, so a raw one could only come from indented output.
    EXPECT_EQ(document.find('\n'), std::string::npos);
    ContextRepository reopened(root);
    EXPECT_EQ(reopened.state().classes.at(0).title, "Input/Output");
}

TEST_F(RepositorySnapshotTest, ARowOfAnotherFormIsAnUnsupportedSchemaAndKeepsTheLoadedState) {
    addClass(repository, fixtures::uuid(1));
    const ContextState loaded = repository.state();
    const std::string document = storedPayload();

    // Each statement spoils one column and leaves the others valid. The last keeps the payload's
    // content but turns its storage class from blob to text.
    const char* alterations[] = {
        "UPDATE Snapshot SET key = 'Library'",
        "UPDATE Snapshot SET schemaVersion = 2",
        "UPDATE Snapshot SET payload = CAST(payload AS TEXT)",
    };
    for (const char* alteration : alterations) {
        SCOPED_TRACE(alteration);
        alterStore(alteration);
        expectRepositoryError([&] { repository.refresh(); }, Kind::unsupportedSchema);
        expectRepositoryError([&] { repository.update([](ContextState&) {}); },
                              Kind::unsupportedSchema);
        expectRepositoryError([&] { ContextRepository reopened(root); }, Kind::unsupportedSchema);
        EXPECT_EQ(repository.state(), loaded);

        // Restores all three columns so the next alteration is tested alone. There is no WHERE
        // clause because the key itself may be the altered column.
        SqliteDatabase store = openStoreDirectly(root);
        store.prepare("UPDATE Snapshot SET key = 'library', schemaVersion = 1, payload = ?")
            .bindBlob(1, document)
            .run();
    }
}

TEST_F(RepositorySnapshotTest, ADocumentOfAnotherSchemaVersionIsRefused) {
    ContextState other;
    other.schemaVersion = 2;
    std::string document = encodeLibraryDocument(other);
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeDocument(document, 1);
    }
    expectRepositoryError([&] { repository.refresh(); }, Kind::unsupportedSchema);
    // decodeState sees only the document, so this refusal comes from the version inside it and not
    // from the row's columns.
    expectRepositoryError([&] { SnapshotStore::decodeState(document); }, Kind::unsupportedSchema);
}

TEST_F(RepositorySnapshotTest, OpeningReportsTheFirstRuleADocumentBreaksAsARefreshDoes) {
    // Two classes of one identity (checked early) and one digest named with two sizes (checked
    // last, but also met when the opening collects the payloads it audits).
    ContextState broken;
    broken.classes = {fixtures::enrollment(fixtures::uuid(1)),
                      fixtures::enrollment(fixtures::uuid(1))};
    const PayloadReference pinned{
        .sha256 = Text(std::string(64, 'a')), .byteCount = 3, .mediaType = Text("text/plain")};
    PayloadReference resized = pinned;
    resized.byteCount = 4;
    broken.pinnedPayloads = {pinned, resized};
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeDocument(encodeLibraryDocument(broken), 1);
    }
    const char* firstRule = "duplicate identifiers or record limit exceeded";
    expectRepositoryError([&] { repository.refresh(); }, Kind::invalidState, firstRule);
    expectRepositoryError([&] { ContextRepository reopened(root); }, Kind::invalidState, firstRule);

    // With one class left the identity rule holds, and the digest named with sizes 3 and 4 is what
    // remains to be reported.
    broken.classes.pop_back();
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeDocument(encodeLibraryDocument(broken), 1);
    }
    expectRepositoryError([&] { ContextRepository reopened(root); }, Kind::invalidPayload);
}

TEST_F(RepositorySnapshotTest, TwoRowsAreRefusedByReadingAndWritingAndNothingChanges) {
    addClass(repository, fixtures::uuid(1));
    alterStore("INSERT INTO Snapshot (key, schemaVersion, payload) VALUES ('other', 1, x'7B7D')");
    const std::string before = storedPayload();

    expectRepositoryError([&] { repository.refresh(); }, Kind::invalidState,
                          "multiple state snapshots");
    expectRepositoryError([&] { addClass(repository, fixtures::uuid(2)); }, Kind::invalidState,
                          "multiple state snapshots");
    {
        // Writing through the store skips the repository's update, which shows that the write
        // refuses a second row by itself.
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        expectRepositoryError([&] { repository.snapshotStore().writeState(ContextState()); },
                              Kind::invalidState, "multiple state snapshots");
    }
    EXPECT_EQ(storedPayload(), before);
    // Revision 1 comes from the first addClass; the refused one did not raise it.
    EXPECT_EQ(repository.state().revision, 1u);
}

TEST_F(RepositorySnapshotTest, TheSixtyFourMebibyteBoundHoldsForReadingAndWriting) {
    const std::string exact(SnapshotStore::maximumStateBytes, ' ');
    LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
    SnapshotStore& store = repository.snapshotStore();

    store.writeDocument(exact, 1);
    EXPECT_EQ(store.readDocument()->size(), exact.size());

    // One byte over the limit is refused, and the full-size document written before it must still
    // be there.
    expectRepositoryError([&] { store.writeDocument(exact + " ", 1); }, Kind::invalidState,
                          "library size limit exceeded");
    EXPECT_EQ(store.readDocument()->size(), exact.size());

    // A row written by another tool past the bound is refused before it is loaded.
    alterStore("UPDATE Snapshot SET payload = zeroblob(67108865)");
    expectRepositoryError([&] { store.readDocument(); }, Kind::unsupportedSchema);
}

TEST_F(RepositorySnapshotTest, AStoredRevisionAtItsMaximumCannotBeRaised) {
    addClass(repository, fixtures::uuid(1));
    ContextState atMaximum = repository.state();
    atMaximum.revision = std::numeric_limits<std::uint64_t>::max();
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(atMaximum);
    }
    const std::string before = storedPayload();
    // The repository still has revision 1 loaded, so the overflow shows that update counts from
    // the stored revision: adding 1 to the maximum would wrap to 0.
    expectRepositoryError([&] { addClass(repository, fixtures::uuid(2)); }, Kind::invalidState,
                          "revision overflow");
    EXPECT_EQ(storedPayload(), before);
    // The maximum itself is still readable; only raising it fails.
    repository.refresh();
    EXPECT_EQ(repository.state().revision, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(repository.state().classes.size(), 1u);
}

TEST_F(RepositorySnapshotTest, AStoredDocumentThatIsNotJsonFailsWithTheReadersError) {
    addClass(repository, fixtures::uuid(1));
    // The cast keeps the payload a blob, so the row's form is accepted and the JSON reader is what
    // fails.
    alterStore("UPDATE Snapshot SET payload = CAST('{not json' AS BLOB)");
    EXPECT_THROW(repository.refresh(), JsonDecodeError);
    EXPECT_EQ(repository.state().classes.size(), 1u);
}

}  // namespace repository_snapshot_test
}  // namespace velto
