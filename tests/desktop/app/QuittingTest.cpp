// The app started on a library and told to stop by a signal: it quits through the ordinary
// quit path with status 0 and leaves the library as it found it.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "tests/desktop/app/DesktopProcess.h"

namespace velto {
namespace quitting_test {

using testing::AppHome;
using testing::kAppTimeout;

TEST(QuittingTest, EachTerminationSignalQuitsCleanlyAndLeavesTheLibraryAsItWas) {
    struct Case {
        int signalNumber;
        const char* name;
    };
    for (Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        AppHome home;
        testing::fillLibrary(home.library());
        const testing::FolderSnapshot before = testing::snapshotFolder(home.library());

        testing::ChildProcess app =
            AppHome::launch({std::string(kProfileRootOption), home.library().string()});
        ASSERT_TRUE(home.waitUntilServing());
        app.kill(c.signalNumber);
        EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);

        EXPECT_EQ(testing::libraryWithoutWindowContext(home.library()), before)
            << "the library gains nothing but the remembered page";
    }
}

// Without options the app opens the default library in the user's data folder, creating it
// on the first start.
TEST(QuittingTest, AFirstStartWithoutOptionsCreatesTheDefaultLibrary) {
    AppHome home;
    const std::filesystem::path library =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Velto Desktop";

    testing::ChildProcess app = AppHome::launch({});
    ASSERT_TRUE(home.waitUntilServing());
    for (const char* name :
         {"Library.store", "payloads", "transaction.lock", "schema-version.json"})
        EXPECT_TRUE(std::filesystem::exists(library / name)) << name;
    EXPECT_EQ(std::filesystem::status(library).permissions(), std::filesystem::perms::owner_all);

    app.kill(SIGTERM);
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
}

}  // namespace quitting_test
}  // namespace velto
