// A diagnostic launch of the desktop app offscreen, from exec to its ready receipt, on the demo
// library (the 0.3 s launch delay included). Each figure is printed at the end beside its
// reference, measured in the same run:
//
//   DemoReady            exec to the ready receipt on the seeded demo library   goal < 1.5 s
//   FirstDemoReady       the same on an empty folder, seeding included          goal < 1.5 s
//   reference: HandOver  a later launch on the running app's library, which hands its request
//                        over and ends (process start and the instance check, no window)
//
// Run with the VeltoDesktop of the same build (or VELTO_DESKTOP set to its path). Everything is
// written below a fresh folder in $TMPDIR (else /tmp): home, runtime folder and libraries.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchLibraries.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

std::string desktopProgram() {
    if (const char* given = std::getenv("VELTO_DESKTOP")) return given;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "bin" / "VeltoDesktop").string();
}

// Home, XDG folders and the runtime folder of the app's socket in one private folder.
testing::TempDirectory& benchHome() {
    // Short: the app's socket path in the runtime folder must fit a socket address.
    static testing::TempDirectory folder("vlb");
    static const bool prepared = [] {
        bench::usePrivateHome(folder.path());
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }();
    (void)prepared;
    return folder;
}

void waitForFile(const std::filesystem::path& file) {
    struct stat status {};
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (::stat(file.c_str(), &status) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// One launch to its ready receipt; the app is then told to quit and reaped outside the time.
double secondsToReadyReceipt(const std::filesystem::path& library) {
    const std::filesystem::path receipt = benchHome().path() / "ready.json";
    std::filesystem::remove(receipt);
    const auto started = Clock::now();
    testing::ChildProcess app = testing::ChildProcess::start(
        desktopProgram(),
        {"--profile-root", library.string(), "--demo", "--ready-receipt", receipt.string()});
    waitForFile(receipt);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    app.kill(SIGTERM);
    app.wait();
    return seconds;
}

void DemoReady(benchmark::State& state) {
    const std::filesystem::path library = benchHome().path() / "demo";
    secondsToReadyReceipt(library);  // seeds it
    for (auto _ : state) state.SetIterationTime(secondsToReadyReceipt(library));
}

void FirstDemoReady(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        const std::filesystem::path library =
            benchHome().path() / ("fresh-" + std::to_string(++run));
        state.SetIterationTime(secondsToReadyReceipt(library));
    }
}

void HandOver(benchmark::State& state) {
    const std::filesystem::path library = benchHome().path() / "demo";
    const std::filesystem::path receipt = benchHome().path() / "running.json";
    std::filesystem::remove(receipt);
    testing::ChildProcess running = testing::ChildProcess::start(
        desktopProgram(),
        {"--profile-root", library.string(), "--demo", "--ready-receipt", receipt.string()});
    waitForFile(receipt);
    for (auto _ : state) {
        const auto started = Clock::now();
        testing::ChildProcess later = testing::ChildProcess::start(
            desktopProgram(), {"--profile-root", library.string(), "--demo"});
        later.wait();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    running.kill(SIGTERM);
    running.wait();
}

BENCHMARK(DemoReady)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(FirstDemoReady)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(HandOver)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Mean wall times, kept for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                means[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> means;
};

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velto::benchHome();
    velto::Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    const auto mean = [&](const std::string& prefix) {
        for (const auto& [name, value] : summary.means)
            if (name.starts_with(prefix)) return value;
        return 0.0;
    };
    const double reference = mean("HandOver");
    std::printf("\nMean wall time beside the reference (same run), goal < 1500 ms:\n");
    for (const char* figure : {"DemoReady", "FirstDemoReady"}) {
        std::printf("  %-16s %8.1f ms   HandOver %8.1f ms   ratio %6.2f\n", figure, mean(figure),
                    reference, reference > 0 ? mean(figure) / reference : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
