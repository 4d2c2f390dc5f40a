#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "platform/Error.h"
#include "tests/support/MainTaskTesting.h"

namespace velto {
namespace main_thread_task_test {

using namespace std::chrono_literals;
using testing::errorAs;
using testing::processEventsUntil;
using testing::RunningTask;

// A gate a worker waits at until the test opens it or the worker's task is stopped.
class Gate {
  public:
    // True when opened, false when stopped first.
    bool pass(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        return changed_.wait(lock, stop, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [this] { return reached_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool reached_ = false;
    bool open_ = false;
};

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

struct Trace {
    std::atomic<bool> workerSawStop = false;
    std::atomic<bool> workerOnMainThread = true;
    bool resumedOnMainThread = false;
    bool ranAfterAwait = false;
};

// The workers are named function objects rather than lambdas: a coroutine's frame keeps its
// awaited work, and a frame must not hold a type without linkage when this file is compiled
// inside another translation unit.
struct Doubling {
    int value;
    std::shared_ptr<Trace> trace;
    std::shared_ptr<Gate> gate;

    int operator()(std::stop_token stop) const {
        trace->workerOnMainThread = onMainThread();
        if (gate && !gate->pass(stop)) trace->workerSawStop = true;
        return value * 2;
    }
};

struct Failing {
    int operator()(std::stop_token) const { throw std::runtime_error("worker failed"); }
};

MainTask<int> doubled(int value, std::shared_ptr<Trace> trace, std::shared_ptr<Gate> gate) {
    Doubling work{value, trace, gate};
    int result = co_await onWorker(work);
    trace->resumedOnMainThread = onMainThread();
    trace->ranAfterAwait = true;
    co_return result;
}

MainTask<int> failing() {
    Failing work;
    co_await onWorker(work);
    co_return 0;
}

// A worker that goes on after its task was cancelled, until the test lets it end.
struct Lingering {
    std::shared_ptr<Gate> gate;

    int operator()(std::stop_token) const {
        gate->pass({});
        return 0;
    }
};

MainTask<int> lingering(std::shared_ptr<Gate> gate) {
    Lingering work{gate};
    int result = co_await onWorker(work);
    co_return result;
}

// Awaits a nested task: both share one cancellation.
MainTask<int> nested(std::shared_ptr<Trace> trace, std::shared_ptr<Gate> gate) {
    int inner = co_await doubled(20, trace, gate);
    co_return inner + 2;
}

// A joined worker that ends with a cancellation once it saw its stop, as file work does.
struct StoppingAtGate {
    std::shared_ptr<Gate> gate;
    std::shared_ptr<std::atomic<bool>> ended;

    int operator()(std::stop_token stop) const {
        const bool opened = gate->pass(stop);
        // Long enough for a task that did not wait for the worker to show it.
        std::this_thread::sleep_for(50ms);
        ended->store(true);
        if (!opened) throw CancellationError();
        return 7;
    }
};

MainTask<int> joined(std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<bool>> ended) {
    StoppingAtGate work{gate, ended};
    co_return co_await onJoinedWorker(work);
}

// Reports each step to the main thread before it returns the number of steps.
struct Counting {
    int steps;

    int operator()(const WorkerContext& worker) const {
        for (int step = 1; step <= steps; ++step)
            worker.tell([heard = heard, step] { heard->push_back(step); });
        return steps;
    }
    std::shared_ptr<std::vector<int>> heard;
};

MainTask<std::vector<int>> counted(int steps) {
    auto heard = std::make_shared<std::vector<int>>();
    Counting work{steps, heard};
    int returned = co_await onWorker(work);
    heard->push_back(-returned);
    co_return *heard;
}

TEST(MainThreadTaskTest, ResultsAndFailuresComeBackOnTheMainThread) {
    QObject owner;
    auto trace = std::make_shared<Trace>();
    RunningTask<int> task(&owner, nested(trace, nullptr));
    EXPECT_FALSE(task.ended()) << "a task that awaits a worker suspends";
    EXPECT_EQ(task.get(), 42);
    EXPECT_FALSE(trace->workerOnMainThread);
    EXPECT_TRUE(trace->resumedOnMainThread);

    RunningTask<int> broken(&owner, failing());
    EXPECT_EQ(testing::describe(broken.error()), "worker failed");
    // The student reads a failure that is not one of ours as the general sentence.
    EXPECT_EQ(shownFailure(broken.error()), std::string(kUnexpectedFailureSentence));
}

TEST(MainThreadTaskTest, CancellingStopsTheWorkerAndResumesWithCancellation) {
    QObject owner;
    auto trace = std::make_shared<Trace>();
    auto gate = std::make_shared<Gate>();
    RunningTask<int> task(&owner, nested(trace, gate));
    ASSERT_TRUE(gate->waitUntilReached());

    task.cancel();
    EXPECT_TRUE(errorAs<CancellationError>(task.error()));
    EXPECT_FALSE(trace->ranAfterAwait);
    EXPECT_TRUE(processEventsUntil([&] { return trace->workerSawStop.load(); }));
    EXPECT_FALSE(task.handle().running());
}

TEST(MainThreadTaskTest, TheEndOfMainCanWaitForAWorkerStillEndingAfterItsTaskWasCancelled) {
    QObject owner;
    auto gate = std::make_shared<Gate>();
    RunningTask<int> task(&owner, lingering(gate));
    ASSERT_TRUE(gate->waitUntilReached());
    task.cancel();
    EXPECT_TRUE(errorAs<CancellationError>(task.error()));
    EXPECT_FALSE(waitForWorkers(50ms)) << "the cancelled task's worker is still running";
    gate->open();
    EXPECT_TRUE(waitForWorkers(5s));
}

TEST(MainThreadTaskTest, CancellationWinsOverAResultThatArrivesAfterIt) {
    QObject owner;
    auto trace = std::make_shared<Trace>();
    auto gate = std::make_shared<Gate>();
    RunningTask<int> task(&owner, doubled(1, trace, gate));
    ASSERT_TRUE(gate->waitUntilReached());
    // Cancelled while the worker's result is on its way: the task still sees the cancellation.
    gate->open();
    std::this_thread::sleep_for(50ms);
    task.cancel();
    EXPECT_TRUE(errorAs<CancellationError>(task.error()));
    EXPECT_FALSE(trace->ranAfterAwait);
}

TEST(MainThreadTaskTest, ATaskWhoseOwnerIsGoneIsDroppedNeverResumed) {
    auto trace = std::make_shared<Trace>();
    auto gate = std::make_shared<Gate>();
    bool completed = false;
    auto owner = std::make_unique<QObject>();
    TaskHandle handle = startTask(owner.get(), doubled(5, trace, gate),
                                  [&](TaskOutcome<int>) { completed = true; });
    ASSERT_TRUE(gate->waitUntilReached());

    owner.reset();
    EXPECT_FALSE(handle.running());
    // The worker is asked to stop; whatever it returns later is never delivered.
    EXPECT_TRUE(processEventsUntil([&] { return trace->workerSawStop.load(); }));
    testing::processEventsFor(100ms);
    EXPECT_FALSE(trace->ranAfterAwait);
    EXPECT_FALSE(completed);
}

TEST(MainThreadTaskTest, AWorkerAsksTheMainThreadAndGetsNoAnswerOnceTheOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    std::atomic<int> asked = 0;
    auto ask = [&asked]() -> MainTask<std::optional<bool>> {
        auto question = [&asked](const WorkerContext& worker) {
            return worker.onMainThread<bool>([&asked] {
                ++asked;
                return onMainThread();
            });
        };
        co_return co_await onWorker(question);
    };
    RunningTask<std::optional<bool>> answered(owner.get(), ask());
    EXPECT_EQ(answered.get(), std::optional<bool>(true));
    EXPECT_EQ(asked, 1);

    // The question is queued while its owner goes away: it is never asked, and the worker,
    // which waits for the answer, is let go instead of waiting for ever.
    std::atomic<bool> workerEnded = false;
    std::optional<bool> workerGot = true;
    auto orphan = [&]() -> MainTask<void> {
        auto question = [&](const WorkerContext& worker) {
            workerGot = worker.onMainThread<bool>([] { return true; });
            workerEnded = true;
        };
        co_await onWorker(question);
    };
    TaskHandle handle = startTask(owner.get(), orphan());
    owner.reset();
    EXPECT_TRUE(processEventsUntil([&] { return workerEnded.load(); }));
    EXPECT_EQ(workerGot, std::nullopt);
    EXPECT_EQ(asked, 1);
}

// A joined worker's task resumes only once the worker has ended, with what the worker ended
// with; one dropped with its owner waits for its worker before the owner's destruction ends.
TEST(MainThreadTaskTest, AJoinedWorkerEndsBeforeItsTaskGoesOnOrGoes) {
    {
        QObject owner;
        auto gate = std::make_shared<Gate>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        RunningTask<int> task(&owner, joined(gate, ended));
        ASSERT_TRUE(gate->waitUntilReached());
        task.cancel();
        EXPECT_TRUE(errorAs<CancellationError>(task.error()));
        EXPECT_TRUE(ended->load()) << "the task resumed before its worker ended";
    }
    {
        QObject owner;
        auto gate = std::make_shared<Gate>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        RunningTask<int> task(&owner, joined(gate, ended));
        ASSERT_TRUE(gate->waitUntilReached());
        gate->open();
        task.cancel();  // the worker has its answer already: what it returns counts
        EXPECT_EQ(task.get(), 7);
    }
    auto gate = std::make_shared<Gate>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    bool completed = false;
    auto owner = std::make_unique<QObject>();
    TaskHandle handle =
        startTask(owner.get(), joined(gate, ended), [&](TaskOutcome<int>) { completed = true; });
    ASSERT_TRUE(gate->waitUntilReached());
    owner.reset();
    EXPECT_TRUE(ended->load()) << "the owner's destruction ended before the worker";
    EXPECT_FALSE(completed);
}

TEST(MainThreadTaskTest, AWorkersNotesArriveInOrderBeforeItsResult) {
    QObject owner;
    RunningTask<std::vector<int>> task(&owner, counted(3));
    EXPECT_EQ(task.get(), (std::vector<int>{1, 2, 3, -3}));
}

TEST(MainThreadTaskTest, ATaskThatNeverSuspendsCompletesWhenStarted) {
    QObject owner;
    auto immediate = []() -> MainTask<int> { co_return 7; };
    std::optional<int> value;
    TaskHandle handle =
        startTask(&owner, immediate(), [&](TaskOutcome<int> outcome) { value = outcome.get(); });
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(handle.running());
}

// The example at the top of MainThreadTask.h, word for word between the marked lines, with what
// it leaves out around it: so that it keeps compiling and doing what it says.
struct Directory {
    static std::string accountName(const std::string& token, std::stop_token) {
        if (onMainThread()) throw std::logic_error("looked up on the main thread");
        if (token.empty()) throw Error("Sign in to see your account.");
        return "Account of " + token;
    }
};

struct Credentials {
    std::string value;
    std::string token() const { return value; }
};

class Panel : public QObject {
  public:
    explicit Panel(std::string token) : credentials_{std::move(token)} {}

    MainTask<std::string> accountName();
    void showAccount();

    std::optional<std::string> name;
    std::optional<std::string> notice;

  private:
    void setName(std::string shown) { name = std::move(shown); }
    void setNotice(std::string shown) { notice = std::move(shown); }

    Credentials credentials_;
    TaskHandle running_;
};

// ---- The example, as the header shows it.
// clang-format off
MainTask<std::string> Panel::accountName() {
    std::string token = credentials_.token();          // main thread
    auto lookUp = [token](std::stop_token stop) {
        return Directory::accountName(token, stop);  // worker thread, may block
    };
    std::string name = co_await onWorker(lookUp);
    co_return name;                                    // main thread again
}

void Panel::showAccount() {
    running_ = startTask(this, accountName(), [this](TaskOutcome<std::string> outcome) {
        if (!outcome.error())
            setName(outcome.get());
        else if (std::optional<std::string> shown = shownFailure(outcome.error()))
            setNotice(*shown);  // a cancellation shows nothing
    });
}
// clang-format on
// ---- The end of the example.

TEST(MainThreadTaskTest, TheHeadersExampleRunsAsItSays) {
    struct Case {
        std::string token;
        std::optional<std::string> name;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"ada", "Account of ada", std::nullopt},
        {"", std::nullopt, "Sign in to see your account."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.token);
        Panel panel(item.token);
        panel.showAccount();
        ASSERT_TRUE(processEventsUntil([&] { return panel.name || panel.notice; }));
        EXPECT_EQ(panel.name, item.name);
        EXPECT_EQ(panel.notice, item.notice);
    }
}

}  // namespace main_thread_task_test
}  // namespace velto
