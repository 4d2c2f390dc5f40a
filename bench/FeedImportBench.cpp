// Importing one lecture feed generation of 1,000 recordings with a 1,000-cue transcript each
// (about 50 MiB of transcript payloads, one million cues) into an empty library, and importing
// it again (the duplicate check re-reads and verifies every stored transcript). References in
// the same run: `cp -r` and `sha256sum` over the same feed folder, i.e. merely copying or
// hashing the bytes the import must read, verify and store.
//
// Run from a Release build: ./FeedImportBench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FeedFixture;
using testing::TempDirectory;

constexpr std::size_t kRecordings = 1'000;
constexpr std::size_t kCuesPerRecording = 1'000;

// One feed folder for the whole run.
struct Feed {
    TempDirectory directory{"velto-feed-bench"};
    fs::path folder = directory.path() / "Feed";
    std::uint64_t payloadBytes = 0;

    Feed() {
        FeedFixture feed("bench-generation");
        for (std::size_t i = 0; i < kRecordings; ++i) {
            feed.addTranscribedRecording("CS101_lecture_" + std::to_string(i) + ".m4a",
                                         testing::feedCues(kCuesPerRecording, "thermodynamics"));
        }
        for (const auto& [name, bytes] : feed.payloadFiles) payloadBytes += bytes.size();
        feed.write(folder);
    }
};

Feed& sharedFeed() {
    static Feed feed;
    return feed;
}

Instant clockAfterExport() {
    return Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 60};
}

void reportSizes(benchmark::State& state) {
    state.counters["recordings"] = double(kRecordings);
    state.counters["cues"] = double(kRecordings * kCuesPerRecording);
    state.counters["payload_MiB"] = double(sharedFeed().payloadBytes) / (1 << 20);
    state.SetBytesProcessed(std::int64_t(state.iterations() * sharedFeed().payloadBytes));
}

void BM_ImportGenerationIntoEmptyLibrary(benchmark::State& state) {
    Feed& feed = sharedFeed();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<TempDirectory>("velto-feed-bench-library");
        auto repository = std::make_unique<ContextRepository>(library->path() / "Library");
        FeedImporter importer(*repository, clockAfterExport);
        state.ResumeTiming();

        FeedImportResult result = importer.importGeneration(feed.folder);
        if (result.importedTranscripts != std::int64_t(kRecordings)) {
            throw std::runtime_error("import did not create every transcript");
        }

        state.PauseTiming();
        repository.reset();
        library.reset();
        state.ResumeTiming();
    }
    reportSizes(state);
}
BENCHMARK(BM_ImportGenerationIntoEmptyLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportSameGenerationAgain(benchmark::State& state) {
    Feed& feed = sharedFeed();
    TempDirectory library("velto-feed-bench-library");
    ContextRepository repository(library.path() / "Library");
    FeedImporter importer(repository, clockAfterExport);
    importer.importGeneration(feed.folder);
    for (auto _ : state) {
        FeedImportResult result = importer.importGeneration(feed.folder);
        if (!result.isDuplicate) throw std::runtime_error("second import was not a duplicate");
    }
    reportSizes(state);
}
BENCHMARK(BM_ImportSameGenerationAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The named references: the bytes of the feed copied, and hashed, by the system tools.
void runShell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void BM_Reference_cp_r(benchmark::State& state) {
    Feed& feed = sharedFeed();
    const fs::path copy = feed.directory.path() / "Copy";
    for (auto _ : state) {
        runShell("cp -r '" + feed.folder.string() + "' '" + copy.string() + "'");
        state.PauseTiming();
        fs::remove_all(copy);
        state.ResumeTiming();
    }
    reportSizes(state);
}
BENCHMARK(BM_Reference_cp_r)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_sha256sum(benchmark::State& state) {
    Feed& feed = sharedFeed();
    for (auto _ : state) {
        runShell("sha256sum '" + feed.folder.string() + "'/index.json '" + feed.folder.string() +
                 "'/payloads/*.json > /dev/null");
    }
    reportSizes(state);
}
BENCHMARK(BM_Reference_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each import's time as a multiple of its reference after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            seconds_[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_ImportGenerationIntoEmptyLibrary", "BM_Reference_cp_r");
        ratio("BM_ImportSameGenerationAgain", "BM_Reference_sha256sum");
    }

  private:
    void ratio(const std::string& measured, const std::string& reference) {
        if (!seconds_.count(measured) || !seconds_.count(reference)) return;
        std::printf("%s / %s = %.1f\n", measured.c_str(), reference.c_str(),
                    seconds_[measured] / seconds_[reference]);
    }

    std::map<std::string, double> seconds_;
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
