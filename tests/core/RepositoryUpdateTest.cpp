/*
 * Exercises how a ContextRepository replaces its stored document through update() and picks up
 * other writers' documents through refresh(). Each test starts with an empty library in its own
 * temporary folder and commits through the fixture's repository, through a second one on the same
 * root, or through both. Results are checked in the cached state, and often again through a
 * freshly opened repository, which has to read them from disk. Later tests damage blobs or the
 * stored row behind the repository's back to see what an update or a failed refresh leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_update_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

class RepositoryUpdateTest : public ::testing::Test {
  protected:
    // The order of these members matters: root is built from temp and repository from root, and
    // destruction runs in reverse, so the repository is gone before its folder.
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository repository{root};
};

TEST_F(RepositoryUpdateTest, EveryCommittedUpdateRaisesTheRevisionByOneWhateverTheChangeWrote) {
    repository.update([](ContextState&) {});
    EXPECT_EQ(repository.state().revision, 1u);
    for (int i = 0; i < 6; ++i) repository.update([](ContextState&) {});
    ASSERT_EQ(repository.state().revision, 7u);

    // The number a change writes is overwritten by the commit: the stored revision 7 gives 8, not
    // 1000 or 1001.
    repository.update([](ContextState& state) { state.revision = 1000; });
    EXPECT_EQ(repository.state().revision, 8u);
    ContextRepository reopened(root);
    EXPECT_EQ(reopened.state().revision, 8u);
}

TEST_F(RepositoryUpdateTest, AChangeThatThrowsStoresNothing) {
    addClass(repository, fixtures::uuid(1));
    struct Refusal : std::runtime_error {
        Refusal() : std::runtime_error("refused") {}
    };
    EXPECT_THROW(repository.update([](ContextState& state) {
        // Emptying the classes before the throw makes a leak visible: the count below would be 0
        // instead of 1.
        state.classes.clear();
        throw Refusal();
    }),
                 Refusal);
    EXPECT_EQ(repository.state().revision, 1u);
    EXPECT_EQ(repository.state().classes.size(), 1u);
    ContextRepository reopened(root);
    EXPECT_EQ(reopened.state(), repository.state());
}

TEST_F(RepositoryUpdateTest, AChangeWorksOnTheStoredDocumentNotTheCachedOne) {
    ContextRepository other(root);
    addClass(repository, fixtures::uuid(1));
    // `other` still caches the empty library; its update must keep the class added above.
    addClass(other, fixtures::uuid(2));
    // The second update counts from the stored revision 1, not from the 0 that `other` had cached,
    // so it commits 2.
    EXPECT_EQ(other.state().revision, 2u);
    EXPECT_EQ(other.state().classes.size(), 2u);

    // Another repository's commit does not reach this one's cached state until it refreshes.
    EXPECT_EQ(repository.state().revision, 1u);
    repository.refresh();
    EXPECT_EQ(repository.state(), other.state());
}

TEST_F(RepositoryUpdateTest, ANewRevisionWhosePayloadIsMissingOrWrongIsNotCommitted) {
    addClass(repository, fixtures::uuid(1));
    // These records are only built in memory; no blob is stored for them, so the update cannot
    // find the payload they name.
    fixtures::MaterialWithRevision missing =
        fixtures::material(fixtures::uuid(1), fixtures::uuid(10), fixtures::uuid(11), "Missing");
    EXPECT_THROW(repository.update([&](ContextState& state) {
        state.materials.push_back(missing.material);
        state.materialRevisions.push_back(missing.revision);
    }),
                 FileNotFoundError);

    StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 2);
    // Here the blobs are stored, but the reference claims one byte more than the text has, so the
    // payload is found and then refused.
    stored.records.revision.text->byteCount += 1;
    expectRepositoryError(
        [&] {
            repository.update([&](ContextState& state) {
                state.materials.push_back(stored.records.material);
                state.materialRevisions.push_back(stored.records.revision);
            });
        },
        Kind::invalidPayload);

    // Revision 1 comes from adding the class; neither refused update used up a number.
    EXPECT_EQ(repository.state().revision, 1u);
    ContextRepository reopened(root);
    EXPECT_EQ(reopened.state().revision, 1u);
    EXPECT_TRUE(reopened.state().materials.empty());
}

TEST_F(RepositoryUpdateTest, ACommittedMaterialsPayloadsReadBackAndAreAudited) {
    addClass(repository, fixtures::uuid(1));
    StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 1);
    addMaterial(repository, stored);
    // Storing the payloads commits nothing by itself: the class made revision 1 and the material's
    // records revision 2.
    EXPECT_EQ(repository.state().revision, 2u);
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_EQ(repository.payloadData(stored.records.revision.original), stored.originalBytes);
    EXPECT_EQ(repository.payloadData(*stored.records.revision.text), stored.textBytes);
}

// Every committed update audits what it commits, not only what it adds: a payload of the
// library lost or damaged since is listed as soon as any update lands, without a refresh.
TEST_F(RepositoryUpdateTest, ACommittedUpdateListsThePayloadsLostOrDamagedSince) {
    addClass(repository, fixtures::uuid(1));
    StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 1);
    addMaterial(repository, stored);
    ASSERT_TRUE(repository.unavailablePayloads().empty());
    const PayloadReference& lost = stored.records.revision.original;
    const PayloadReference& damaged = *stored.records.revision.text;
    std::filesystem::remove(blobPath(root, lost));
    corruptInPlace(blobPath(root, damaged));

    // The change touches only a title, so the two payloads can be listed only if the audit covers
    // the whole document.
    repository.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    std::vector<std::string> listed;
    for (const PayloadReference& reference : repository.unavailablePayloads())
        listed.push_back(reference.sha256.str());
    std::vector<std::string> expected{lost.sha256.str(), damaged.sha256.str()};
    // Only the expected hashes are sorted, so the comparison also requires unavailablePayloads()
    // to list its references in ascending hash order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(RepositoryUpdateTest, ARefreshSeesAnotherWritersDocumentAndKeepsItsOwnOnFailure) {
    ContextRepository other(root);
    addClass(other, fixtures::uuid(1));
    repository.refresh();
    EXPECT_EQ(repository.state(), other.state());

    // Unchanged bytes: the refresh keeps the same document.
    repository.refresh();
    EXPECT_EQ(repository.state(), other.state());

    // Other bytes of the same document (another writer's whitespace): the same object.
    const std::shared_ptr<const ContextState> before = repository.snapshot();
    SqliteDatabase store = openStoreDirectly(root);
    // The trailing space changes the stored bytes but not the JSON they decode to. The payload is
    // cast to text for the concatenation and back to a blob for storage.
    store.execute("UPDATE Snapshot SET payload = CAST(CAST(payload AS TEXT) || ' ' AS BLOB)");
    repository.refresh();
    // This compares pointers, not contents: an equal document decoded into a new object would
    // fail.
    EXPECT_EQ(repository.snapshot(), before);

    // An empty array is well-formed JSON but no library document, so the refresh throws and the
    // cached state has to survive it.
    store.execute("UPDATE Snapshot SET payload = CAST('[]' AS BLOB)");
    EXPECT_ANY_THROW(repository.refresh());
    EXPECT_EQ(repository.state(), other.state());
}

TEST_F(RepositoryUpdateTest, ASnapshotKeepsItsRevisionWhileRefreshesAndUpdatesReplaceTheCurrent) {
    addClass(repository, fixtures::uuid(1));
    const std::shared_ptr<const ContextState> taken = repository.snapshot();
    // A copy by value, because comparing the snapshot with itself could not show a change made in
    // place.
    const ContextState asTaken = *taken;
    ASSERT_EQ(taken->revision, 1u);

    // Another process commits; the refresh moves the repository on, not the snapshot.
    ContextRepository other(root);
    addClass(other, fixtures::uuid(2));
    repository.refresh();
    EXPECT_EQ(repository.state().revision, 2u);
    EXPECT_EQ(*taken, asTaken);
    EXPECT_EQ(taken->classes.size(), 1u);

    // Nor does an update of this repository, nor a failed refresh.
    addClass(repository, fixtures::uuid(3));
    EXPECT_EQ(repository.state().classes.size(), 3u);
    EXPECT_EQ(*taken, asTaken);
    const std::shared_ptr<const ContextState> current = repository.snapshot();
    // state() refers to the very object that snapshot() shares, so a holder of the snapshot keeps
    // that document alive after the repository moves on.
    EXPECT_EQ(&repository.state(), current.get());
    SqliteDatabase store = openStoreDirectly(root);
    store.execute("UPDATE Snapshot SET payload = CAST('[]' AS BLOB)");
    EXPECT_ANY_THROW(repository.refresh());
    EXPECT_EQ(repository.snapshot(), current);
    EXPECT_EQ(*taken, asTaken);
}

}  // namespace repository_update_test
}  // namespace velto
