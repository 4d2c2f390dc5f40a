// The desktop app's launch as a student sees it, on libraries of 2,000, 20,000 and 100,000
// payload files (4 KiB text materials in 20 classes, two payload files each), on a private X
// server the bench starts. Each figure is printed at the end beside its reference, measured in
// the same run:
//
//   Launch/N        spawn of VeltoDesktop on the library of N payload files until its window
//                   "Velto" is shown: viewable, titled, its first page painted and kept
//                   (ShownWindowWatch.h: judged from the screen's pixels, from outside the app);
//                   median of the timed launches (one untimed launch first warms the caches).
//                   goals: < 500 ms at 2,000, < 1,000 ms at 100,000
//                   beside it: the first map of a window titled "Velto", which precedes what
//                   the student sees when the window is then resized, hidden or refilled, or
//                   painted only later
//                   a launch that shows the app's error alert (a library it could not open,
//                   shown at once over the Library Unavailable page) ends the run with an
//                   error rather than time it
//                   reference: MinimalQtWindow (a Qt Widgets program with one empty window)
//                   spawned until its window is shown in the same sense, launched right before
//                   the app in every iteration, plus the app's fixed launch delay of 300 ms
//   IdleCpu/100000  CPU time of the running app over 30 s, from 5 s after its window showed,
//                   in per cent of one core                      goal < 1 %
//                   reference: the minimal window over the same 30 s
//
// The libraries are built once into "bench-libraries" of the benchmark build and kept; remove
// that folder to rebuild them. Runs the VeltoDesktop of the same build (or VELTO_DESKTOP) and
// the reference beside this program. Measure on quiet cores: `taskset -c 0,1 LaunchBench`.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LaunchLibraries.h"
#include "bench/LaunchedApp.h"
#include "bench/PrivateDisplay.h"
#include "bench/ShownWindowWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;
using bench::PrivateXServer;
using bench::ShownWindowWatch;

constexpr double kLaunchDelayMilliseconds = 300;
constexpr const char* kReferenceTitle = "Minimal Qt window";
constexpr const char* kErrorAlertTitle = "Velto Could Not Complete This Action";

std::string referenceProgram() {
    return bench::besideThisProgram("bench/MinimalQtWindow").string();
}

PrivateXServer& display() {
    return bench::privateDisplay();
}

// A program started on the private display, with the moments its window titled `title` was
// first mapped and shown (none when it did not show one within a minute).
struct Launched {
    testing::ChildProcess process;
    std::optional<double> mappedMilliseconds;
    std::optional<double> shownMilliseconds;
};

Launched launch(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& title) {
    ShownWindowWatch watch(display().display());
    const Clock::time_point started = Clock::now();
    testing::ChildProcess process = testing::ChildProcess::start(program, arguments);
    const ShownWindowWatch::Sighting sighting =
        watch.waitUntilShown(title, started + std::chrono::seconds(60));
    auto since = [&](const std::optional<Clock::time_point>& moment) -> std::optional<double> {
        if (!moment) return std::nullopt;
        return std::chrono::duration<double, std::milli>(*moment - started).count();
    };
    return {std::move(process), since(sighting.firstMapped), since(sighting.shown)};
}

void stop(testing::ChildProcess& process) {
    process.kill(SIGTERM);
    process.wait();
}

Launched launchApp(std::size_t payloadFiles) {
    const std::string library = bench::launchLibrary(payloadFiles).string();
    Launched app = launch(bench::desktopProgram(), {"--profile-root", library}, "Velto");
    // An app that cannot open its library shows its window at once, on the Library Unavailable
    // page under the error alert: such a launch times the error, not the library.
    if (app.shownMilliseconds &&
        bench::RootWindowConnection(display().display(), 0).showsWindowTitled(kErrorAlertTitle)) {
        stop(app.process);
        throw std::runtime_error("the app could not open " + library + ": it showed \"" +
                                 kErrorAlertTitle + "\"");
    }
    return app;
}

Launched launchReference() {
    return launch(referenceProgram(), {kReferenceTitle}, kReferenceTitle);
}

// The samples of each figure, for the medians printed at the end.
std::map<std::string, std::vector<double>>& samples() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void measureLaunches(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    bench::launchLibrary(files);
    // Warm: the library's and both programs' files in the page cache.
    Launched warmReference = launchReference();
    stop(warmReference.process);
    Launched warmApp = launchApp(files);
    stop(warmApp.process);
    const std::string name = std::to_string(files);
    for (auto _ : state) {
        Launched reference = launchReference();
        stop(reference.process);
        Launched app = launchApp(files);
        stop(app.process);
        if (!reference.shownMilliseconds || !app.shownMilliseconds) {
            state.SkipWithError("a window was not shown within a minute");
            return;
        }
        samples()["reference/" + name].push_back(*reference.shownMilliseconds);
        samples()["app/" + name].push_back(*app.shownMilliseconds);
        samples()["app-mapped/" + name].push_back(app.mappedMilliseconds.value_or(0));
        state.counters["first_map_ms"] = app.mappedMilliseconds.value_or(0);
        state.SetIterationTime(*app.shownMilliseconds / 1e3);
    }
}

void Launch(benchmark::State& state) {
    try {
        measureLaunches(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void measureIdleCpu(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    const std::string name = std::to_string(files);
    for (auto _ : state) {
        Launched app = launchApp(files);
        Launched reference = launchReference();
        if (!app.shownMilliseconds || !reference.shownMilliseconds) {
            state.SkipWithError("a window was not shown within a minute");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const Clock::time_point begin = Clock::now();
        const double appBefore = bench::cpuSeconds(app.process.pid());
        const double referenceBefore = bench::cpuSeconds(reference.process.pid());
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const double span = std::chrono::duration<double>(Clock::now() - begin).count();
        const double appPercent = 100 * (bench::cpuSeconds(app.process.pid()) - appBefore) / span;
        const double referencePercent =
            100 * (bench::cpuSeconds(reference.process.pid()) - referenceBefore) / span;
        stop(app.process);
        stop(reference.process);
        samples()["idle-app/" + name].push_back(appPercent);
        samples()["idle-reference/" + name].push_back(referencePercent);
        state.counters["app_cpu_percent"] = appPercent;
        state.counters["reference_cpu_percent"] = referencePercent;
        state.SetIterationTime(span);
    }
}

void IdleCpu(benchmark::State& state) {
    try {
        measureIdleCpu(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK(Launch)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(IdleCpu)->Arg(100'000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void printSummary() {
    std::printf(
        "\nLaunch until the window is shown (viewable, titled, first page painted and kept) on a "
        "private Xvfb,\nmedian of the timed launches; \"first map\" is the first map of a window "
        "titled Velto:\n");
    std::printf("  %-18s %10s %10s %12s %14s %10s  %s\n", "library", "Velto", "first map",
                "minimal Qt", "minimal+300ms", "app's own", "goal");
    for (const auto& [files, goal] : std::vector<std::pair<std::string, const char*>>{
             {"2000", "< 500 ms"}, {"20000", ""}, {"100000", "< 1000 ms"}}) {
        if (!samples().contains("app/" + files)) continue;
        const double app = median(samples()["app/" + files]);
        const double mapped = median(samples()["app-mapped/" + files]);
        const double reference = median(samples()["reference/" + files]);
        std::printf("  %-18s %7.0f ms %7.0f ms %9.0f ms %11.0f ms %7.0f ms  %s\n",
                    (files + " payload files").c_str(), app, mapped, reference,
                    reference + kLaunchDelayMilliseconds,
                    app - reference - kLaunchDelayMilliseconds, goal);
    }
    if (samples().contains("idle-app/100000")) {
        std::printf(
            "\nIdle CPU over 30 s at 100000 payload files: Velto %.2f %% of a core, "
            "minimal Qt window %.2f %% (goal < 1 %%)\n",
            median(samples()["idle-app/100000"]), median(samples()["idle-reference/100000"]));
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    velto::display();
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
