// The workspace model's poll, which the window runs every 5 s: on a library where nothing
// changed it must cost little more than the repository's refresh, even with a large library
// and the largest feed index the importer takes. Library: 1 GiB of payloads in 1,024 blobs of
// 1 MiB (the originals of 1,024 materials, with their small extraction documents) and a lecture
// feed whose "Feed/index.json" is exactly 8 MiB (4,000 recordings, padded with blanks), its
// generation imported by a first poll before anything is timed.
//
//   RefreshUnchanged      ContextRepository::refresh() when nothing changed: the reference,
//                         the same measurement as RepositoryBench's RefreshUnchanged
//   ModelRefreshUnchanged WorkspaceModel::refresh() when nothing changed, until its part on the
//                         model's worker (if any) has been handed back
//   PollUnchanged         pollLocalChanges() when neither the library nor the feed index
//                         changed: a refresh, the Drive-folder step and one bounded read and
//                         comparison of the 8 MiB index, until its part on the worker (if any)
//                         has been handed back                              goal < 60 ms
//
// The library is built once under $TMPDIR (else /tmp) in "velto-workspace-poll-bench" and
// kept for later runs; remove that folder to rebuild it.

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
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using namespace velto::fixtures;
using bench::fastestMilliseconds;
using bench::printFastest;
using bench::Stopwatch;

constexpr int kBlobs = 1024;
constexpr std::size_t kBlobBytes = 1 << 20;
constexpr int kClasses = 16;
constexpr int kFeedRecordings = 4'000;
constexpr std::size_t kFeedIndexBytes = 8'388'608;
constexpr const char* kShapeMarker = "bench-shape-1";

std::filesystem::path libraryRoot() {
    return bench::keptLibraryRoot("velto-workspace-poll-bench");
}

// Incompressible, distinct bytes per blob.
std::string blobBytes(std::uint64_t seed) {
    return bench::incompressibleBytes(seed, kBlobBytes);
}

// The largest index the importer takes: a generation of recordings without transcripts,
// padded with blanks after the JSON to exactly 8 MiB.
std::string feedIndexBytes() {
    testing::FeedFixture feed("bench-generation");
    for (int r = 0; r < kFeedRecordings; ++r)
        feed.addRecording("CS101_lecture_" + std::to_string(r) + "_2025-09-30_0905.m4a");
    std::string bytes = feed.indexBytes();
    if (bytes.size() > kFeedIndexBytes) throw std::logic_error("the feed index is too large");
    bytes.resize(kFeedIndexBytes, ' ');
    return bytes;
}

// Builds the library unless a complete one from an earlier run is there.
void ensureLibrary() {
    std::filesystem::path root = libraryRoot();
    if (std::filesystem::exists(root / kShapeMarker)) return;
    std::filesystem::remove(root / "Library.store");
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", root.c_str());
    ContextRepository repository(root);
    ContextState state;
    state.terms.push_back(term(uuid(1)));
    for (int c = 0; c < kClasses; ++c) {
        state.classes.push_back(
            enrollment(uuid(100 + std::uint64_t(c)), uuid(1), "CS " + std::to_string(100 + c)));
    }
    {
        // One lock for all the payloads; each is still written and synced as usual.
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        for (int m = 0; m < kBlobs; ++m) {
            std::string title = "Handout " + std::to_string(m);
            MaterialWithRevision item = material(uuid(100 + std::uint64_t(m % kClasses)),
                                                 uuid(1'000 + 2 * std::uint64_t(m)),
                                                 uuid(1'001 + 2 * std::uint64_t(m)), title);
            item.revision.original = repository.writePayload(blobBytes(m), "application/pdf");
            item.revision.text = repository.writePayload(R"({"text":")" + title + R"("})",
                                                         "application/vnd.velto.extracted+json");
            state.materials.push_back(std::move(item.material));
            state.materialRevisions.push_back(std::move(item.revision));
        }
        state.revision = 1;
        repository.snapshotStore().writeState(state);
    }

    std::filesystem::create_directories(root / WorkspaceModel::kFeedFolderName);
    testing::FeedFixture::writeBytes(root / WorkspaceModel::kFeedFolderName / "index.json",
                                     feedIndexBytes());
    std::ofstream(root / kShapeMarker) << "ok\n";
    bench::waitForNewBlobsToSettle();
}

testing::FakeHost& host() {
    static testing::FakeHost fake;
    return fake;
}

// A started model whose first poll has imported the feed (or found it already imported).
WorkspaceModel& polledModel() {
    static std::unique_ptr<WorkspaceModel> model = [] {
        ensureLibrary();
        auto started = std::make_unique<WorkspaceModel>(
            host(), testing::testLaunch({std::string(kProfileRootOption), libraryRoot().string()}));
        started->init();
        testing::pollAndWait(*started);
        return started;
    }();
    return *model;
}

ContextRepository& sharedRepository() {
    static std::unique_ptr<ContextRepository> repository = [] {
        ensureLibrary();
        return std::make_unique<ContextRepository>(libraryRoot());
    }();
    return *repository;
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

void ModelRefreshUnchanged(benchmark::State& state) {
    WorkspaceModel& model = polledModel();
    Stopwatch watch("ModelRefreshUnchanged");
    for (auto _ : state) {
        watch.start();
        testing::refreshAndWait(model);
        watch.stop();
    }
}

void PollUnchanged(benchmark::State& state) {
    WorkspaceModel& model = polledModel();
    if (!model.state().feedGeneration || model.state().recordings.size() != kFeedRecordings ||
        model.notice() || model.errorMessage()) {
        state.SkipWithError("the first poll did not import the feed");
        return;
    }
    const std::uint64_t revision = model.state().revision;
    Stopwatch watch("PollUnchanged");
    for (auto _ : state) {
        watch.start();
        testing::pollAndWait(model);
        watch.stop();
    }
    if (model.state().revision != revision || model.notice() || model.missingPayloadCount() != 0)
        state.SkipWithError("a poll changed something");
}

// Wall time throughout: the work is partly waiting for the disk.
BENCHMARK(RefreshUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(ModelRefreshUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(PollUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void printSummary() {
    const auto& times = fastestMilliseconds();
    std::printf("\nLibrary: %d payloads of %zu KiB and their extractions; feed index %zu bytes\n",
                kBlobs, kBlobBytes / 1024, kFeedIndexBytes);
    std::printf("Summary (fastest iteration of each):\n");
    printFastest("RefreshUnchanged",
                 "(reference: RepositoryBench's RefreshUnchanged on this library)");
    printFastest("ModelRefreshUnchanged", "");
    printFastest("PollUnchanged", "(goal < 60 ms)");
    auto refresh = times.find("RefreshUnchanged");
    auto poll = times.find("PollUnchanged");
    if (refresh != times.end() && poll != times.end()) {
        std::printf("  poll beyond the repository's refresh: %.2f ms\n",
                    poll->second - refresh->second);
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
