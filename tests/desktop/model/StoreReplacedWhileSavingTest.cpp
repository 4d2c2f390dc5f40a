// A change the student makes while a sync client keeps putting copies of the library at its path,
// one at every try of the commit: the change is told with the repository's own sentence, nothing
// of it is in the file, the copy is there as it came, and the window shows the copy at its next
// poll.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"

namespace velto {
namespace store_replaced_while_saving_test {

namespace fs = std::filesystem;
using namespace velto::testing;

const Uuid kClassID = fixtures::uuid(1);

TEST(StoreReplacedWhileSavingTest, AChangeThatNeverLandsIsToldWithItsSentenceAndTheCopyShown) {
    IoMoments::install();
    TemporaryLibrary library;
    library.update(
        [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
    FakeHost host;
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);
    ASSERT_TRUE(model->isReady());
    const std::string copy = editedStoreCopy(library.root(), "retitled", [](ContextState& state) {
        state.classes.front().title = "Copy";
    });
    const std::string store = (library.root() / "Library.store").string();
    int copies = 0;
    {
        IoMoments watch([&](const IoMoment& moment) {
            if (moment.journal && moment.call == IoCall::open && moment.path.starts_with(store)) {
                replaceStoreByRename(library.root(), copy);
                ++copies;
            }
        });
        model->setClassArchived(kClassID, true);
    }
    EXPECT_GT(copies, 1);
    EXPECT_EQ(model->errorMessage(),
              "The library file was replaced while this change was being saved. Nothing was "
              "changed; try again.");
    const ContextState found = ContextRepository(library.root()).state();
    EXPECT_EQ(found.classes.front().title.str(), "Copy");
    EXPECT_FALSE(found.classes.front().archived) << "the change is in the file";
    pollAndWait(*model);
    EXPECT_EQ(model->state(), found);
}

}  // namespace store_replaced_while_saving_test
}  // namespace velto
