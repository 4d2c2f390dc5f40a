// The library folder under the load the app and the bridge put on it: the app refreshes every
// 5 s and the bridge before every request, so a refresh of an unchanged library must be cheap
// even when the library is large. Measured on a library with a 16 MiB document and 1 GiB of
// payloads in 1,024 blobs of 1 MiB (plus their small extraction documents):
//
//   RefreshUnchanged   refresh() when nothing changed              goal < 50 ms
//   SmallUpdate        update() that flips one class's flag        goal < 300 ms
//   RefreshChanged     refresh() after another writer's update     (decodes and validates)
//   ColdOpen           the first opening in a process: decodes, validates and hashes all
//   Sha256sum          reference: `sha256sum` over the same blob files, in the same run
//
// The library is built once under $TMPDIR (else /tmp) in "velto-repository-bench" and kept for
// later runs; remove that folder to rebuild it. Both ColdOpen and Sha256sum read the blobs
// through the page cache (neither drops it), so their ratio compares the hashing work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using namespace velto::fixtures;
using bench::fastestMilliseconds;
using bench::printFastest;
using bench::Stopwatch;

constexpr int kBlobs = 1024;
constexpr std::size_t kBlobBytes = 1 << 20;
constexpr std::size_t kDocumentBytes = 16 << 20;
constexpr int kClasses = 16;
constexpr int kRecordings = 64;
constexpr const char* kShapeMarker = "bench-shape-3";

std::filesystem::path libraryRoot() {
    return bench::keptLibraryRoot("velto-repository-bench");
}

// Incompressible, distinct bytes per blob.
std::string blobBytes(std::uint64_t seed) {
    return bench::incompressibleBytes(seed, kBlobBytes);
}

std::string cueText(std::uint64_t n) {
    static const char* const kWords[] = {"recursion", "needs",  "a",     "base", "case",
                                         "and",       "the",    "proof", "by",   "induction",
                                         "über",      "résumé", "3/14",  "tail", "call"};
    std::string text;
    for (std::uint64_t i = 0; text.size() < 90; ++i) {
        if (!text.empty()) text += ' ';
        text += kWords[(n * 7 + i * 13) % std::size(kWords)];
    }
    return text;
}

ContextState buildDocument(int cuesPerTranscript) {
    ContextState state;
    std::uint64_t next = 100;
    state.terms.push_back(term(uuid(1)));
    std::vector<Uuid> classIDs;
    for (int c = 0; c < kClasses; ++c) {
        classIDs.push_back(uuid(next++));
        state.classes.push_back(
            enrollment(classIDs.back(), uuid(1), "CS " + std::to_string(100 + c)));
    }
    for (int m = 0; m < kBlobs; ++m) {
        MaterialWithRevision item = material(classIDs[m % kClasses], uuid(next), uuid(next + 1),
                                             "Handout " + std::to_string(m));
        next += 2;
        item.revision.original = PayloadReference{.sha256 = Sha256::hexDigest(blobBytes(m)),
                                                  .byteCount = kBlobBytes,
                                                  .mediaType = "application/pdf"};
        state.materials.push_back(std::move(item.material));
        state.materialRevisions.push_back(std::move(item.revision));
    }
    for (int r = 0; r < kRecordings; ++r) {
        RecordingWithTranscript lecture =
            recording(classIDs[r % kClasses], uuid(next), uuid(next + 1));
        next += 2;
        lecture.transcript.cues.clear();
        for (int q = 0; q < cuesPerTranscript; ++q) {
            lecture.transcript.cues.push_back(TranscriptCue{.start = q * 4.25,
                                                            .end = q * 4.25 + 4.1,
                                                            .text = Text(cueText(next + q)),
                                                            .speaker = std::nullopt});
        }
        lecture.transcript.duration = cuesPerTranscript * 4.25 - 0.15;
        state.recordings.push_back(std::move(lecture.recording));
        state.transcriptRevisions.push_back(std::move(lecture.transcript));
    }
    return state;
}

// Builds the library unless a complete one from an earlier run is there.
void ensureLibrary() {
    std::filesystem::path root = libraryRoot();
    if (std::filesystem::exists(root / kShapeMarker)) return;
    // Payloads of an earlier shape are kept: storing them again only verifies them.
    std::filesystem::remove(root / "Library.store");
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", root.c_str());
    ContextRepository repository(root);
    for (int m = 0; m < kBlobs; ++m) {
        repository.storePayload(blobBytes(m), "application/pdf");
        std::string title = "Handout " + std::to_string(m);
        repository.storePayload(R"({"text":")" + title + R"("})",
                                "application/vnd.velto.extracted+json");
    }
    repository.storePayload(R"({"cues":[]})", std::string(kTranscriptMediaType));

    // Size the transcripts so that the document reaches 16 MiB: its size grows linearly with
    // the number of cues.
    double small = double(encodeLibraryDocument(buildDocument(100)).size());
    double large = double(encodeLibraryDocument(buildDocument(200)).size());
    double bytesPerCue = (large - small) / 100.0;
    int cues = int(100 + (double(kDocumentBytes) - small) / bytesPerCue);
    ContextState state = buildDocument(cues);
    state.revision = 1;
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(state);
    }
    std::ofstream(root / kShapeMarker) << "ok\n";
    bench::waitForNewBlobsToSettle();
}

std::uint64_t payloadBytes() {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(libraryRoot() / "payloads")) {
        total += entry.file_size();
    }
    return total;
}

ContextRepository& sharedRepository() {
    static std::unique_ptr<ContextRepository> repository = [] {
        ensureLibrary();
        return std::make_unique<ContextRepository>(libraryRoot());
    }();
    return *repository;
}

void ColdOpen(benchmark::State& state) {
    ensureLibrary();
    Stopwatch watch("ColdOpen");
    for (auto _ : state) {
        watch.start();
        ContextRepository repository(libraryRoot());
        benchmark::DoNotOptimize(repository.state().revision);
        watch.stop();
        if (!repository.unavailablePayloads().empty()) state.SkipWithError("payloads unavailable");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes()));
}

void Sha256sum(benchmark::State& state) {
    ensureLibrary();
    std::string command = "cd '" + (libraryRoot() / "payloads").string() +
                          "' && find . -name '*.blob' -print0 | xargs -0 sha256sum > /dev/null";
    Stopwatch watch("Sha256sum");
    for (auto _ : state) {
        watch.start();
        int status = std::system(command.c_str());
        watch.stop();
        if (status != 0) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes()));
}

void RefreshUnchanged(benchmark::State& state) {
    ContextRepository& repository = sharedRepository();
    repository.refresh();  // settle the verified identities
    Stopwatch watch("RefreshUnchanged");
    for (auto _ : state) {
        watch.start();
        repository.refresh();
        watch.stop();
    }
    if (!repository.unavailablePayloads().empty()) state.SkipWithError("payloads unavailable");
}

void SmallUpdate(benchmark::State& state) {
    ContextRepository& repository = sharedRepository();
    Stopwatch watch("SmallUpdate");
    for (auto _ : state) {
        watch.start();
        repository.update([](ContextState& document) {
            document.classes.front().archived = !document.classes.front().archived;
        });
        watch.stop();
    }
}

void RefreshChanged(benchmark::State& state) {
    ContextRepository& repository = sharedRepository();
    ContextRepository otherWriter(libraryRoot());
    Stopwatch watch("RefreshChanged");
    for (auto _ : state) {
        state.PauseTiming();
        otherWriter.update([](ContextState& document) {
            document.classes.back().archived = !document.classes.back().archived;
        });
        state.ResumeTiming();
        watch.start();
        repository.refresh();
        watch.stop();
    }
}

// Wall time throughout: the work is partly waiting for the disk, and sha256sum runs in child
// processes whose CPU time this process does not see.
BENCHMARK(RefreshUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(SmallUpdate)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(RefreshChanged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ColdOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void printSummary() {
    const auto& times = fastestMilliseconds();
    if (times.empty()) return;  // nothing ran (a filter matched none, or only a listing)
    auto show = [&](const char* name, const char* goal) {
        if (auto it = times.find(name); it != times.end()) {
            std::printf("  %-17s fastest %8.1f ms  %s\n", name, it->second, goal);
        }
    };
    std::size_t blobs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(libraryRoot() / "payloads")) {
        blobs += entry.is_regular_file() ? 1 : 0;
    }
    std::printf("\nLibrary: document %.1f MiB, payloads %.1f MiB in %zu blobs\n",
                double(encodeLibraryDocument(sharedRepository().state()).size()) / (1 << 20),
                double(payloadBytes()) / (1 << 20), blobs);
    std::printf("Summary (fastest iteration of each):\n");
    show("RefreshUnchanged", "(goal < 50 ms)");
    show("SmallUpdate", "(goal < 300 ms)");
    show("RefreshChanged", "");
    show("ColdOpen", "");
    show("Sha256sum", "(reference)");
    auto open = times.find("ColdOpen");
    auto reference = times.find("Sha256sum");
    if (open != times.end() && reference != times.end()) {
        std::printf("  cold open / sha256sum = %.2f\n", open->second / reference->second);
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
