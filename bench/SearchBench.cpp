// Context search over whole libraries, the work behind every search page and agent search.
// Libraries of 1,000, 10,000 and 100,000 text passages of 4 KiB (materials of 100 passages
// each, lecture-like prose with some non-ASCII words), searched for one token, four tokens
// and an empty query (every passage a result). Search here is warm: the same service has
// searched once before, so folded passages come from its cache, while every payload is still
// read and verified (SHA-256) at every call, as search requires.
//
// Reference in the same run: `grep -r -ciF` over the same text saved as one plain file per
// material (one -e per token; the empty query as -e ''), started as a child process each
// time, so its figure includes process start and reading the files. The ratio of the two is
// printed at the end; the goal is search within 2 times grep at every size. Beside them:
// reading and verifying each extraction document once, one after another. A document holds
// its passages and its plain text, so twice the bytes grep reads; search verifies the
// documents whose passages it has cached on up to four threads side by side.
//
// The libraries are built once under $TMPDIR (else /tmp) in "velto-search-bench-<passages>"
// and kept for later runs; remove those folders to build them again.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "platform/Sha256.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

constexpr std::size_t kPassageBytes = 4'096;
constexpr std::size_t kPassagesPerMaterial = 100;

// Prose whose words recur at different rates: "carnot" in most passages, the rest often.
std::string prose(std::size_t bytes, std::uint64_t seed) {
    static const char* const kWords[] = {
        "entropy", "of",    "an",   "isolated", "system", "never",   "decreases;", "see",
        "lecture", "3/14",  "and",  "the",      "proof",  "résumé",  "über",       "(ΔS ≥ 0)",
        "heat",    "flows", "from", "hot",      "to",     "cold.\n", "Engine",     "a",
        "is",      "in",    "work", "Energy",   "state",  "we",      "that",       "it"};
    std::string text;
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if (!text.empty() && text.back() != '\n') text.push_back(' ');
        const std::uint64_t pick = state >> 33;
        text += pick % 500 == 0 ? "Carnot" : kWords[pick % std::size(kWords)];
    }
    // Exactly `bytes` long: a character cut at the end is replaced by blanks.
    text.resize(bytes);
    std::size_t end = bytes;
    while (end > 0 && !isValidUTF8(std::string_view(text).substr(0, end))) --end;
    std::fill(text.begin() + std::ptrdiff_t(end), text.end(), ' ');
    return text;
}

// One library on disk with its plain-text twin for grep.
struct Library {
    std::filesystem::path folder;
    std::unique_ptr<ContextRepository> repository;
    std::unique_ptr<RetrievalService> service;
    std::filesystem::path plainFolder;
    Uuid classID = fixtures::uuid(1);
    std::size_t passages = 0;
};

constexpr const char* kShapeMarker = "bench-shape-1";

// Built once under $TMPDIR (else /tmp) in "velto-search-bench-<passages>" and kept for later
// runs; remove that folder to build it again.
void buildLibrary(const Library& library) {
    const std::filesystem::path root = library.folder / "Library";
    std::filesystem::remove_all(library.folder);
    std::filesystem::create_directories(library.plainFolder);
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", library.folder.c_str());
    ContextRepository repository(root);
    ContextState state;
    state.classes.push_back(fixtures::enrollment(library.classID));
    const std::size_t materials = library.passages / kPassagesPerMaterial;
    for (std::size_t m = 0; m < materials; ++m) {
        const std::string text = prose(kPassageBytes * kPassagesPerMaterial, m + 1);
        std::ofstream(library.plainFolder / ("material-" + std::to_string(m) + ".txt"),
                      std::ios::binary)
            << text;
        auto records = fixtures::material(library.classID, fixtures::uuid(100'000 + 2 * m),
                                          fixtures::uuid(100'001 + 2 * m),
                                          "Lecture notes " + std::to_string(m));
        records.revision.original = bench::writeBlobUnsynced(root, text, "text/plain");
        records.revision.text = bench::writeBlobUnsynced(
            root, encodeExtractionDocument(textDocument(text)), std::string(kExtractionMediaType));
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    }
    state.revision = 1;
    LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
    repository.snapshotStore().writeState(state);
    std::ofstream(library.folder / kShapeMarker) << "ok\n";
}

Library& libraryOf(std::size_t passages) {
    static std::map<std::size_t, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[passages];
    if (slot) return *slot;
    slot = std::make_unique<Library>();
    Library& library = *slot;
    library.passages = passages;
    const char* base = std::getenv("TMPDIR");
    library.folder = std::filesystem::path(base && *base ? base : "/tmp") /
                     ("velto-search-bench-" + std::to_string(passages));
    library.plainFolder = library.folder / "plain";
    if (!std::filesystem::exists(library.folder / kShapeMarker)) buildLibrary(library);
    library.repository = std::make_unique<ContextRepository>(library.folder / "Library");
    library.service = std::make_unique<RetrievalService>(*library.repository);
    return library;
}

const char* const kQueries[] = {"carnot", "carnot entropy heat proof", ""};
const char* const kQueryNames[] = {"one token", "four tokens", "empty query"};

// Seconds per run, by (passages, query) and by passages: what the ratio table is made of.
std::map<std::pair<std::size_t, int>, double> searchSeconds, grepSeconds;
std::map<std::size_t, double> verifySeconds;

ContextQuery queryFor(const Library& library, int which) {
    return ContextQuery{
        .classIDs = {library.classID},
        .text = kQueries[which],
        .limit = 40,
        .offset = 0,
        .materialIDs = std::nullopt,
        .eventFrom = std::nullopt,
        .eventUntil = std::nullopt,
    };
}

void BM_Search(benchmark::State& state) {
    Library& library = libraryOf(std::size_t(state.range(0)));
    const int which = int(state.range(1));
    const ContextQuery query = queryFor(library, which);
    ContextSearchPage warm = library.service->search(query, std::nullopt);  // fills the cache
    benchmark::DoNotOptimize(warm);
    double total = 0;
    std::int64_t results = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ContextSearchPage page = library.service->search(query, std::nullopt);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        results = page.total;
        benchmark::DoNotOptimize(page);
    }
    searchSeconds[{library.passages, which}] = total / double(state.iterations());
    state.counters["results"] = double(results);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(library.passages) *
                            std::int64_t(kPassageBytes));
    state.SetLabel(kQueryNames[which]);
}

// Reading and verifying each extraction document once, one after another.
void BM_VerifiedReads(benchmark::State& state) {
    Library& library = libraryOf(std::size_t(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const MaterialRevision& revision : library.repository->state().materialRevisions)
            library.repository->verifyPayload(*revision.text);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    verifySeconds[library.passages] = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(library.passages) *
                            std::int64_t(kPassageBytes));
}

int runGrep(const Library& library, int which) {
    std::vector<std::string> arguments = {"grep", "-r", "-c", "-i", "-F"};
    const std::string text = kQueries[which];
    if (text.empty()) {
        arguments.insert(arguments.end(), {"-e", ""});
    } else {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            arguments.insert(arguments.end(), {"-e", text.substr(start, end - start)});
            start = end + 1;
        }
    }
    arguments.push_back(library.plainFolder.string());
    // posix_spawn: a fork of this large process would copy its page tables on every run.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string locale = "LC_ALL=C.UTF-8";
    char* environment[] = {locale.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Not /dev/null: GNU grep notices it and stops at the first match, like -q.
    const std::string output = (library.folder / "grep-output.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "grep", &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Grep(benchmark::State& state) {
    Library& library = libraryOf(std::size_t(state.range(0)));
    const int which = int(state.range(1));
    runGrep(library, which);  // the files in the page cache, like the warm search
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = runGrep(library, which);
        if (status < 0 || status > 1) state.SkipWithError("grep failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    grepSeconds[{library.passages, which}] = total / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(library.passages) *
                            std::int64_t(kPassageBytes));
    state.SetLabel(kQueryNames[which]);
}

void sizesAndQueries(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t passages : {1'000, 10'000, 100'000})
        for (std::int64_t which = 0; which < 3; ++which) benchmark->Args({passages, which});
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_Search)->Apply(sizesAndQueries);
BENCHMARK(BM_VerifiedReads)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Grep)->Apply(sizesAndQueries);

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nsearch / grep -ciF (warm), mean time per run\n");
    std::printf("%10s  %-12s %12s %12s %8s %12s\n", "passages", "query", "search ms", "grep ms",
                "ratio", "verify ms");
    for (const auto& [key, search] : velto::searchSeconds) {
        auto grep = velto::grepSeconds.find(key);
        if (grep == velto::grepSeconds.end()) continue;
        auto verify = velto::verifySeconds.find(key.first);
        std::printf("%10zu  %-12s %12.2f %12.2f %8.2f %12.2f\n", key.first,
                    velto::kQueryNames[key.second], search * 1e3, grep->second * 1e3,
                    search / grep->second,
                    verify == velto::verifySeconds.end() ? -1.0 : verify->second * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
