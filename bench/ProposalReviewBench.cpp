// The proposal review page on libraries full of pending agent proposals, rendered offscreen:
// its first paint, and one decision from the button to the repainted list. Each library holds
// one class, N pending notes with 4 KiB bodies, and one newest note with the largest body an
// agent may propose (262,144 bytes), so the first screenful always lays out that body.
//
//   EmptyPageFirstPaint/N    the page over the same model with no proposal listed (the
//                            proposals marked decided in the model's copy): the fixed cost of
//                            the page's widgets, the reference for the first paint
//   PageFirstPaint/N         construction, show and first paint of the page
//                            goal < 200 ms at N = 10,000
//   LibraryWriteReference/N  one library transaction that marks one proposal rejected, done
//                            directly on the repository: what any decision costs at the least,
//                            the reference for the round trip
//   DecisionRoundTrip/N      "Accept into Class History" on the top row: the proposal service's
//                            transaction, the model's refresh, the rebuilt rows and their paint
//                            goal < 100 ms at N = 2,400 (a library document of about 10 MiB)
//
// The libraries are built afresh in a temporary folder for each run (decisions change them).
// Run with QT_QPA_PLATFORM unset or "offscreen".

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Velto_Desktop/agents/ProposalReviewView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "services/library/ProposalService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

using bench::fastestMilliseconds;
using bench::Stopwatch;

constexpr std::size_t kBodyBytes = 4096;
constexpr std::size_t kLargestBodyBytes = ProposalService::maximumBodyBytes;
constexpr std::int64_t kSmallLibrary = 2'400;
constexpr std::int64_t kLargeLibrary = 10'000;

const Uuid kClassID = fixtures::uuid(1);

// Readable text of exactly `size` bytes, different for each seed.
std::string bodyText(std::uint64_t seed, std::size_t size) {
    const std::string sentence = "Proposal " + std::to_string(seed) +
                                 ": relaxation runs once per edge, and a negative edge breaks "
                                 "the greedy order of Dijkstra's algorithm. ";
    std::string body;
    body.reserve(size + sentence.size());
    while (body.size() < size) body += sentence;
    body.resize(size);
    return body;
}

ContextState buildDocument(std::int64_t count) {
    ContextState state;
    ClassEnrollment course = fixtures::enrollment(kClassID, std::nullopt, "CS 161");
    course.title = "Design and Analysis of Algorithms";
    state.classes.push_back(course);
    for (std::int64_t n = 0; n <= count; ++n) {
        AgentProposal proposal =
            fixtures::proposal(fixtures::uuid(1'000 + std::uint64_t(n)), kClassID);
        const bool largest = n == count;
        proposal.title =
            Text("Week " + std::to_string(n % 14 + 1) + " summary " + std::to_string(n));
        proposal.body = Text(bodyText(std::uint64_t(n), largest ? kLargestBodyBytes : kBodyBytes));
        proposal.createdAt =
            Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + static_cast<double>(n)};
        state.proposals.push_back(std::move(proposal));
    }
    return state;
}

// A library of `count` 4 KiB proposals and the largest one, written as one stored document.
struct ProposalLibrary {
    explicit ProposalLibrary(std::int64_t count) : folder("velto-proposal-review-bench") {
        ContextRepository repository(root());
        ContextState state = buildDocument(count);
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        state.revision = 1;
        repository.snapshotStore().writeState(state);
    }

    std::filesystem::path root() const { return folder.path() / "Library"; }

    std::unique_ptr<WorkspaceModel> startModel() {
        auto model = std::make_unique<WorkspaceModel>(
            host, testing::testLaunch({std::string(kProfileRootOption), root().string()}, {},
                                      folder.path() / "home"));
        model->init();
        return model;
    }

    testing::TempDirectory folder;
    testing::FakeHost host;
};

ProposalLibrary& library(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<ProposalLibrary>> libraries;
    std::unique_ptr<ProposalLibrary>& made = libraries[count];
    if (!made) made = std::make_unique<ProposalLibrary>(count);
    return *made;
}

std::string named(const char* name, std::int64_t count) {
    return std::string(name) + "/" + std::to_string(count);
}

// The page built, shown and painted once, as the window shows it at a size it often has.
std::unique_ptr<ProposalReviewView> paintedPage(WorkspaceModel& model) {
    auto page = std::make_unique<ProposalReviewView>(model);
    page->resize(900, 760);
    page->show();
    benchmark::DoNotOptimize(page->grab());
    return page;
}

void EmptyPageFirstPaint(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::unique_ptr<WorkspaceModel> model = library(count).startModel();
    ContextState decided = model->state();
    for (AgentProposal& proposal : decided.proposals) proposal.state = Text("accepted");
    model->publishState(decided);
    Stopwatch watch(named("EmptyPageFirstPaint", count));
    for (auto _ : state) {
        watch.start();
        std::unique_ptr<ProposalReviewView> page = paintedPage(*model);
        watch.stop();
        if (!page->emptyState()->isVisible()) state.SkipWithError("proposals were listed");
    }
}

void PageFirstPaint(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::unique_ptr<WorkspaceModel> model = library(count).startModel();
    if (model->state().proposals.size() != std::size_t(count + 1)) {
        state.SkipWithError("the library was not built as expected");
        return;
    }
    Stopwatch watch(named("PageFirstPaint", count));
    for (auto _ : state) {
        watch.start();
        std::unique_ptr<ProposalReviewView> page = paintedPage(*model);
        watch.stop();
        // The cards near the view, never all of them.
        if (page->builtRowCount() == 0 || std::int64_t(page->builtRowCount()) >= count)
            state.SkipWithError("unexpected rows");
    }
}

void LibraryWriteReference(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    ContextRepository repository(library(count).root());
    std::uint64_t next = 0;
    Stopwatch watch(named("LibraryWriteReference", count));
    for (auto _ : state) {
        // The oldest proposals, which the round trip (newest first) never reaches.
        const Uuid id = fixtures::uuid(1'000 + next++);
        watch.start();
        repository.update([&](ContextState& document) {
            for (AgentProposal& proposal : document.proposals)
                if (proposal.id == id) proposal.state = Text("rejected");
        });
        watch.stop();
    }
}

void DecisionRoundTrip(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::unique_ptr<WorkspaceModel> model = library(count).startModel();
    std::unique_ptr<ProposalReviewView> page = paintedPage(*model);
    Stopwatch watch(named("DecisionRoundTrip", count));
    for (auto _ : state) {
        QPushButton* accept = page->acceptButton(0);
        const QString decided = page->row(0)->objectName();
        watch.start();
        accept->click();
        // The replaced rows go, and the new list is painted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(page->grab());
        watch.stop();
        if (model->errorMessage() || page->row(0)->objectName() == decided)
            state.SkipWithError("the decision did not go through");
    }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(kSmallLibrary)->Arg(kLargeLibrary);
    benchmark->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
}

BENCHMARK(EmptyPageFirstPaint)->Apply(sizes);
BENCHMARK(PageFirstPaint)->Apply(sizes);
BENCHMARK(LibraryWriteReference)->Apply(sizes);
BENCHMARK(DecisionRoundTrip)->Apply(sizes);

void printSummary() {
    const auto& times = fastestMilliseconds();
    std::printf("\nLibraries: one class; N pending notes of %zu bytes and one of %zu bytes\n",
                kBodyBytes, kLargestBodyBytes);
    std::printf("Summary (fastest iteration of each):\n");
    for (std::int64_t count : {kSmallLibrary, kLargeLibrary}) {
        const auto line = [&](const char* name, const char* note) {
            if (auto it = times.find(named(name, count)); it != times.end())
                std::printf("  %-28s fastest %8.2f ms  %s\n", named(name, count).c_str(),
                            it->second, note);
        };
        const bool large = count == kLargeLibrary;
        line("EmptyPageFirstPaint", "(reference)");
        line("PageFirstPaint", large ? "(goal < 200 ms)" : "");
        line("LibraryWriteReference", "(reference)");
        line("DecisionRoundTrip", large ? "" : "(goal < 100 ms, ~10 MiB document)");
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
