// A library whose store is away when the app starts, or whose folder empties while it runs (a
// sync client between deleting and writing the store, a drive not mounted yet): the app waits for
// it, makes nothing in its place, and shows it once it is back and whole, however it comes back
// (renamed into place whole, or written in place a piece at a time, as cp does).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace store_coming_back_test {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::TemporaryLibrary;

const std::string kOpenFailure =
    "The library could not be opened. Your files have been preserved. ";
const std::string kIncomplete =
    "The library file is incomplete: it may still be arriving, or was cut short. Nothing was "
    "changed.";

// Adds `bytes` at the end of the file, creating it, as a copy being written does.
void append(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ASSERT_GT(written, 0) << std::strerror(errno);
        bytes.remove_prefix(std::size_t(written));
    }
    ::close(fd);
}

// A made library with one class; its store is taken away before the app starts.
class StoreComingBackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
        });
        stored_ = library_.repository().state();
        bytes_ = testing::readFile(store());
        fs::remove(store());
    }
    fs::path store() const { return library_.root() / "Library.store"; }
    std::string away() const {
        return "Could not inspect \"" + store().string() + "\": No such file or directory.";
    }

    TemporaryLibrary library_;
    ContextState stored_;
    std::string bytes_;
    FakeHost host_;
};

// Written back as cp writes it, its first 4,096 bytes one poll and the rest by the next: the
// first part is told, once, as a store still arriving, every poll tries again, and the poll
// after the last byte shows the library.
TEST_F(StoreComingBackTest, AStoreWrittenBackInPiecesIsShownOnceItIsWhole) {
    WorkspaceModel model(host_, library_.launch());
    model.init();
    EXPECT_EQ(model.errorMessage(), kOpenFailure + away());

    append(store(), std::string_view(bytes_).substr(0, 4'096));
    testing::pollAndWait(model);
    EXPECT_FALSE(model.isReady());
    EXPECT_EQ(model.errorMessage(), kOpenFailure + kIncomplete);
    model.setErrorMessage(std::nullopt);
    model.pollLocalChanges();
    EXPECT_TRUE(model.libraryWorkRunning()) << "each poll tries the store again";
    testing::waitForLibraryWork(model);
    EXPECT_EQ(model.errorMessage(), std::nullopt) << "told once";
    EXPECT_TRUE(testing::readFile(store()) == bytes_.substr(0, 4'096)) << "written to";

    append(store(), std::string_view(bytes_).substr(4'096));
    testing::pollAndWait(model);
    ASSERT_TRUE(model.isReady());
    EXPECT_EQ(model.state(), stored_);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

// A store that holds no library the app opens (another program's database) will not become one
// by itself: told once, not opened again at every poll, and opened once another file (the
// library's own store) takes its place.
TEST_F(StoreComingBackTest, AStoreHoldingNoLibraryIsToldOnceAndTriedAgainWhenItChanges) {
    testing::replaceStoreByRename(library_.root(),
                                  testing::storeWithoutALibraryTable(library_.folder()));
    WorkspaceModel model(host_, library_.launch());
    model.init();
    EXPECT_EQ(model.errorMessage(),
              kOpenFailure + "This library or backup uses an unsupported version.");
    model.setErrorMessage(std::nullopt);
    for (int poll = 0; poll < 3; ++poll) {
        model.pollLocalChanges();
        EXPECT_FALSE(model.libraryWorkRunning()) << "opened again at poll " << poll;
    }
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    testing::replaceStoreByRename(library_.root(), bytes_);
    testing::pollAndWait(model);
    ASSERT_TRUE(model.isReady());
    EXPECT_EQ(model.state(), stored_);
}

// The folder of a library the app shows empties while it runs: polls, refreshes and a page
// change make nothing in it (no lock, no remembered page, no payloads folder), and the library
// shown stays until the library is back.
void emptiedFolderIsGivenNothing(const LaunchEnvironment& launch, const fs::path& served,
                                 const std::function<void()>& takeAway,
                                 const std::function<void()>& bringBack) {
    FakeHost host;
    WorkspaceModel model(host, launch);
    model.init();
    ASSERT_TRUE(model.isReady()) << model.errorMessage().value_or("");
    const ContextState shown = model.state();
    ASSERT_EQ(shown.classes.size(), 1u);

    takeAway();
    ASSERT_TRUE(fs::is_empty(served));
    testing::pollAndWait(model);
    testing::refreshAndWait(model);
    model.setSelection(WorkspaceRoute::review());
    model.waitUntilPageRemembered();
    testing::pollAndWait(model);
    EXPECT_EQ(testing::entriesOf(served), std::vector<std::string>{}) << "made in the folder";
    EXPECT_EQ(model.errorMessage(),
              "The library could not be refreshed. Current context is preserved. Could not "
              "inspect \"" +
                  (served / "Library.store").string() + "\": No such file or directory.");
    EXPECT_EQ(model.state(), shown);

    model.setErrorMessage(std::nullopt);
    bringBack();
    testing::pollAndWait(model);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    model.setSelection(WorkspaceRoute::welcome());
    model.waitUntilPageRemembered();
    EXPECT_TRUE(fs::exists(served / "window-context.json")) << "the page is remembered again";
}

// Where nothing can be mounted, an empty folder put in the library's place stands for the
// empty mount point.
TEST(StoreComingBack, AnEmptiedLibraryFolderIsGivenNothingUntilTheLibraryIsBack) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    const fs::path aside = library.folder() / "aside";
    emptiedFolderIsGivenNothing(
        library.launch(), library.root(),
        [&] {
            fs::rename(library.root(), aside);
            fs::create_directory(library.root());
        },
        [&] {
            fs::remove(library.root());
            fs::rename(aside, library.root());
        });
}

// The library on a drive mounted at the folder the app opens, pulled out while the app has its
// files open.
TEST(StoreComingBack, ALibraryOnADriveThatIsPulledOutIsGivenNothingUntilItIsBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive needs root";
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    const fs::path mounted = library.folder() / "mounted";
    testing::BoundDrive drive(library.root(), mounted);
    LaunchEnvironment launch = testing::testLaunch(
        {std::string(kProfileRootOption), mounted.string()}, {}, library.folder() / "home");
    launch.temporaryFolder = library.folder();
    emptiedFolderIsGivenNothing(
        launch, mounted, [&] { drive.detach(); }, [&] { drive.mount(); });
}

// Found by the random rounds below: a store written over in place after the app's open read it
// and before the refresh that follows failed that refresh, and the window went ready on no
// library at all. It shows the library as it was opened, says why it could not be refreshed,
// and shows the store as it is once it is whole.
TEST(StoreComingBack, AStoreWrittenOverJustAfterTheOpenLeavesTheOpenedLibraryShown) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    const ContextState opened = library.repository().state();
    const std::string bytes = testing::readFile(library.root() / "Library.store");
    library.update([](ContextState& state) { state.classes.front().title = "Later"; });
    const ContextState later = library.repository().state();
    const std::string laterBytes = testing::readFile(library.root() / "Library.store");
    testing::writeStore(library.root(), bytes, testing::StoreWrite::copyInPlace);

    FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.initInBackground();
    // The open has read the library; its result waits for the main thread.
    ASSERT_TRUE(waitForWorkers(std::chrono::seconds(60)));
    testing::writeStore(library.root(), std::string_view(laterBytes).substr(0, 4'096),
                        testing::StoreWrite::copyInPlace);
    ASSERT_TRUE(testing::pumpUntil([&] { return model.hasStartedUp(); }));
    testing::waitForLibraryWork(model);
    EXPECT_TRUE(model.isReady());
    EXPECT_EQ(model.state(), opened);
    EXPECT_EQ(model.errorMessage(),
              "The library could not be refreshed. Current context is preserved. " + kIncomplete);

    model.setErrorMessage(std::nullopt);
    testing::writeStore(library.root(), laterBytes, testing::StoreWrite::copyInPlace);
    testing::pollAndWait(model);
    EXPECT_EQ(model.state(), later);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The store written back at random moments of the app's polls and opens, in random pieces.

// How a round writes the store back.
enum class WriteBack {
    growing,               // cp: made, then written a piece at a time
    cutShortThenAgain,     // another copy begun and cut short, truncated, then this one in pieces
    renamedWhole,          // written in pieces beside the store, then renamed over it
    olderCopyThenInPlace,  // another copy renamed in whole, then this one written over it
};
const char* nameOf(WriteBack way) {
    switch (way) {
        case WriteBack::growing:
            return "growing";
        case WriteBack::cutShortThenAgain:
            return "cutShortThenAgain";
        case WriteBack::renamedWhole:
            return "renamedWhole";
        case WriteBack::olderCopyThenInPlace:
            return "olderCopyThenInPlace";
    }
    return "?";
}

// A copy of the store and the library it holds.
struct StoreCopy {
    std::string bytes;
    ContextState state;
};

// Each round starts an app on the library while its store is away, and a writer brings one of
// three copies back one way, in up to four pieces with pauses of up to a few milliseconds,
// while the app polls at random moments (its opens run on a worker, so the file also changes
// while it is being opened). At no moment does the app show a library other than a copy being
// written at the path (a copy's document may all be there before its last page is), nor a
// library at all before one is; once the store is whole, the app shows it after one poll. Set
// VELTO_FAULT_ROUNDS for more rounds, VELTO_FAULT_SEED to replay a failure.
TEST(StoreComingBack, AStoreWrittenBackAtRandomIsShownOnceWholeAndNothingElseMeanwhile) {
    TemporaryLibrary library;
    std::vector<StoreCopy> copies;
    for (int version = 0; version < 3; ++version) {
        library.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(10 + version)));
        });
        copies.push_back(
            {testing::readFile(library.root() / "Library.store"), library.repository().state()});
    }
    const fs::path store = library.root() / "Library.store";
    const fs::path beside = library.root() / ".Library.store.partial";

    const auto [rounds, seed] = testing::faultRounds(150);
    std::mt19937_64 random(seed);
    auto below = [&](std::size_t bound) { return std::size_t(random() % bound); };
    for (int round = 0; round < rounds; ++round) {
        const WriteBack way = WriteBack(below(4));
        const std::size_t target = below(copies.size());
        const std::size_t other = (target + 1 + below(copies.size() - 1)) % copies.size();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                     nameOf(way));
        fs::remove(store);
        fs::remove(beside);

        // Which copies the file has begun to hold: each is noted before its first byte reaches
        // the path, so the app never sees one before it is noted. A copy only begun and cut
        // short never holds its whole library: it is not noted.
        std::vector<std::atomic<bool>> atThePath(copies.size());
        // Cut points and pauses are drawn before the writer starts: one generator, one thread.
        auto pieces = [&](const std::string& bytes) {
            std::vector<std::size_t> cuts{0, bytes.size()};
            for (std::size_t i = below(4); i > 0; --i) cuts.push_back(below(bytes.size()));
            std::sort(cuts.begin(), cuts.end());
            return cuts;
        };
        const std::vector<std::size_t> targetCuts = pieces(copies[target].bytes);
        const std::size_t otherCut = 1 + below(copies[other].bytes.size() - 1);
        std::vector<int> pauses;
        for (int i = 0; i < 8; ++i) pauses.push_back(int(below(4'000)));
        // The moments of the polls depend on the timing; drawn apart, the rounds replay alike.
        std::mt19937_64 pollMoments(seed + std::uint64_t(round));

        FakeHost host;
        WorkspaceModel model(host, library.launch());
        model.init();
        ASSERT_FALSE(model.isReady());

        std::atomic<bool> writing = true;
        std::jthread writer([&] {
            std::size_t pause = 0;
            auto rest = [&] { ::usleep(useconds_t(pauses[pause++ % pauses.size()])); };
            auto writeInPieces = [&](const fs::path& file) {
                const std::string& bytes = copies[target].bytes;
                if (file == store) atThePath[target] = true;
                for (std::size_t i = 0; i + 1 < targetCuts.size(); ++i) {
                    append(file, std::string_view(bytes).substr(targetCuts[i],
                                                                targetCuts[i + 1] - targetCuts[i]));
                    rest();
                }
            };
            switch (way) {
                case WriteBack::growing:
                    writeInPieces(store);
                    break;
                case WriteBack::cutShortThenAgain:
                    append(store, std::string_view(copies[other].bytes).substr(0, otherCut));
                    rest();
                    ::truncate(store.c_str(), 0);
                    rest();
                    writeInPieces(store);
                    break;
                case WriteBack::renamedWhole:
                    writeInPieces(beside);
                    atThePath[target] = true;
                    fs::rename(beside, store);
                    rest();
                    break;
                case WriteBack::olderCopyThenInPlace:
                    append(beside, copies[other].bytes);
                    atThePath[other] = true;
                    fs::rename(beside, store);
                    rest();
                    ::truncate(store.c_str(), 0);
                    rest();
                    writeInPieces(store);
                    break;
            }
            writing = false;
        });

        auto expectOnlyWholeCopiesShown = [&] {
            if (!model.isReady()) return;
            bool written = false;
            for (std::size_t i = 0; i < copies.size(); ++i) {
                written = written || (atThePath[i] && model.state() == copies[i].state);
            }
            EXPECT_TRUE(written) << "shows a library the file did not hold: revision "
                                 << model.state().revision;
        };
        while (writing) {
            model.pollLocalChanges();
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::microseconds(pauses[pollMoments() % pauses.size()]);
            while (std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            expectOnlyWholeCopiesShown();
        }
        writer.join();
        testing::waitForLibraryWork(model);
        expectOnlyWholeCopiesShown();

        testing::pollAndWait(model);
        ASSERT_TRUE(model.isReady()) << model.errorMessage().value_or("");
        ASSERT_EQ(model.state(), copies[target].state);
    }
}

}  // namespace store_coming_back_test
}  // namespace velto
