// How long the real app's window goes unanswered while the library changes under it, on a
// private Xvfb. A probe outside the app sends the window a _NET_WM_PING client message every
// 10 ms; Qt answers each on the main thread, between the other events it serves. The longest
// time a ping waited for its answer is the longest the event loop went without serving a 10 ms
// tick (a ping still unanswered at the end counts until then).
//
//   Proposal/100000   an agent's proposal written into a library of 100,000 records (the launch
//                     library of 100,000 payload files: 50,000 materials and their revisions),
//                     as the agent bridge writes it; measured from 1 s before the write to 12 s
//                     after it (the poll that reads it falls inside)     goal < 50 ms
//   FeedImport/40MB   a lecture feed generation with 40 MB of transcripts (two recordings)
//                     written into the Feed folder of a small library; measured from 1 s before
//                     until 6 s after the library holds it               goal < 50 ms
//   OversizedFeed/60s a generation with about 120 MB of transcripts (four recordings), which the
//                     library's 64 MiB document cannot hold, left in the Feed folder for 60 s:
//                     the longest stall over the 60 s                   goal < 50 ms
//                     the app's CPU over the 60 s, and over the 20 s after them, in per cent of
//                     one core                                          goal < 1 % after them
//                     the payloads folder afterwards: all of it, and what the library does not
//                     refer to                                          goal: nothing unreferred
//
// The 100,000-record library is copied once from the launch library into "bench-libraries" of
// the benchmark build and kept (each run adds one proposal). Runs the VeltoDesktop of the same
// build (or VELTO_DESKTOP). Measure on quiet cores: `taskset -c 0,1 WindowStallBench`.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/LaunchLibraries.h"
#include "bench/LaunchedApp.h"
#include "bench/PrivateDisplay.h"
#include "bench/WindowPingProbe.h"
#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using bench::PingProbe;
using bench::RunningApp;
using bench::StallFigures;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The libraries

// The 100,000-record library the proposals land in: a copy of the launch library, kept.
fs::path proposalLibrary() {
    const fs::path root = bench::benchBuildLibraries() / "stall-100000";
    const fs::path marker = root / "bench-shape-1";
    if (fs::exists(marker)) return root;
    const fs::path source = bench::launchLibrary(100'000);
    fs::remove_all(root);
    std::fprintf(stderr, "Copying the launch library into %s ...\n", root.c_str());
    fs::copy(source, root, fs::copy_options::recursive);
    bench::waitForNewBlobsToSettle();
    { ContextRepository opened(root); }
    std::ofstream(marker) << "ok\n";
    return root;
}

// A small library of one class, in a scratch folder.
struct SmallLibrary {
    testing::TempDirectory folder{"velto-stall-bench"};
    fs::path root = folder.path() / "Library";

    SmallLibrary() {
        ContextRepository repository(root);
        repository.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2025"));
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(2), fixtures::uuid(1)));
        });
    }
};

// A generation of `recordings` recordings, each with a transcript of about `bytesEach`.
testing::FeedFixture generation(const std::string& id, int recordings, std::size_t bytesEach) {
    constexpr std::size_t kCues = 60'000;
    // A cue is its text plus about 45 bytes of keys and times.
    const std::string word(bytesEach / kCues - 60, 'e');
    testing::FeedFixture feed(id);
    for (int r = 0; r < recordings; ++r) {
        feed.addTranscribedRecording("PHYS101_lecture_" + std::to_string(r) + ".m4a",
                                     testing::feedCues(kCues, word));
    }
    for (const auto& [name, bytes] : feed.payloadFiles) {
        if (bytes.size() > kFeedPayloadMaximumBytes)
            throw std::runtime_error("a bench transcript is over the feed's per-file bound");
    }
    return feed;
}

// Writes the generation as a producer does: the payload files first, the index last, by
// renaming it into place.
void publish(const testing::FeedFixture& feed, const fs::path& folder) {
    fs::create_directories(folder / kFeedPayloadFolderName);
    for (const auto& [name, bytes] : feed.payloadFiles)
        testing::FeedFixture::writeBytes(folder / kFeedPayloadFolderName / name, bytes);
    testing::FeedFixture::writeBytes(folder / "index.json.partial", feed.indexBytes());
    fs::rename(folder / "index.json.partial", folder / kFeedIndexName);
}

std::uint64_t transcriptBytes(const testing::FeedFixture& feed) {
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : feed.payloadFiles) total += bytes.size();
    return total;
}

// The payloads folder: all its bytes, and those of files the stored document names nowhere.
struct PayloadFolderSize {
    std::uint64_t total = 0;
    std::uint64_t unreferenced = 0;
};

PayloadFolderSize payloadFolderSize(const fs::path& library) {
    ContextRepository repository(library);
    std::set<std::string> referenced;
    for (const PayloadReference& reference : allPayloads(repository.state()))
        referenced.insert(reference.sha256.str());
    PayloadFolderSize size;
    for (const fs::directory_entry& entry : fs::directory_iterator(library / "payloads")) {
        if (!entry.is_regular_file()) continue;
        const std::uint64_t bytes = entry.file_size();
        size.total += bytes;
        if (!referenced.contains(entry.path().stem().string())) size.unreferenced += bytes;
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// The figures

struct Figures {
    std::optional<StallFigures> proposal;
    std::optional<StallFigures> feedImport;
    double feedImportSeconds = 0;
    std::optional<StallFigures> oversized;
    double oversizedCpuPercent = 0;
    double idleCpuPercent = 0;
    PayloadFolderSize oversizedPayloads;
    std::uint64_t oversizedTranscriptBytes = 0;
};

Figures& figures() {
    static Figures all;
    return all;
}

void report(benchmark::State& state, const StallFigures& stall, double seconds) {
    state.counters["longest_stall_ms"] = stall.longestMilliseconds;
    state.counters["pings"] = double(stall.pings);
    state.counters["late_pings"] = double(stall.answeredLate);
    state.SetIterationTime(seconds);
}

// Pings the app's window from 1 s before `event` until `then` has returned, and reports what
// the probe saw.
StallFigures probeAround(benchmark::State& state, const RunningApp& app,
                         const std::function<void()>& event, const std::function<void()>& then) {
    PingProbe probe(bench::privateDisplay().display(), app.window());
    const Clock::time_point begin = Clock::now();
    std::this_thread::sleep_for(1s);
    event();
    then();
    const StallFigures stall = probe.stop();
    report(state, stall, std::chrono::duration<double>(Clock::now() - begin).count());
    return stall;
}

template <class Body>
void guarded(benchmark::State& state, Body body) {
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Proposal(benchmark::State& state) {
    guarded(state, [&] {
        const fs::path library = proposalLibrary();
        for (auto _ : state) {
            ContextRepository writer(library);
            RunningApp app(library);
            // Past the start-up and its first polls.
            std::this_thread::sleep_for(8s);
            figures().proposal = probeAround(
                state, app,
                [&] {
                    writer.update([](ContextState& document) {
                        AgentProposal proposal =
                            fixtures::proposal(Uuid::random(), document.classes.front().id);
                        proposal.title = Text("Summary of this week's lectures");
                        document.proposals.push_back(std::move(proposal));
                    });
                },
                [] { std::this_thread::sleep_for(12s); });
        }
    });
}

void FeedImport(benchmark::State& state) {
    guarded(state, [&] {
        const testing::FeedFixture feed = generation("bench-40mb", 2, 20'000'000);
        for (auto _ : state) {
            SmallLibrary library;
            ContextRepository reader(library.root);
            RunningApp app(library.root);
            std::this_thread::sleep_for(6s);
            Clock::time_point published;
            figures().feedImport = probeAround(
                state, app,
                [&] {
                    publish(feed, library.root / "Feed");
                    published = Clock::now();
                },
                [&] {
                    for (reader.refresh(); !reader.state().feedGeneration; reader.refresh()) {
                        if (Clock::now() - published > 120s)
                            throw std::runtime_error("the generation was not imported in 2 min");
                        std::this_thread::sleep_for(250ms);
                    }
                    figures().feedImportSeconds =
                        std::chrono::duration<double>(Clock::now() - published).count();
                    std::this_thread::sleep_for(6s);
                });
        }
    });
}

void OversizedFeed(benchmark::State& state) {
    guarded(state, [&] {
        const testing::FeedFixture feed = generation("bench-120mb", 4, 30'000'000);
        figures().oversizedTranscriptBytes = transcriptBytes(feed);
        for (auto _ : state) {
            SmallLibrary library;
            RunningApp app(library.root);
            std::this_thread::sleep_for(6s);
            PingProbe probe(bench::privateDisplay().display(), app.window());
            publish(feed, library.root / "Feed");
            const Clock::time_point begin = Clock::now();
            const double cpuBefore = bench::cpuSeconds(app.pid());
            std::this_thread::sleep_for(60s);
            const double span = std::chrono::duration<double>(Clock::now() - begin).count();
            const double cpuAfter = bench::cpuSeconds(app.pid());
            figures().oversized = probe.stop();
            figures().oversizedCpuPercent = 100 * (cpuAfter - cpuBefore) / span;

            const Clock::time_point idleBegin = Clock::now();
            std::this_thread::sleep_for(20s);
            figures().idleCpuPercent =
                100 * (bench::cpuSeconds(app.pid()) - cpuAfter) /
                std::chrono::duration<double>(Clock::now() - idleBegin).count();
            figures().oversizedPayloads = payloadFolderSize(library.root);
            report(state, *figures().oversized, span);
            state.counters["cpu_percent"] = figures().oversizedCpuPercent;
            state.counters["idle_cpu_percent"] = figures().idleCpuPercent;
        }
    });
}

BENCHMARK(Proposal)
    ->Name("Proposal/100000")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(FeedImport)
    ->Name("FeedImport/40MB")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(OversizedFeed)
    ->Name("OversizedFeed/60s")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

void printStall(const char* name, const std::optional<StallFigures>& stall) {
    if (!stall) return;
    std::printf("  %-34s longest %8.1f ms  (%zu pings, %zu answered after 50 ms)  goal < 50 ms\n",
                name, stall->longestMilliseconds, stall->pings, stall->answeredLate);
}

double megabytes(std::uint64_t bytes) {
    return double(bytes) / 1e6;
}

void printSummary() {
    const Figures& all = figures();
    std::printf("\nLongest wait of a 10 ms window ping (the event loop's longest stall):\n");
    printStall("(a) proposal into 100,000 records", all.proposal);
    printStall("(b) 40 MB generation imported", all.feedImport);
    if (all.feedImport)
        std::printf("      the library held the generation %.1f s after it was published\n",
                    all.feedImportSeconds);
    printStall("(c) oversized generation, 60 s", all.oversized);
    if (all.oversized) {
        std::printf(
            "      %.1f MB of transcripts; app CPU over the 60 s %.1f %% of a core, over "
            "the 20 s after %.2f %% (goal < 1 %%)\n",
            megabytes(all.oversizedTranscriptBytes), all.oversizedCpuPercent, all.idleCpuPercent);
        std::printf(
            "      payloads folder afterwards %.1f MB, of which %.1f MB unreferenced "
            "(goal 0)\n",
            megabytes(all.oversizedPayloads.total), megabytes(all.oversizedPayloads.unreferenced));
    }
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    velto::bench::privateDisplay();
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
