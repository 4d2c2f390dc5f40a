// The app's own commits on the model's worker (WorkspaceModel::commitInBackground and
// RecordCommits): a command returns while its commit waits for the library, the event loop
// goes on meanwhile, and the commit then lands and shows; a failure changes nothing; a record's
// second commit while its first runs starts nothing; an object gone is not called back.

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/editors/model/ClassEditing.h"
#include "Velto_Desktop/model/RecordCommits.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/Gate.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace library_commits_test {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(7);
const Uuid kProposalID = fixtures::uuid(8);

// Another writer of the library holding its exclusive lock on a thread of its own, as another
// program's commit does, until `holdFor` has passed.
class OtherWriterHoldingTheLock {
  public:
    OtherWriterHoldingTheLock(const std::filesystem::path& root, std::chrono::milliseconds holdFor)
        : thread_([this, root, holdFor] {
              LibraryLock held = LibraryLock::acquire(root, LibraryLock::Mode::exclusive);
              taken_ = true;
              std::this_thread::sleep_for(holdFor);
              released_ = true;
          }) {
        while (!taken_) std::this_thread::sleep_for(1ms);
    }
    ~OtherWriterHoldingTheLock() { thread_.join(); }

    bool released() const { return released_; }

  private:
    std::atomic<bool> taken_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// A started model on a library with one class and one pending proposal for it.
class LibraryCommitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.proposals.push_back(fixtures::proposal(kProposalID, kClassID));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

// While another writer holds the library, the app's command returns at once and the window's
// event loop keeps turning (a 10 ms timer fires); once the library is free the commit lands,
// and the model shows it with what the command shows after it.
TEST_F(LibraryCommitsTest, ACommandReturnsWhileItsCommitWaitsAndTheLoopTurns) {
    ProposalReview review(*model_);
    std::optional<ClassEditing> newClass;
    std::optional<ClassEditing> classEdit;
    struct Case {
        const char* name;
        std::function<void()> command;
        std::function<bool(const ContextState&)> landed;
        std::function<void()> shown;
    };
    const Case cases[] = {
        {"accept", [&] { review.accept(kProposalID); },
         [](const ContextState& state) { return findByID(state.activities, kProposalID); },
         [&] { EXPECT_EQ(model_->notice(), "Reviewed proposal saved to class history."); }},
        {"new class",
         [&] {
             newClass.emplace(*model_, std::nullopt);
             newClass->draft.title = "Linear Algebra";
             newClass->save();
         },
         [&](const ContextState& state) { return findByID(state.classes, newClass->classID()); },
         [&] { EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(newClass->classID())); }},
        {"class edit",
         [&] {
             classEdit.emplace(*model_, *findByID(model_->state().classes, kClassID));
             classEdit->draft.title = "Algorithms, revised";
             classEdit->save();
         },
         [](const ContextState& state) {
             return findByID(state.classes, kClassID)->title == Text("Algorithms, revised");
         },
         [&] { EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID)); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        model_->setSelection(WorkspaceRoute::welcome());
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        ticking.start(10ms);
        {
            OtherWriterHoldingTheLock other(library_.root(), 400ms);
            each.command();
            EXPECT_FALSE(other.released()) << "the command waited for the library";
            EXPECT_TRUE(model_->libraryWorkRunning());
            EXPECT_FALSE(each.landed(model_->state()));
            testing::waitForLibraryWork(*model_);
            EXPECT_TRUE(other.released());
        }
        EXPECT_GE(ticks, 10) << "the loop turned while the commit waited";
        EXPECT_TRUE(each.landed(stored()));
        EXPECT_TRUE(each.landed(model_->state())) << "the model shows the commit";
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        each.shown();
    }
}

// The commit's failure reaches `done` and the model's document stays; the work's change is
// decided on the document as stored at the commit, not as the window showed it.
TEST_F(LibraryCommitsTest, AFailedCommitChangesNothingAndAWorkDecidesOnTheStoredDocument) {
    const std::shared_ptr<const ContextState> shown = model_->stateSnapshot();
    std::exception_ptr failure;
    bool ended = false;
    model_->commitInBackground(
        [](ContextRepository& repository) {
            repository.update([](ContextState& state) {
                state.classes.clear();
                throw std::runtime_error("refused");
            });
        },
        [&](std::exception_ptr thrown) {
            failure = thrown;
            ended = true;
        });
    testing::waitForLibraryWork(*model_);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(failure);
    EXPECT_EQ(stored().classes.size(), 1u);
    EXPECT_EQ(model_->stateSnapshot(), shown) << "nothing new to show";

    // Another writer adds a class the window has not seen; the commit keeps it.
    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(9)));
    });
    std::size_t classesSeen = 0;
    model_->commitInBackground(
        [&classesSeen](ContextRepository& repository) {
            repository.update([&classesSeen](ContextState& state) {
                classesSeen = state.classes.size();
                state.terms.push_back(fixtures::term(fixtures::uuid(10)));
            });
        },
        [](std::exception_ptr thrown) { EXPECT_FALSE(thrown); });
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(classesSeen, 2u);
    EXPECT_EQ(model_->state().classes.size(), 2u);
    EXPECT_EQ(model_->state().terms.size(), 1u);
}

// A record's second commit while its first runs starts nothing; other records' commits queue
// behind it in order; once the object that started them is gone it hears nothing, and what it
// started lands all the same.
TEST_F(LibraryCommitsTest, ARecordCommitsOnceAtATimeAndItsObjectGoneHearsNothing) {
    std::vector<std::string> heard;
    auto adding = [](const Uuid& termID) {
        return [termID](ContextRepository& repository) {
            repository.update(
                [&](ContextState& state) { state.terms.push_back(fixtures::term(termID)); });
        };
    };
    auto hearing = [&heard](std::string name) {
        return [&heard, name](std::exception_ptr failure) {
            heard.push_back(name + (failure ? " failed" : ""));
        };
    };
    {
        RecordCommits commits;
        EXPECT_TRUE(commits.start(*model_, fixtures::uuid(20), adding(fixtures::uuid(20)),
                                  hearing("first")));
        EXPECT_TRUE(commits.running(fixtures::uuid(20)));
        EXPECT_FALSE(commits.start(*model_, fixtures::uuid(20), adding(fixtures::uuid(99)),
                                   hearing("again")))
            << "the same record again";
        EXPECT_TRUE(commits.start(*model_, fixtures::uuid(21), adding(fixtures::uuid(21)),
                                  hearing("second")));
        commits.queue(*model_, fixtures::uuid(21), adding(fixtures::uuid(22)), hearing("queued"));
        testing::waitForLibraryWork(*model_);
        EXPECT_FALSE(commits.running());
        EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "queued"}));

        commits.start(*model_, fixtures::uuid(23), adding(fixtures::uuid(23)), hearing("gone"));
    }
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(heard.size(), 3u) << "nothing reaches an object that is gone";
    std::vector<Uuid> terms;
    for (const AcademicTerm& term : stored().terms) terms.push_back(term.id);
    EXPECT_EQ(terms, (std::vector<Uuid>{fixtures::uuid(20), fixtures::uuid(21), fixtures::uuid(22),
                                        fixtures::uuid(23)}));
    EXPECT_EQ(model_->state().terms.size(), 4u);
}

// Quitting right after a decision waits for its commit, queued behind another writer's lock
// here, and answers the quit request once it landed: the decision is not lost with the app.
TEST_F(LibraryCommitsTest, QuittingWaitsForTheCommitsAskedFor) {
    ProposalReview review(*model_);
    {
        OtherWriterHoldingTheLock other(library_.root(), 300ms);
        review.accept(kProposalID);
        EXPECT_TRUE(model_->prepareToTerminate()) << "the quit waits";
        EXPECT_TRUE(host_.callsTo("replyToTermination").empty());
        testing::waitForLibraryWork(*model_);
    }
    EXPECT_EQ(host_.callsTo("replyToTermination"),
              (std::vector<FakeHost::Call>{{"replyToTermination", {"true"}}}));
    EXPECT_TRUE(findByID(stored().activities, kProposalID));
    EXPECT_FALSE(model_->prepareToTerminate()) << "nothing left to wait for";
}

// A decision that fails while the quit waits for it calls the quit off: the app stays with the
// alert saying the decision was not saved, and a later quit goes at once. The acceptance waits
// behind a job held at a gate on the worker while another writer rejects the proposal.
TEST_F(LibraryCommitsTest, ADecisionFailingWhileTheQuitWaitsCallsTheQuitOff) {
    ProposalReview review(*model_);
    testing::Gate worker;
    worker.close();
    model_->commitInBackground([&worker](ContextRepository&) { worker.pass(); }, nullptr);
    ASSERT_TRUE(worker.waitForWaiters(1));
    review.accept(kProposalID);
    library_.update([](ContextState& state) {
        findByID(state.proposals, kProposalID)->state = Text(kProposalRejected);
    });
    EXPECT_TRUE(model_->prepareToTerminate()) << "the quit waits";
    worker.open();
    testing::waitForLibraryWork(*model_);

    EXPECT_EQ(host_.callsTo("replyToTermination"),
              (std::vector<FakeHost::Call>{{"replyToTermination", {"false"}}}));
    EXPECT_TRUE(model_->errorMessage()) << "the alert says why";
    EXPECT_EQ(findByID(stored().activities, kProposalID), nullptr);

    model_->setErrorMessage(std::nullopt);
    EXPECT_FALSE(model_->prepareToTerminate()) << "a later quit goes at once";
}

}  // namespace library_commits_test
}  // namespace velto
