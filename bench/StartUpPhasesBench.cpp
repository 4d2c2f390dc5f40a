// The desktop app's start-up split into its phases, offscreen, on the launch benchmark's
// libraries of 2,000, 20,000 and 100,000 payload files (LaunchLibraries.h): what LaunchBench
// measures end to end, taken apart to show which phase grows with the library.
//
//   RepositoryOpen/N  ContextRepository over the library: opening and decoding the document
//                     and auditing its payloads, the reference
//   LibraryRead/N     the same open without the audit, as the app reads its library on a
//                     worker while its launch delay runs (the audit follows in the start-up's
//                     first refresh); what of it outlasts the delay of 300 ms, the window
//                     waits for
//   ModelStartUp/N    WorkspaceModel construction and init(): the opening and everything the
//                     model does before the window            goal: RepositoryOpen + < 20 ms
//   WindowShown/N     the workspace window of a started model built, shown and drawn once:
//                     sidebar and home page                   goal < 50 ms at every size
//
// Run offscreen: QT_QPA_PLATFORM=offscreen (set by this program when unset).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>
#include <string>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "bench/BenchLibraries.h"
#include "bench/LaunchLibraries.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace {

using bench::Stopwatch;

testing::FakeHost& host() {
    static testing::FakeHost fake;
    return fake;
}

std::unique_ptr<WorkspaceModel> startedModel(std::size_t files) {
    auto model = std::make_unique<WorkspaceModel>(
        host(), testing::testLaunch(
                    {std::string(kProfileRootOption), bench::launchLibrary(files).string()}));
    model->init();
    return model;
}

std::string nameOf(const char* figure, std::size_t files) {
    return std::string(figure) + "/" + std::to_string(files);
}

// Opens the library of state.range(0) payload files again and again, as the figure `name`.
void timeOpens(benchmark::State& state, const char* name, ContextRepository::PayloadCheck check) {
    const std::size_t files = std::size_t(state.range(0));
    const std::filesystem::path root = bench::launchLibrary(files);
    Stopwatch watch(nameOf(name, files));
    for (auto _ : state) {
        watch.start();
        ContextRepository repository(root, SnapshotStore::Opening::openOrCreate, check);
        watch.stop();
        benchmark::DoNotOptimize(repository.state().revision);
    }
}

void RepositoryOpen(benchmark::State& state) {
    timeOpens(state, "RepositoryOpen", ContextRepository::PayloadCheck::atOpen);
}

void LibraryRead(benchmark::State& state) {
    timeOpens(state, "LibraryRead", ContextRepository::PayloadCheck::atFirstRefresh);
}

void ModelStartUp(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    bench::launchLibrary(files);
    Stopwatch watch(nameOf("ModelStartUp", files));
    for (auto _ : state) {
        watch.start();
        std::unique_ptr<WorkspaceModel> model = startedModel(files);
        watch.stop();
        if (!model->isReady()) state.SkipWithError("the library did not open");
    }
}

void WindowShown(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    std::unique_ptr<WorkspaceModel> model = startedModel(files);
    Stopwatch watch(nameOf("WindowShown", files));
    for (auto _ : state) {
        watch.start();
        auto window = std::make_unique<WorkspaceWindow>(*model);
        window->show();
        QPixmap drawn = window->grab();
        watch.stop();
        benchmark::DoNotOptimize(drawn.width());
    }
}

BENCHMARK(RepositoryOpen)->Arg(2'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryRead)->Arg(2'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelStartUp)->Arg(2'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowShown)->Arg(2'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void printSummary() {
    const auto& times = bench::fastestMilliseconds();
    std::printf("\nFastest iteration of each phase:\n");
    std::printf("  %-22s %14s %14s %14s %14s %18s\n", "library", "RepositoryOpen", "LibraryRead",
                "ModelStartUp", "WindowShown", "model beyond open");
    for (std::size_t files : {2'000, 20'000, 100'000}) {
        auto figure = [&](const char* name) {
            auto found = times.find(nameOf(name, files));
            return found == times.end() ? 0.0 : found->second;
        };
        std::printf("  %-22s %11.1f ms %11.1f ms %11.1f ms %11.1f ms %15.1f ms\n",
                    (std::to_string(files) + " payload files").c_str(), figure("RepositoryOpen"),
                    figure("LibraryRead"), figure("ModelStartUp"), figure("WindowShown"),
                    figure("ModelStartUp") - figure("RepositoryOpen"));
    }
    std::printf("  goals: model beyond open < 20 ms, window shown < 50 ms, at every size\n");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
