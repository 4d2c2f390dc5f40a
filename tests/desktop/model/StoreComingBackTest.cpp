// A library whose folder empties while the app runs (a drive not mounted yet, a sync client's
// folder): the app makes nothing in its place, and shows it again once it is back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/OwnMounts.h"

namespace velto {
namespace store_coming_back_test {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::TemporaryLibrary;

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

}  // namespace store_coming_back_test
}  // namespace velto
