// Backup export and restore of a library holding about 1 GiB of payloads, beside `cp -r` of
// its "payloads" folder in the same run. Goals: an export within 2 times the copy, a restore
// within 4 times. The export copies each payload inside the kernel and verifies the copy (one
// hashing pass per payload), then flushes the tree once; a restore checks each backup blob as
// it stages it, verifies the staged copies again, writes a recovery copy and commits under the
// lock. The durable copy ("cp -r && sync") is printed beside it, since a backup is made durable
// before it is moved into place.
//
// Run from a Release build: ./bench/BackupBench [--benchmark_filter=...]
// Scratch space: $TMPDIR (else /tmp); about 4 GiB while it runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchLibraries.h"
#include "core/BackupExport.h"
#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "core/Restore.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace velto;
namespace fs = std::filesystem;

// The library the export and the restore move, in a scratch folder of its own.
using Fixture = velto::bench::TransferLibrary;

Fixture& fixture() {
    static Fixture instance("velto-backup-bench", "library");
    return instance;
}

// Mean seconds per iteration of each benchmark, for the ratios printed at the end.
std::map<std::string, double>& meanSeconds() {
    static std::map<std::string, double> means;
    return means;
}

template <class Work, class Reset>
void measure(benchmark::State& state, const std::string& name, Work&& work, Reset&& reset) {
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
        state.PauseTiming();
        reset();
        state.ResumeTiming();
    }
    meanSeconds()[name] = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * fixture().payloadBytes));
}

void BM_CopyPayloadsFolder(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path copy = f.scratch / "copy";
    const std::string command =
        "cp -r '" + (f.library / "payloads").string() + "' '" + copy.string() + "'";
    measure(
        state, "cp -r",
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
        },
        [&] { fs::remove_all(copy); });
}

// The same copy made durable, as the export and the restore make theirs (one flush of the file
// system at the end).
void BM_CopyPayloadsFolderAndSync(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path copy = f.scratch / "copy";
    const std::string command = "cp -r '" + (f.library / "payloads").string() + "' '" +
                                copy.string() + "' && sync -f '" + copy.string() + "'";
    measure(
        state, "cp -r && sync",
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
        },
        [&] { fs::remove_all(copy); });
}

void BM_ExportBackup(benchmark::State& state) {
    Fixture& f = fixture();
    ContextRepository repository(f.library);
    const fs::path destination = f.scratch / "export";
    measure(
        state, "export", [&] { exportBackup(repository, destination, false); },
        [&] { fs::remove_all(destination); });
}

void BM_RestoreIntoNewLibrary(benchmark::State& state) {
    Fixture& f = fixture();
    if (!fs::exists(f.backup)) {
        ContextRepository repository(f.library);
        exportBackup(repository, f.backup, false);
    }
    const fs::path target = f.scratch / "restored";
    std::optional<ContextRepository> repository;
    repository.emplace(target);
    measure(
        state, "restore", [&] { restoreBackup(*repository, f.backup); },
        [&] {
            repository.reset();
            fs::remove_all(target);
            repository.emplace(target);
        });
}

BENCHMARK(BM_CopyPayloadsFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CopyPayloadsFolderAndSync)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RestoreIntoNewLibrary)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("payload bytes: %llu\n", static_cast<unsigned long long>(fixture().payloadBytes));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& means = meanSeconds();
    for (const char* reference : {"cp -r", "cp -r && sync"}) {
        auto copy = means.find(reference);
        if (copy == means.end() || copy->second <= 0) continue;
        for (const char* name : {"export", "restore"}) {
            auto measured = means.find(name);
            if (measured == means.end()) continue;
            std::printf("%-8s %.3f s = %.2f x %s (%.3f s)\n", name, measured->second,
                        measured->second / copy->second, reference, copy->second);
        }
    }
    return 0;
}
