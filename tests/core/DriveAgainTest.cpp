// A library on a drive that goes away and comes back as another device: a USB drive plugged in
// again (ext4 on another loop device: another device number, the same inodes), a btrfs volume
// that got another device number, an exFAT drive through FUSE, whose inode numbers FUSE hands out
// anew at each mount, in the order files are looked up (LoopDrive.h). A writer killed in the middle
// of its commit leaves a hot journal on the drive; once the drive is back, every opener opens the
// library as it was before the dead commit (or as the commit made it, where it passed its commit
// point), never refused, with no journal left to apply and none set aside: the journal is the
// library's own wherever the drive came back. And where the drive refuses renames that may not
// replace (exFAT through FUSE), the journal of a store replaced by a copy is still set aside, and
// the copy opens as it came. The writers die at the sample of their commits' changes of the disk
// that DeadCommitTest meets, the openers taking turns; VELTO_DEAD_COMMIT_EVERY_POINT=1 meets every
// change with every opener.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "tests/support/DeadCommit.h"
#include "tests/support/FileTesting.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace drive_again_test {

namespace fs = std::filesystem;
using namespace velto::testing;
using namespace velto::testing::dead_commit;

// A fifth of DeadCommitTest's library: a document of 76 KB, two pages of 64 KiB and their
// overflow, which every commit still writes in several pages (about 19 changes of the disk),
// while the copy made for each kill point stays quick on exFAT through FUSE, where every one of
// its 240 blobs is a request to the driver and a search of a folder read from its start.
const LibrarySize kSize{.materials = 60, .spareMaterials = 60, .emptyClasses = 160};

// Sparse: only what is written takes room on this machine's disk. A library takes about a
// megabyte on the drive, and the libraries of one shape lie on it at once (57 where every kill
// point meets every opener).
constexpr int kDriveMegabytes = 1024;

// Which file the system says is at `path`: what a journal judged by place remembers of it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
void PrintTo(const FileIdentity& identity, std::ostream* out) {
    *out << "device " << major(identity.device) << ":" << minor(identity.device) << ", inode "
         << identity.inode;
}
FileIdentity identityOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

// One library a writer died in, and who opens it once the drive is back.
struct CrashedLibrary {
    fs::path root;
    Shape shape = Shape::grows;
    int killAt = 0;
    int changes = 0;
    std::size_t opener = 0;
    FileIdentity storeBefore;
};

class DriveAgainTest : public ::testing::TestWithParam<FileSystem> {
  protected:
    // The commit of `shape` undisturbed: the document it makes, and its changes of the disk.
    std::pair<std::string, int> undisturbed(const fs::path& base, Shape shape) {
        const fs::path root = base.parent_path() / "undisturbed";
        fs::remove_all(root);
        fs::copy(base, root, fs::copy_options::recursive);
        const WriterRun run = runWriter(root, shape, 0, kSize);
        EXPECT_FALSE(run.killed);
        std::pair<std::string, int> made{*documentAtThePath(root), run.changes};
        fs::remove_all(root);
        return made;
    }
};

TEST_P(DriveAgainTest, ALibraryADeadWriterLeftOpensAsBeforeOnceItsDriveIsBack) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    LoopDrive drive(temp / "drive", GetParam(), kDriveMegabytes);
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    const fs::path base = temp / "drive" / "base";
    buildDeadCommitLibrary(base, kSize);
    const std::string before = *documentAtThePath(base);
    const std::vector<Opener> openers = libraryOpeners();
    const fs::path scratch = temp / "scratch";
    fs::create_directories(scratch);

    std::size_t turn = 0;
    int made = 0;
    for (Shape shape : {Shape::grows, Shape::shrinks, Shape::keepsSize}) {
        const auto [after, changes] = undisturbed(base, shape);
        ASSERT_GT(changes, 4) << nameOf(shape);
        // The drive goes away once for each shape, with every library a writer died in.
        std::vector<CrashedLibrary> left;
        for (int killAt = 1; killAt <= changes; ++killAt) {
            if (!meets(shape, killAt, changes)) continue;
            for (std::size_t o = 0; o < openers.size(); ++o) {
                if (!everyPoint() && o != turn % openers.size()) continue;
                CrashedLibrary dead{.root = temp / "drive" / ("crashed " + std::to_string(++made)),
                                    .shape = shape,
                                    .killAt = killAt,
                                    .changes = changes,
                                    .opener = o,
                                    .storeBefore = {}};
                fs::copy(base, dead.root, fs::copy_options::recursive);
                ASSERT_TRUE(runWriter(dead.root, shape, killAt, kSize).killed);
                dead.storeBefore = identityOf(dead.root / "Library.store");
                left.push_back(std::move(dead));
            }
            ++turn;
        }

        drive.plugInAgain();

        for (const CrashedLibrary& dead : left) {
            const Opener& opener = openers[dead.opener];
            SCOPED_TRACE(nameOf(GetParam()) + ", " + nameOf(shape) + ", killed before its change " +
                         std::to_string(dead.killAt) + " of " + std::to_string(dead.changes) +
                         ", opened by " + opener.name + " once the drive was back");
            // FUSE numbers files as they are looked up, counting from the mount: the stores here
            // were numbered after a thousand blobs before, and are among the first looked up now.
            ASSERT_NE(identityOf(dead.root / "Library.store"), dead.storeBefore)
                << "the drive came back with the store as the same file";
            const Opened opened = openWith(opener, dead.root, scratch);
            EXPECT_TRUE(opened.refusal.empty()) << opened.refusal;
            EXPECT_TRUE(opened.document == before || opened.document == after)
                << "the library opened neither as before the dead commit nor as the commit made "
                   "it";
            EXPECT_FALSE(hotJournalBeside(dead.root)) << "a journal is left to apply";
            EXPECT_EQ(journalsSetAsideIn(dead.root), 0)
                << "the library's own journal was set aside";
            fs::remove_all(dead.root);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PluggedInAgain, DriveAgainTest,
                         ::testing::Values(FileSystem::ext4, FileSystem::btrfs,
                                           FileSystem::exfatThroughFuse),
                         [](const auto& info) {
                             switch (info.param) {
                                 case FileSystem::ext4:
                                     return std::string("Ext4OnAnotherLoopDevice");
                                 case FileSystem::btrfs:
                                     return std::string("BtrfsWithAnotherDeviceNumber");
                                 case FileSystem::exfatThroughFuse:
                                     return std::string("ExfatThroughFuseWithNewInodeNumbers");
                                 default:
                                     return std::string("Other");
                             }
                         });

// exFAT through FUSE answers renameat2(RENAME_NOREPLACE) with EINVAL: the journal of a store
// that a copy replaced is set aside all the same, and the copy opens as it came.
TEST(DriveWithoutRenamesThatMayNotReplaceTest, TheJournalOfAReplacedStoreIsSetAside) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    LoopDrive drive(temp / "drive", FileSystem::exfatThroughFuse, kDriveMegabytes);
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    const fs::path base = temp / "drive" / "base";
    buildDeadCommitLibrary(base, kSize);
    // The library as another machine changed it from the same revision, put back by a student.
    const std::string copy = editedStoreCopy(base, "other-machine", [](ContextState& state) {
        state.classes.front().title = Text("Changed elsewhere");
    });
    const std::string copyDocument = [&] {
        const fs::path holder = temp / "copy-holder";
        fs::create_directories(holder);
        writeFile(holder / "Library.store", copy);
        return *documentAtThePath(holder);
    }();
    const std::vector<Opener> openers = libraryOpeners();
    const fs::path scratch = temp / "scratch";
    fs::create_directories(scratch);

    const Shape shape = Shape::grows;
    const int changes = [&] {
        const fs::path root = temp / "drive" / "undisturbed";
        fs::copy(base, root, fs::copy_options::recursive);
        return runWriter(root, shape, 0, kSize).changes;
    }();
    int journalsLeft = 0;
    std::size_t turn = 0;
    for (int killAt = 1; killAt <= changes; ++killAt) {
        if (!meets(shape, killAt, changes)) continue;
        const Opener& opener = openers[turn++ % openers.size()];
        SCOPED_TRACE(nameOf(shape) + ", killed before its change " + std::to_string(killAt) +
                     ", opened by " + opener.name);
        const fs::path root = temp / "drive" / "crashed";
        fs::remove_all(root);
        fs::copy(base, root, fs::copy_options::recursive);
        ASSERT_TRUE(runWriter(root, shape, killAt, kSize).killed);
        const bool leftAJournal = hotJournalBeside(root);
        journalsLeft += leftAJournal;
        replaceStoreByRename(root, copy);

        const Opened opened = openWith(opener, root, scratch);
        EXPECT_TRUE(opened.refusal.empty()) << opened.refusal;
        EXPECT_TRUE(opened.document == copyDocument) << "the copy was changed";
        EXPECT_FALSE(hotJournalBeside(root)) << "a journal is left to apply";
        EXPECT_EQ(journalsSetAsideIn(root), leftAJournal ? 1 : 0)
            << "the dead commit's journal is not set aside once";
    }
    EXPECT_GT(journalsLeft, 0) << "no writer died with its journal ready to roll back";
}

// What else moves a file or folder into place without replacing what is there works on such a
// drive too: a backup exported onto it, and a restore of a library on it (its recovery copy and
// its payloads moved in).
TEST(DriveWithoutRenamesThatMayNotReplaceTest, ABackupAndARestoreOnTheDriveComplete) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    LoopDrive drive(temp / "drive", FileSystem::exfatThroughFuse, kDriveMegabytes);
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    const fs::path root = temp / "drive" / "library";
    buildDeadCommitLibrary(root, kSize);
    ContextRepository repository(root);
    const std::string before = *repository.heldDocument().storedBytes;
    repository.exportBackup(temp / "drive" / "backup", false);
    repository.update([](ContextState& state) { state.classes.front().title = Text("Changed"); });
    repository.restoreBackup(temp / "drive" / "backup");
    EXPECT_EQ(ContextRepository(root).state().classes.front().title,
              SnapshotStore::decodeState(before).classes.front().title);
    EXPECT_FALSE(entriesOf(root / "backups").empty()) << "no recovery copy was kept";
}

}  // namespace drive_again_test
}  // namespace velto
