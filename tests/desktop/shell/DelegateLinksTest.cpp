// Citation links handed to the delegate: held back before launching has finished and replayed
// in order after the launch delay, and after launching opened one batch at a time through the
// workspace's gate.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <memory>
#include <string>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopAppDelegate.h"
#include "core/model/Lookups.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace delegate_links_test {

using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(1);
const std::string kPendingNotice =
    "Finish or cancel the pending Open Citation action before choosing Open Citation. Your "
    "current work is preserved.";

// A library with one handout, and a model and delegate on it as the app makes them.
class DelegateLinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        const std::filesystem::path file = library_.folder() / "handout.txt";
        testing::writeFile(file, "Open addressing keeps every entry in the table itself.");
        handout_ = std::make_unique<SourceMaterial>(
            MaterialService(library_.repository())
                .importMaterial(file, kClassID, std::nullopt, "document"));
        model_ = library_.startModel(host_);
        DesktopAppDelegate::launchWorkspace = model_.get();
    }

    // Links to the handout that differ only in their label ("0", "1", ...): all resolve, and
    // the reader shows which one opened.
    QStringList links(int count) {
        library_.repository().refresh();
        const MaterialRevision& revision =
            *findRevision(library_.repository().state(), *handout_->currentRevisionID);
        QStringList result;
        for (int n = 0; n < count; ++n) {
            result.push_back(QString::fromStdString(CitationLink::url(makeCitation(
                kClassID, kMaterialSourceKind, handout_->id, revision.id,
                revision.text->sha256.str(), SourceLocator::whole(), std::to_string(n)))));
        }
        return result;
    }

    std::optional<std::string> readerLabel() const {
        if (!model_->presentedCitation()) return std::nullopt;
        return model_->presentedCitation()->label.str();
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<SourceMaterial> handout_;
    std::unique_ptr<WorkspaceModel> model_;
    DesktopAppDelegate delegate_;
};

TEST_F(DelegateLinksTest, FortyColdStartLinksQueueThirtyTwoThatReplayInOrderAfterTheDelay) {
    const QStringList all = links(40);
    delegate_.openURLs(all.mid(0, 25));
    delegate_.openURLs(all.mid(25));
    ASSERT_EQ(delegate_.pendingURLs(), all.mid(0, 32)) << "the last 8 are dropped";
    EXPECT_EQ(model_->presentedCitation(), std::nullopt);

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    delegate_.applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { return model_->presentedCitation().has_value(); }));
    EXPECT_GE(sinceLaunch.elapsed(), DesktopAppDelegate::kLaunchDelayMilliseconds);

    EXPECT_TRUE(delegate_.pendingURLs().isEmpty());
    EXPECT_EQ(readerLabel(), "0") << "the first queued link is the one that opens";
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
    EXPECT_EQ(model_->notice(), kPendingNotice) << "the others met the queued first one";
}

TEST_F(DelegateLinksTest, AfterLaunchingOneBatchOpensOnlyItsFirstLink) {
    delegate_.applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { return delegate_.fallbackWindow() != nullptr; }));

    delegate_.openURLs(links(3));
    EXPECT_EQ(model_->queuedWorkspaceAction(), "Open Citation");
    EXPECT_EQ(model_->notice(), kPendingNotice);
    ASSERT_TRUE(pumpUntil([&] { return model_->presentedCitation().has_value(); }));
    EXPECT_EQ(readerLabel(), "0");

    // With the reader open, a later link is refused by the gate, not queued.
    delegate_.openURLs(links(2).mid(1));
    EXPECT_EQ(model_->notice(),
              "Finish or cancel the source reader before choosing Open Citation. Your current "
              "work is preserved.");
    EXPECT_EQ(model_->queuedWorkspaceAction(), std::nullopt);
}

}  // namespace delegate_links_test
}  // namespace velto
