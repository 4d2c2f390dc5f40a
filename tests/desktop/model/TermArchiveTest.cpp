// The term archive switch: it writes the value the menu item names and shows the result.

#include <gtest/gtest.h>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace term_archive_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kTermID = fixtures::uuid(3);

class TermArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.terms.push_back(fixtures::term(kTermID)); });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // What another process reads from the library now.
    bool storedArchived() {
        library_.repository().refresh();
        return library_.repository().state().terms.at(0).archived;
    }
    bool shownArchived() const { return model_->state().terms.at(0).archived; }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(TermArchiveTest, ArchivingAndUnarchivingWriteTheValueAndShowIt) {
    model_->setTermArchived(kTermID, true);
    EXPECT_TRUE(storedArchived());
    EXPECT_TRUE(shownArchived()) << "the model refreshed after the write";

    model_->setTermArchived(kTermID, false);
    EXPECT_FALSE(storedArchived());
    EXPECT_FALSE(shownArchived());
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(TermArchiveTest, ATermArchivedElsewhereMeanwhileStaysArchived) {
    // The menu was built while the term was active, so it offers "Archive Term"; another
    // process archives the term before the student chooses it.
    library_.update([](ContextState& state) { state.terms.at(0).archived = true; });
    ASSERT_FALSE(shownArchived());

    model_->setTermArchived(kTermID, true);

    EXPECT_TRUE(storedArchived()) << "choosing Archive must never unarchive";
    EXPECT_TRUE(shownArchived());
}

TEST_F(TermArchiveTest, AnUnknownTermChangesNothingAndIsNoError) {
    const AcademicTerm before = library_.repository().state().terms.at(0);
    model_->setTermArchived(fixtures::uuid(99), true);
    EXPECT_FALSE(storedArchived());
    EXPECT_EQ(library_.repository().state().terms.at(0), before);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

}  // namespace term_archive_test
}  // namespace velto
