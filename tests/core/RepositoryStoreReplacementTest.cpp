// A store file replaced by rename while a repository is open (a sync client, or a copy put back
// by hand): the repository reads and writes the file now at the library's path, never the one
// it opened first, and never turns a replacement that holds no library into one.

#include <gtest/gtest.h>

#include "core/ContextRepository.h"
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

// Half a copy, or a file of another program: refused, written to by nothing, and followed
// again once a library is back at the path.
TEST_F(RepositoryStoreReplacementTest, AReplacementWithoutALibraryIsRefusedAndLeftAsItIs) {
    const std::string library = readFile(root / "Library.store");
    const std::pair<const char*, std::string> replacements[] = {
        {"empty file", ""}, {"another table", storeWithoutALibraryTable(temp.path())}};
    for (const auto& [name, bytes] : replacements) {
        SCOPED_TRACE(name);
        const ContextState loaded = repository.state();
        replaceStoreByRename(root, bytes);
        expectRepositoryError([&] { repository.refresh(); }, Kind::unsupportedSchema);
        expectRepositoryError([&] { repository.update([](ContextState&) {}); },
                              Kind::unsupportedSchema);
        EXPECT_TRUE(readFile(root / "Library.store") == bytes) << "the store was written to";
        EXPECT_EQ(repository.state(), loaded);

        replaceStoreByRename(root, library);
        repository.update([](ContextState& state) { state.classes.front().title = "Back"; });
        EXPECT_EQ(atThePath().classes.front().title, "Back");
    }
}

}  // namespace repository_store_replacement_test
}  // namespace velto
