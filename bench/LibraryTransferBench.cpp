// Backup and restore of a library holding about 1 GiB of payloads through the workspace model,
// as the student runs them from the app, beside `cp -r` of its "payloads" folder in the same
// run (the reference BackupBench uses). While each transfer runs, a 1 ms timer on the main
// thread measures the longest time the event loop stood still:
//
//   ModelBackup    "Back Up Library" into a new folder, from the command to its notice
//   ModelRestore   restoreBackup() of that backup over the library, to its notice (the
//                  revision check, the full verification, the recovery copy of the current
//                  library and the commit)
//
// Goal: the main thread never stands still for 50 ms or more, except for the restore's
// commit, which runs there under the library's exclusive lock; its stall is printed apart.
//
// Run from a Release build: ./bench/LibraryTransferBench [--benchmark_filter=...]
// Scratch space: $TMPDIR (else /tmp); about 5 GiB while it runs.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "core/Restore.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

// The library both transfers move, in a scratch folder of its own.
using Fixture = bench::TransferLibrary;

Fixture& fixture() {
    static Fixture instance("velto-transfer-bench", "Library");
    return instance;
}

testing::FakeHost& host() {
    static testing::FakeHost fake;
    return fake;
}

WorkspaceModel& model() {
    static std::unique_ptr<WorkspaceModel> started = [] {
        LaunchEnvironment launch = testing::testLaunch(
            {"--profile-root", fixture().library.string()}, {}, fixture().scratch.path() / "home");
        auto model = std::make_unique<WorkspaceModel>(host(), std::move(launch));
        model->init();
        return model;
    }();
    return *started;
}

struct Figures {
    double seconds = 0;       // mean per iteration
    qint64 longestStall = 0;  // ms, outside the commit, over all iterations
    qint64 commitStall = 0;   // ms, the longest turn that held the restore's commit
    qint64 startStall = 0;    // ms, the longest the command itself took before the file work
};
std::map<std::string, Figures>& figures() {
    static std::map<std::string, Figures> all;
    return all;
}

// Runs `start` from the event loop and turns the loop until the transfer's notice; returns
// the seconds it took. A 1 ms timer notes the longest gap between its turns; with
// `commitApart`, the gap in which the transfer ended (a restore's commit runs there) is kept
// apart.
double runTransfer(const std::function<void()>& start, Figures& figures, bool commitApart) {
    WorkspaceModel& workspace = model();
    workspace.setNotice(std::nullopt);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 endedAt = -1;
    QTimer ticker;
    ticker.setInterval(1);
    auto noteTurn = [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - lastTick;
        if (commitApart && endedAt >= lastTick && endedAt <= now) {
            figures.commitStall = std::max(figures.commitStall, gap);
        } else {
            figures.longestStall = std::max(figures.longestStall, gap);
        }
        lastTick = now;
    };
    QObject::connect(&ticker, &QTimer::timeout, noteTurn);
    QMetaObject::Connection ended =
        QObject::connect(&workspace, &WorkspaceModel::changed, [&](WorkspaceModel::Field field) {
            if (field == WorkspaceModel::Field::libraryTransfer &&
                !workspace.transfers().transfer())
                endedAt = clock.elapsed();
        });
    ticker.start();
    QTimer::singleShot(0, [&] {
        const qint64 before = clock.elapsed();
        start();
        figures.startStall = std::max(figures.startStall, clock.elapsed() - before);
    });
    testing::pumpUntil([&] { return workspace.notice().has_value(); }, std::chrono::minutes(10));
    noteTurn();  // the turn that ended the transfer
    const double seconds = double(clock.elapsed()) / 1000.0;
    ticker.stop();
    QObject::disconnect(ended);
    if (workspace.notice() && workspace.notice()->find("saved") == std::string::npos &&
        workspace.notice()->find("restored") == std::string::npos)
        std::fprintf(stderr, "transfer failed: %s\n", workspace.notice()->c_str());
    return seconds;
}

void BM_CopyPayloadsFolder(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path copy = f.scratch.path() / "copy";
    const std::string command =
        "cp -r '" + (f.library / "payloads").string() + "' '" + copy.string() + "'";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
        fs::remove_all(copy);
    }
    figures()["cp -r"].seconds = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.payloadBytes));
}

void BM_ModelBackup(benchmark::State& state) {
    Fixture& f = fixture();
    Figures& measured = figures()["backup"];
    double total = 0;
    for (auto _ : state) {
        fs::remove_all(f.backup);
        host().saveChoices.push_back(DesktopHost::SaveChoice{f.backup, false});
        const double seconds =
            runTransfer([] { model().transfers().exportBackup(); }, measured, false);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    measured.seconds = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.payloadBytes));
}

void BM_ModelRestore(benchmark::State& state) {
    Fixture& f = fixture();
    if (!fs::exists(f.backup)) {
        host().saveChoices.push_back(DesktopHost::SaveChoice{f.backup, false});
        Figures ignored;
        runTransfer([] { model().transfers().exportBackup(); }, ignored, false);
    }
    Figures& measured = figures()["restore"];
    double total = 0;
    for (auto _ : state) {
        model().transfers().setRestoreURL(f.backup);
        const double seconds =
            runTransfer([] { model().transfers().restoreBackup(); }, measured, true);
        state.SetIterationTime(seconds);
        total += seconds;
        // Each restore keeps a recovery copy of the library it replaced.
        fs::remove_all(f.library / "backups");
    }
    measured.seconds = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.payloadBytes));
}

BENCHMARK(BM_CopyPayloadsFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ModelBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ModelRestore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void printSummary() {
    const auto& all = figures();
    auto copy = all.find("cp -r");
    for (const char* name : {"backup", "restore"}) {
        auto measured = all.find(name);
        if (measured == all.end()) continue;
        std::printf("%-8s %.3f s", name, measured->second.seconds);
        if (copy != all.end() && copy->second.seconds > 0)
            std::printf(" = %.2f x cp -r (%.3f s)", measured->second.seconds / copy->second.seconds,
                        copy->second.seconds);
        std::printf("; longest main-thread stall %lld ms (goal < 50; the command's own %lld ms)",
                    static_cast<long long>(measured->second.longestStall),
                    static_cast<long long>(measured->second.startStall));
        if (std::string(name) == "restore")
            std::printf(", the commit's %lld ms",
                        static_cast<long long>(measured->second.commitStall));
        std::printf("\n");
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("payload bytes: %llu\n",
                static_cast<unsigned long long>(velto::fixture().payloadBytes));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velto::printSummary();
    return 0;
}
