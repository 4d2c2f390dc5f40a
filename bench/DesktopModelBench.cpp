// The workspace model on a large library: its start-up, and the class groups that the sidebar
// and the home page read on every repaint. Library: 10,000 classes in 40 terms, one material per
// class with its original and its extraction document (20,000 payloads), and a window context
// naming a class page.
//
//   RepositoryOpen        ContextRepository over the library: the repository's share of the
//                         start-up, the reference
//   ModelStartUp          WorkspaceModel construction and init() (which opens the repository,
//                         refreshes, restores the page)    goal < RepositoryOpen + 300 ms
//   VisibleClassGroups    visibleClassGroups() of the started model             goal < 5 ms
//   VisibleClasses        visibleClasses() alone
//   ModelRefreshUnchanged refresh() of the started model when nothing changed
//
// The library is built once under $TMPDIR (else /tmp) in "velto-desktop-model-bench" and kept
// for later runs; remove that folder to rebuild it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using namespace velto::fixtures;
using bench::fastestMilliseconds;
using bench::printFastest;
using bench::Stopwatch;

constexpr int kTerms = 40;
constexpr int kClasses = 10'000;
constexpr const char* kShapeMarker = "bench-shape-1";

std::filesystem::path libraryRoot() {
    return bench::keptLibraryRoot("velto-desktop-model-bench");
}

Uuid classID(int n) {
    return uuid(100'000 + std::uint64_t(n));
}

// Course codes of several subjects and number widths, so that sorting compares digits by value.
std::string courseCode(int n) {
    static const char* const kSubjects[] = {"CS", "MATH", "Phys", "bio", "ECON", "Hist", "LING"};
    return std::string(kSubjects[(n * 7) % std::size(kSubjects)]) + " " +
           std::to_string((n * 7919) % 1000 + 1);
}

ContextState buildDocument() {
    ContextState state;
    for (int t = 0; t < kTerms; ++t) {
        AcademicTerm made = term(uuid(1 + std::uint64_t(t)), "Term " + std::to_string(t));
        made.archived = t % 10 == 9;
        state.terms.push_back(made);
    }
    for (int c = 0; c < kClasses; ++c) {
        ClassEnrollment enrollment = fixtures::enrollment(
            classID(c), c % 50 == 0 ? std::nullopt : std::optional(uuid(1 + c % kTerms)),
            courseCode(c));
        enrollment.title = Text("Class " + std::to_string(c));
        enrollment.archived = c % 20 == 0;
        state.classes.push_back(std::move(enrollment));
        MaterialWithRevision item =
            material(classID(c), uuid(200'000 + 2 * std::uint64_t(c)),
                     uuid(200'001 + 2 * std::uint64_t(c)), "Handout " + std::to_string(c));
        state.materials.push_back(std::move(item.material));
        state.materialRevisions.push_back(std::move(item.revision));
    }
    return state;
}

// Builds the library unless a complete one from an earlier run is there.
void ensureLibrary() {
    std::filesystem::path root = libraryRoot();
    if (std::filesystem::exists(root / kShapeMarker)) return;
    std::filesystem::remove(root / "Library.store");
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", root.c_str());
    ContextRepository repository(root);
    ContextState state = buildDocument();
    {
        // One lock for all the payloads; each is still written and synced as usual.
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        for (int c = 0; c < kClasses; ++c) {
            std::string title = "Handout " + std::to_string(c);
            repository.writePayload("%PDF-1.7 " + title, "application/pdf");
            repository.writePayload(R"({"text":")" + title + R"("})",
                                    "application/vnd.velto.extracted+json");
        }
        state.revision = 1;
        repository.snapshotStore().writeState(state);
    }
    std::ofstream(root / WorkspaceModel::kWindowContextFileName)
        << encodeWindowContext(WorkspaceRoute::classDetail(classID(kClasses / 2)));
    std::ofstream(root / kShapeMarker) << "ok\n";
    bench::waitForNewBlobsToSettle();
}

testing::FakeHost& host() {
    static testing::FakeHost fake;
    return fake;
}

LaunchEnvironment launch() {
    return testing::testLaunch({std::string(kProfileRootOption), libraryRoot().string()});
}

WorkspaceModel& startedModel() {
    static std::unique_ptr<WorkspaceModel> model = [] {
        ensureLibrary();
        auto started = std::make_unique<WorkspaceModel>(host(), launch());
        started->init();
        return started;
    }();
    return *model;
}

void RepositoryOpen(benchmark::State& state) {
    ensureLibrary();
    Stopwatch watch("RepositoryOpen");
    for (auto _ : state) {
        watch.start();
        ContextRepository repository(libraryRoot());
        benchmark::DoNotOptimize(repository.state().revision);
        watch.stop();
    }
}

void ModelStartUp(benchmark::State& state) {
    ensureLibrary();
    Stopwatch watch("ModelStartUp");
    for (auto _ : state) {
        watch.start();
        WorkspaceModel model(host(), launch());
        model.init();
        watch.stop();
        if (!model.isReady() || model.missingPayloadCount() != 0 ||
            model.selection() != WorkspaceRoute::classDetail(classID(kClasses / 2))) {
            state.SkipWithError("the model did not start as expected");
        }
    }
}

void VisibleClassGroups(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    Stopwatch watch("VisibleClassGroups");
    std::size_t groups = 0;
    for (auto _ : state) {
        watch.start();
        groups = model.visibleClassGroups().size();
        watch.stop();
    }
    if (groups != kTerms - kTerms / 10 + 1) state.SkipWithError("unexpected groups");
}

void VisibleClasses(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    Stopwatch watch("VisibleClasses");
    for (auto _ : state) {
        watch.start();
        benchmark::DoNotOptimize(model.visibleClasses().size());
        watch.stop();
    }
}

void ModelRefreshUnchanged(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    Stopwatch watch("ModelRefreshUnchanged");
    for (auto _ : state) {
        watch.start();
        testing::refreshAndWait(model);
        watch.stop();
    }
}

BENCHMARK(RepositoryOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ModelStartUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(VisibleClassGroups)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(VisibleClasses)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(ModelRefreshUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void printSummary() {
    const auto& times = fastestMilliseconds();
    std::printf("\nLibrary: %d classes in %d terms, %d materials, %d payloads\n", kClasses, kTerms,
                kClasses, 2 * kClasses);
    std::printf("Summary (fastest iteration of each):\n");
    printFastest("RepositoryOpen", "(reference)");
    printFastest("ModelStartUp", "");
    printFastest("VisibleClassGroups", "(goal < 5 ms)");
    printFastest("VisibleClasses", "");
    printFastest("ModelRefreshUnchanged", "");
    auto open = times.find("RepositoryOpen");
    auto startUp = times.find("ModelStartUp");
    if (open != times.end() && startUp != times.end()) {
        std::printf("  start-up beyond the repository's open: %.1f ms (goal < 300 ms)\n",
                    startUp->second - open->second);
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
