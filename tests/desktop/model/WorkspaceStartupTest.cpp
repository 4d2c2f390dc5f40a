// The model's start-up: opening (or creating) the library, the alert when it cannot be opened,
// the demo folder, and the diagnostic selections.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace workspace_startup_test {

using Field = WorkspaceModel::Field;
using testing::FakeHost;
using testing::FieldRecorder;
using testing::modeOf;
using testing::TemporaryLibrary;

const std::string kOpenFailure =
    "The library could not be opened. Your files have been preserved. ";

TEST(WorkspaceStartupTest, AMissingFolderBecomesAWorkingLibraryAndTheModelEndsReadyOnHome) {
    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel model(host, library.launch());
    EXPECT_EQ(model.rootURL(), library.root());
    EXPECT_FALSE(std::filesystem::exists(library.root())) << "construction touches nothing";

    FieldRecorder recorder(model);
    model.init();

    EXPECT_TRUE(model.isReady());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    ASSERT_NE(model.repository(), nullptr);
    EXPECT_EQ(model.selection(), WorkspaceRoute::welcome());
    EXPECT_TRUE(std::filesystem::is_regular_file(library.root() / "Library.store"));
    EXPECT_TRUE(std::filesystem::is_regular_file(library.root() / "transaction.lock"));
    EXPECT_TRUE(std::filesystem::is_directory(library.root() / "payloads"));
    // Nothing was selected, so no page was remembered; the empty library is the empty mirror.
    EXPECT_FALSE(std::filesystem::exists(library.root() / "window-context.json"));
    EXPECT_EQ(recorder.fields, std::vector<Field>{Field::isReady});

    // The library is usable: another writer's class reaches the model.
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    testing::refreshAndWait(model);
    EXPECT_EQ(model.state().classes.size(), 1u);
}

// A library in a folder this user cannot write to as a whole ("chmod -R a-w", lock file
// included) opens for reading, whether it became read-only before the launch or while the app
// ran. Before the launch it says at once, and once, why it cannot be saved; a save is refused
// with the same sentence, and the polls raise nothing.
TEST(WorkspaceStartupTest, AReadOnlyLibraryOpensWithTheReasonItCannotBeSaved) {
    const std::string sentence =
        "This library cannot be saved because its folder is not writable. Make the folder "
        "writable, or open a library in a folder you can write to.";
    for (bool readOnlyAtLaunch : {true, false}) {
        SCOPED_TRACE(readOnlyAtLaunch ? "read-only at launch" : "made read-only while running");
        TemporaryLibrary library;
        library.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
        });
        FakeHost host;
        WorkspaceModel model(host, library.launch());
        FieldRecorder recorder(model);
        std::optional<testing::ReadOnlyFolder> readOnly;
        if (readOnlyAtLaunch)
            readOnly.emplace(library.root(), testing::ReadOnlyFolder::Reach::wholeTree);
        model.init();
        if (!readOnlyAtLaunch)
            readOnly.emplace(library.root(), testing::ReadOnlyFolder::Reach::wholeTree);

        EXPECT_TRUE(model.isReady());
        EXPECT_EQ(model.state().classes.size(), 1u);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        const std::optional<std::string> notice =
            readOnlyAtLaunch ? std::optional(sentence) : std::nullopt;
        EXPECT_EQ(model.notice(), notice);
        for (int poll = 0; poll < 3; ++poll) model.pollLocalChanges();
        EXPECT_EQ(model.errorMessage(), std::nullopt) << "the polls read the library";
        EXPECT_EQ(recorder.count(Field::notice), readOnlyAtLaunch ? 1 : 0);

        model.setClassArchived(fixtures::uuid(7), true);
        EXPECT_EQ(model.errorMessage(), sentence);
        EXPECT_FALSE(model.state().classes.front().archived);
    }

    // A writable library opens with no such notice.
    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel writable(host, library.launch());
    writable.init();
    EXPECT_EQ(writable.notice(), std::nullopt);
}

TEST(WorkspaceStartupTest, ADamagedLibraryIsLeftUntouchedAndTheModelStaysNotReady) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    testing::writeFile(library.root() / "Library.store",
                       std::string(4096, 'x'));  // not a database any more
    std::filesystem::permissions(
        library.root() / "Library.store",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The window context names a page: nothing may read or rewrite it.
    testing::writeFile(library.root() / "window-context.json", R"({"review":{}})");
    const testing::FolderSnapshot before = testing::snapshotFolder(library.root());

    FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();

    EXPECT_EQ(model.errorMessage(),
              kOpenFailure + "The store reported an error: file is not a database (code 26).");
    EXPECT_FALSE(model.isReady());
    EXPECT_EQ(model.repository(), nullptr);
    EXPECT_EQ(model.selection(), WorkspaceRoute::welcome());
    testing::refreshAndWait(model);  // nothing to refresh
    model.setSelection(WorkspaceRoute::review());
    EXPECT_EQ(testing::snapshotFolder(library.root()), before);
}

// A library whose store was replaced by a file that holds no library (another program's
// database, or a copy of the store still arriving: empty so far) is not made an empty library
// over the student's payloads: the start-up says it cannot be opened, and why, and neither it
// nor the polls after it write anything in the folder.
TEST(WorkspaceStartupTest, AStoreThatHoldsNoLibraryIsNotMadeOne) {
    struct Replacement {
        const char* name;
        std::function<std::string(const std::filesystem::path&)> bytes;
        std::string sentence;
    };
    const Replacement replacements[] = {
        {"another program's database in WAL mode",
         [](auto& scratch) {
             return testing::inWalMode(scratch, testing::storeWithoutALibraryTable(scratch));
         },
         "This library or backup uses an unsupported version."},
        {"an empty file", [](auto&) { return std::string(); },
         "The library file is incomplete: it may still be arriving, or was cut short. Nothing "
         "was changed."},
    };
    for (const auto& [name, replacement, sentence] : replacements) {
        SCOPED_TRACE(name);
        TemporaryLibrary library;
        library.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
        });
        library.repository().storePayload("%PDF-1.7 kept", "application/pdf");
        testing::replaceStoreByRename(library.root(), replacement(library.folder()));
        const testing::FolderSnapshot before = testing::snapshotFolder(library.root());

        FakeHost host;
        WorkspaceModel model(host, library.launch());
        model.init();
        for (int poll = 0; poll < 3; ++poll) testing::pollAndWait(model);

        EXPECT_EQ(model.errorMessage(), kOpenFailure + sentence);
        EXPECT_FALSE(model.isReady());
        EXPECT_EQ(model.repository(), nullptr);
        EXPECT_TRUE(model.state().classes.empty());
        // Compared whole: a failure would print every page of the store.
        EXPECT_TRUE(testing::snapshotFolder(library.root()) == before)
            << "the library folder was written to";
    }
}

// A library that was made and whose store is away (a sync client between deleting and writing
// it, a student moving it) is not made again, empty: at the start-up it cannot be opened, and
// while the app runs it cannot be refreshed; nothing is written in its folder, and the library
// is shown again once its store is back.
TEST(WorkspaceStartupTest, ALibraryWhoseStoreIsAwayIsShownOnceItIsBack) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    const std::filesystem::path store = library.root() / "Library.store";
    const std::filesystem::path aside = library.folder() / "Library.store.aside";
    const std::string away =
        "Could not inspect \"" + store.string() + "\": No such file or directory.";
    std::filesystem::rename(store, aside);
    const testing::FolderSnapshot before = testing::snapshotFolder(library.root());

    FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();
    for (int poll = 0; poll < 3; ++poll) model.pollLocalChanges();
    EXPECT_EQ(model.errorMessage(), kOpenFailure + away);
    EXPECT_FALSE(model.isReady());
    EXPECT_TRUE(model.state().classes.empty());
    EXPECT_TRUE(testing::snapshotFolder(library.root()) == before)
        << "the library folder was written to";

    model.setErrorMessage(std::nullopt);
    std::filesystem::rename(aside, store);
    model.pollLocalChanges();
    ASSERT_TRUE(testing::pumpUntil([&] { return model.isReady(); }));
    EXPECT_EQ(model.state().classes.size(), 1u);
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // Away again while the app runs: the refresh fails and the library shown stays.
    std::filesystem::rename(store, aside);
    const testing::FolderSnapshot running = testing::snapshotFolder(library.root());
    testing::pollAndWait(model);
    EXPECT_EQ(model.errorMessage(),
              "The library could not be refreshed. Current context is preserved. " + away);
    EXPECT_EQ(model.state().classes.size(), 1u);
    EXPECT_TRUE(testing::snapshotFolder(library.root()) == running);
    model.setErrorMessage(std::nullopt);
    std::filesystem::rename(aside, store);
    library.update([](ContextState& state) { state.classes.front().title = "Back"; });
    testing::pollAndWait(model);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.state().classes.front().title, "Back");
}

// With "--demo" and no "--profile-root", the library lies at a fixed name in the temporary
// folder, which other users share.
class DemoFolderTest : public ::testing::Test {
  protected:
    LaunchEnvironment demoLaunch() const {
        LaunchEnvironment launch = testing::testLaunch({"--demo"}, {}, folder_.folder() / "home");
        launch.temporaryFolder = folder_.folder();
        return launch;
    }
    std::filesystem::path demoRoot() const { return folder_.folder() / "Velto-Desktop-Demo"; }

    void expectRefused(const std::string& reason) {
        const testing::FolderSnapshot before = testing::snapshotFolder(folder_.folder());
        FakeHost host;
        WorkspaceModel model(host, demoLaunch());
        model.init();
        EXPECT_EQ(model.errorMessage(), kOpenFailure + "\"" + demoRoot().string() + "\" " + reason);
        EXPECT_FALSE(model.isReady());
        EXPECT_EQ(model.repository(), nullptr);
        EXPECT_EQ(testing::snapshotFolder(folder_.folder()), before);
    }

    TemporaryLibrary folder_;
};

TEST_F(DemoFolderTest, IsCreatedPrivate) {
    FakeHost host;
    WorkspaceModel model(host, demoLaunch());
    EXPECT_EQ(model.rootURL(), demoRoot());
    model.init();
    EXPECT_TRUE(model.isReady());
    EXPECT_EQ(modeOf(demoRoot()), 0700u);
    EXPECT_TRUE(std::filesystem::exists(demoRoot() / "Library.store"));
}

TEST_F(DemoFolderTest, AnExistingPrivateFolderIsUsed) {
    std::filesystem::create_directory(demoRoot());
    ::chmod(demoRoot().c_str(), 0755);  // readable by others is fine; writable is not
    FakeHost host;
    WorkspaceModel model(host, demoLaunch());
    model.init();
    EXPECT_TRUE(model.isReady());
}

TEST_F(DemoFolderTest, AFolderOthersMayWriteToIsRefused) {
    std::filesystem::create_directory(demoRoot());
    ::chmod(demoRoot().c_str(), 0777);
    expectRefused("is not a private folder of this user.");
    ::chmod(demoRoot().c_str(), 0770);
    expectRefused("is not a private folder of this user.");
}

TEST_F(DemoFolderTest, ALinkIsRefused) {
    std::filesystem::create_directory(folder_.folder() / "mine");
    ::chmod((folder_.folder() / "mine").c_str(), 0700);
    std::filesystem::create_directory_symlink(folder_.folder() / "mine", demoRoot());
    expectRefused("is a symbolic link, which is not followed.");
}

TEST_F(DemoFolderTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    std::filesystem::create_directory(demoRoot());
    ::chmod(demoRoot().c_str(), 0700);
    ASSERT_EQ(::chown(demoRoot().c_str(), 65534, 65534), 0);
    expectRefused("is not a private folder of this user.");
}

TEST(WorkspaceStartupTest, ADemoLibraryWithClassesIsNotSeededAndOpensOnItsLastPage) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    testing::writeFile(library.root() / "window-context.json", R"({"connections":{}})");
    FakeHost host;
    WorkspaceModel model(host, library.launch({"--demo"}));
    model.init();
    EXPECT_TRUE(model.isReady());
    EXPECT_EQ(model.selection(), WorkspaceRoute::connections());
    EXPECT_EQ(model.state().classes.size(), 1u);
    EXPECT_EQ(model.state().revision, 1u);
}

TEST(WorkspaceStartupTest, DiagnosticLaunchesCanStartOnHomeOrWithTheExportReview) {
    const Uuid classID = fixtures::uuid(7);
    TemporaryLibrary library;
    library.update(
        [&](ContextState& state) { state.classes.push_back(fixtures::enrollment(classID)); });
    const std::string classPage = R"({"classDetail":{"_0":")" + classID.string() + R"("}})";

    struct Case {
        std::vector<std::string> arguments;
        std::optional<WorkspaceRoute> selection;
        std::optional<Uuid> exportReview;
    };
    const std::vector<Case> cases = {
        {{"--synthetic-fixture"}, WorkspaceRoute::classDetail(classID), std::nullopt},
        {{"--synthetic-fixture", "--render-preview", "out.png", "--preview-overview"},
         WorkspaceRoute::welcome(),
         std::nullopt},
        {{"--render-preview", "out.png", "--preview-overview"},  // not a diagnostic launch
         WorkspaceRoute::classDetail(classID),
         std::nullopt},
        {{"--synthetic-fixture", "--review-context-share"},
         WorkspaceRoute::classDetail(classID),
         classID},
        {{"--review-context-share"}, WorkspaceRoute::classDetail(classID), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testing::writeFile(library.root() / "window-context.json", classPage);
        FakeHost host;
        WorkspaceModel model(host, library.launch(c.arguments));
        model.init();
        EXPECT_EQ(model.selection(), c.selection);
        EXPECT_EQ(model.presentedContextExportClassID(), c.exportReview);
    }
}

TEST(WorkspaceStartupTest, TheSearchWindowIsTheWeekBeforeTheLaunch) {
    FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}));
    EXPECT_EQ(model.search().eventUntil(), testing::kLaunchMoment);
    // No daylight-saving change falls in the week before 2 March 2026 in the zones tests run in.
    EXPECT_EQ(model.search().eventFrom().secondsSinceReferenceDate,
              testing::kLaunchMoment.secondsSinceReferenceDate - 7 * 86'400);
    EXPECT_FALSE(model.isReady());
    EXPECT_EQ(model.repository(), nullptr);
}

}  // namespace workspace_startup_test
}  // namespace velto
