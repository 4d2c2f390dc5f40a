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

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "tests/support/DeadCommit.h"
#include "tests/support/FileTesting.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace dead_commit_test {

namespace fs = std::filesystem;
using namespace velto::testing;
using namespace velto::testing::dead_commit;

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

}  // namespace dead_commit_test
}  // namespace velto
