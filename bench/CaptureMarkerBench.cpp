// Writing the completion marker of a two-hour lecture (28,800,000 bytes: two hours at
// 32 kbit/s), beside `sha256sum` of the same file in the same run. The marker hashes the file
// in 1 MiB pieces, checks it did not change, flushes it and its folder, and writes the marker
// atomically. Goals: within 1.5 times `sha256sum`, and under 150 ms.
//
// Run from a Release build: ./bench/CaptureMarkerBench [--benchmark_repetitions=3]
// Scratch space: $TMPDIR (else /tmp); about 29 MB while it runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture/RecordingManifest.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLectureBytes = 28'800'000;

struct Lecture {
    testing::TempDirectory scratch{"velto-marker-bench"};
    fs::path audio = scratch / "CS 101_2026-09-28_1405.m4a";

    Lecture() { std::ofstream(audio, std::ios::binary) << testing::randomBytes(kLectureBytes, 7); }
};

Lecture& lecture() {
    static Lecture instance;
    return instance;
}

void BM_WriteCompletionMarker(benchmark::State& state) {
    Lecture& l = lecture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecordingManifest::write(l.audio));
        state.PauseTiming();
        fs::remove(RecordingManifest::markerPath(l.audio));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kLectureBytes));
}
BENCHMARK(BM_WriteCompletionMarker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_sha256sum(benchmark::State& state) {
    Lecture& l = lecture();
    const std::string command = "sha256sum '" + l.audio.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kLectureBytes));
}
BENCHMARK(BM_Reference_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the marker's time as a multiple of the reference after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            Mean& mean = milliseconds_[run.run_name.function_name];
            mean.total +=
                run.GetAdjustedRealTime() * 1000 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            mean.count += 1;
        }
    }
    // Over every repetition.
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto marker = milliseconds_.find("BM_WriteCompletionMarker");
        auto reference = milliseconds_.find("BM_Reference_sha256sum");
        if (marker == milliseconds_.end() || reference == milliseconds_.end()) return;
        double markerMs = marker->second.value();
        double referenceMs = reference->second.value();
        std::printf("marker %.1f ms = %.2f x sha256sum (%.1f ms); goals: <= 1.5 x, < 150 ms\n",
                    markerMs, markerMs / referenceMs, referenceMs);
    }

  private:
    struct Mean {
        double total = 0;
        int count = 0;
        double value() const { return total / count; }
    };
    std::map<std::string, Mean> milliseconds_;
};

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velto::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
