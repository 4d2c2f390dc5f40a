// The journals of dead commits written for another copy of the library's store, which an opening
// set aside beside it (the app's own, or an agent bridge's): the student is told of each once, in
// the notice, with its name in the library folder; nothing is told again at later polls, nor
// after the app starts again, and a journal set aside later is told when it appears.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Velto_Desktop/model/SetAsideJournals.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace journals_set_aside_test {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::FakeUserDefaults;
using testing::TemporaryLibrary;
using testing::TempDirectory;

const std::string kFirst =
    "Library.store-journal of a replaced store, set aside 2026-12-18T04-05-06Z";
const std::string kSecond =
    "Library.store-journal of a replaced store, set aside 2026-12-18T09-10-11Z";

std::string toldOf(const std::string& name) {
    return "A change a program did not finish when it stopped was written for another copy of "
           "the library file, so it was not applied to this one. It was kept as “" +
           name + "” in the library folder.";
}

TEST(JournalsSetAside, EachIsToldOnceAndThoseGoneAreForgotten) {
    TempDirectory temp;
    const fs::path root = temp / "Library";
    fs::create_directories(root);
    FakeUserDefaults defaults;
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), std::nullopt);

    testing::writeFile(root / kFirst, "journal");
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), toldOf(kFirst));
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), std::nullopt) << "told twice";

    testing::writeFile(root / kSecond, "journal");
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), toldOf(kSecond)) << "the first told again";

    // A journal the student removed leaves the list; put back, it is news again.
    fs::remove(root / kFirst);
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), std::nullopt);
    EXPECT_EQ(defaults.values.at(kToldSetAsideJournalsDefaultsKey).find(kFirst), std::string::npos);
    testing::writeFile(root / kFirst, "journal");
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults), toldOf(kFirst));
}

TEST(JournalsSetAside, TwoAtOnceAreToldInOneSentence) {
    TempDirectory temp;
    const fs::path root = temp / "Library";
    fs::create_directories(root);
    testing::writeFile(root / kFirst, "journal");
    testing::writeFile(root / kSecond, "journal");
    FakeUserDefaults defaults;
    EXPECT_EQ(newsOfJournalsSetAside(root, defaults),
              "Changes programs did not finish when they stopped were written for another copy of "
              "the library file, so they were not applied to this one. They were kept as “" +
                  kFirst + "” and “" + kSecond + "” in the library folder.");
}

// The model tells at its start what was set aside before it, and at a poll what an agent bridge
// set aside since; a notice the student dismissed is not brought back.
TEST(JournalsSetAside, TheAppTellsAtItsStartAndAtThePollAfterABridgeSetOneAside) {
    TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(7)));
    });
    testing::writeFile(library.root() / kFirst, "journal");
    FakeHost host;
    LaunchEnvironment launch = library.launch();
    {
        WorkspaceModel model(host, launch);
        model.init();
        ASSERT_TRUE(model.isReady());
        EXPECT_EQ(model.notice(), toldOf(kFirst));

        model.setNotice(std::nullopt);
        testing::pollAndWait(model);
        EXPECT_EQ(model.notice(), std::nullopt) << "told again at a poll";

        testing::writeFile(library.root() / kSecond, "journal");
        testing::pollAndWait(model);
        EXPECT_EQ(model.notice(), toldOf(kSecond));
    }

    // The app started again with the same preferences tells nothing anew.
    WorkspaceModel again(host, launch);
    again.init();
    ASSERT_TRUE(again.isReady());
    EXPECT_EQ(again.notice(), std::nullopt);
}

}  // namespace journals_set_aside_test
}  // namespace velto
