// The library as an agent client and the desktop app's poll see it, on libraries of 2,000,
// 20,000 and 100,000 payload files (materials of 4 KiB text, two payloads each: the original
// and its extraction document). Each figure is printed at the end beside its reference,
// measured in the same run:
//
//   StartUp/N          a new bridge process to its initialize reply       goal < 20 ms
//                      reference: `VeltoAgentBridge --version` (process start alone), and
//                      `/bin/true` (a program that loads only the C library) to its exit
//   ToolsList/N        tools/list round trip on a running bridge          goal < 5 ms
//                      reference: ping round trip on the same bridge
//   FirstToolCall      a new bridge's first tools/call (list_classes) after initialize, on
//                      the 100,000-file library whose verification record exists: the
//                      library opened and audited (the client's record, which rewrites the
//                      document, is stored after the reply and is not in this figure)
//                      reference: `sha256sum` over the same files     goal < 10 % of it
//   FirstToolCallSettled the same until the bridge has also stored the client's record (a
//                      ping sent after the call is answered), beside the same reference
//   AppRefresh         the app's refresh() of the unchanged 100,000-file library
//                      reference: one status read (fstatat) of every payload file, which
//                      is what a refresh cost before                 goal < 5 ms
//
// The libraries are built once under $TMPDIR (else /tmp) in "velto-bridge-bench-<N>" and kept
// for later runs; remove those folders to rebuild them. Run with the bridge binary of the
// same build beside this one (or VELTO_BRIDGE set to its path).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include <thread>

#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

constexpr std::size_t kTextBytes = 4'096;
constexpr const char* kShapeMarker = "bench-shape-1";
const Uuid kClassID = fixtures::uuid(1);
const Uuid kConnectionID = fixtures::uuid(2);
const Uuid kGrantID = fixtures::uuid(3);

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"Bench","version":"1"}}})"
    "\n";
const std::string kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                          "\n";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
                               "\n";
const std::string kListClasses =
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_classes","arguments":{}}})"
    "\n";

// The bridge built beside this program, unless VELTO_BRIDGE names one.
std::string bridgeProgram() {
    if (const char* given = std::getenv("VELTO_BRIDGE")) return given;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "bin" / "VeltoAgentBridge").string();
}

std::filesystem::path libraryRoot(std::size_t payloadFiles) {
    return bench::keptLibraryRoot("velto-bridge-bench-" + std::to_string(payloadFiles));
}

// Lecture-like text, distinct per material.
std::string text(std::uint64_t seed) {
    static const char* const kWords[] = {"entropy", "of",    "an",    "isolated", "system", "never",
                                         "heat",    "flows", "from",  "hot",      "to",     "cold",
                                         "résumé",  "über",  "proof", "lecture"};
    std::string result = "Material " + std::to_string(seed) + ".";
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (result.size() < kTextBytes - 16) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        result += ' ';
        result += kWords[(state >> 33) % std::size(kWords)];
    }
    // Cut back to a whole character, then padded with blanks.
    std::size_t end = kTextBytes - 16;
    while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80) --end;
    result.resize(end);
    result.resize(kTextBytes - 16, ' ');
    return result;
}

// Builds the library unless a complete one from an earlier run is there. Ends with the
// verification record written, as after the first opening of a settled library.
void ensureLibrary(std::size_t payloadFiles) {
    const std::filesystem::path root = libraryRoot(payloadFiles);
    if (std::filesystem::exists(root / kShapeMarker)) return;
    std::filesystem::remove_all(root);
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", root.c_str());
    ContextState state;
    {
        ContextRepository repository(root);
        state.classes.push_back(fixtures::enrollment(kClassID));
        AgentConnection connection = fixtures::connection(kConnectionID);
        connection.capabilities = {Text("read_context"), Text("propose_note"),
                                   Text("propose_study_log")};
        state.connections.push_back(connection);
        state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kClassID}));
        for (std::size_t m = 0; m < payloadFiles / 2; ++m) {
            auto records = fixtures::material(kClassID, fixtures::uuid(1'000'000 + 2 * m),
                                              fixtures::uuid(1'000'001 + 2 * m),
                                              "Lecture notes " + std::to_string(m));
            const std::string original = text(m);
            records.revision.original = bench::writeBlobUnsynced(root, original, "text/plain");
            records.revision.text =
                bench::writeBlobUnsynced(root, encodeExtractionDocument(textDocument(original)),
                                         std::string(kExtractionMediaType));
            state.materials.push_back(std::move(records.material));
            state.materialRevisions.push_back(std::move(records.revision));
        }
        state.revision = 1;
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(state);
    }
    // Fresh blobs are not recorded until their change times have settled.
    bench::waitForNewBlobsToSettle();
    { ContextRepository opened(root); }
    std::ofstream(root / kShapeMarker) << "ok\n";
}

// Fastest and mean wall time of each figure, for the table printed at the end.
struct Figure {
    double fastest = 1e300;
    double total = 0;
    std::size_t count = 0;
};
std::map<std::string, Figure>& figures() {
    static std::map<std::string, Figure> all;
    return all;
}

class Stopwatch {
  public:
    explicit Stopwatch(std::string name) : name_(std::move(name)) {}
    void start() { begin_ = std::chrono::steady_clock::now(); }
    double stop() {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_)
                .count();
        Figure& figure = figures()[name_];
        figure.fastest = std::min(figure.fastest, ms);
        figure.total += ms;
        ++figure.count;
        return ms;
    }

  private:
    std::string name_;
    std::chrono::steady_clock::time_point begin_;
};

std::vector<std::string> bridgeArguments(std::size_t payloadFiles) {
    return {"--root", libraryRoot(payloadFiles).string(), "--grant", kGrantID.string()};
}

void manualTime(benchmark::State& state, double milliseconds) {
    state.SetIterationTime(milliseconds / 1e3);
}

void StartUp(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    const std::string program = bridgeProgram();
    Stopwatch watch("StartUp/" + std::to_string(files));
    for (auto _ : state) {
        watch.start();
        testing::BridgeProcess bridge(bridgeArguments(files), program);
        bridge.write(kInitialize);
        const std::string reply = bridge.readLine();
        manualTime(state, watch.stop());
        if (reply.empty()) state.SkipWithError("the bridge did not answer initialize");
        bridge.closeInput();
        bridge.wait();
    }
}

void ProcessStart(benchmark::State& state) {
    const std::string program = bridgeProgram();
    Stopwatch watch("ProcessStart");
    for (auto _ : state) {
        watch.start();
        testing::BridgeProcess bridge({"--version"}, program);
        const std::string line = bridge.readLine();
        manualTime(state, watch.stop());
        if (line.empty()) state.SkipWithError("no version line");
        bridge.wait();
    }
}

void TrueStart(benchmark::State& state) {
    Stopwatch watch("TrueStart");
    for (auto _ : state) {
        watch.start();
        testing::BridgeProcess process({}, "/bin/true");
        const int status = process.wait();
        manualTime(state, watch.stop());
        if (status != 0) state.SkipWithError("/bin/true failed");
    }
}

void roundTrips(benchmark::State& state, const std::string& name, const std::string& request) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    testing::BridgeProcess bridge(bridgeArguments(files), bridgeProgram());
    bridge.write(kInitialize);
    bridge.readLine();
    // The first request that reads the library opens it; what is timed is the steady state.
    bridge.write(kToolsList);
    bridge.readLine();
    Stopwatch watch(name + "/" + std::to_string(files));
    for (auto _ : state) {
        watch.start();
        bridge.write(request);
        const std::string reply = bridge.readLine();
        manualTime(state, watch.stop());
        if (reply.empty()) state.SkipWithError("the bridge stopped answering");
    }
    bridge.closeInput();
    bridge.wait();
}

void ToolsList(benchmark::State& state) {
    roundTrips(state, "ToolsList", kToolsList);
}

void Ping(benchmark::State& state) {
    roundTrips(state, "Ping", kPing);
}

// A new bridge's first tools/call after initialize; `settled` also waits for a ping sent after
// it, which the bridge reads only once it has stored the client's record.
void firstToolCall(benchmark::State& state, const std::string& name, bool settled) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    const std::string program = bridgeProgram();
    Stopwatch watch(name + "/" + std::to_string(files));
    for (auto _ : state) {
        testing::BridgeProcess bridge(bridgeArguments(files), program);
        bridge.write(kInitialize);
        bridge.readLine();
        watch.start();
        bridge.write(kListClasses);
        const std::string reply = bridge.readLine();
        if (settled) {
            bridge.write(kPing);
            bridge.readLine();
        }
        manualTime(state, watch.stop());
        if (reply.find(R"("isError":false)") == std::string::npos) {
            state.SkipWithError(("list_classes failed: " + reply.substr(0, 200)).c_str());
        }
        bridge.closeInput();
        bridge.wait();
    }
}

void FirstToolCall(benchmark::State& state) {
    firstToolCall(state, "FirstToolCall", false);
}

void FirstToolCallSettled(benchmark::State& state) {
    firstToolCall(state, "FirstToolCallSettled", true);
}

void Sha256sum(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    const std::string command =
        "cd '" + (libraryRoot(files) / "payloads").string() +
        "' && find . -name '*.blob' -print0 | xargs -0 sha256sum > /dev/null";
    Stopwatch watch("Sha256sum/" + std::to_string(files));
    for (auto _ : state) {
        watch.start();
        const int status = std::system(command.c_str());
        manualTime(state, watch.stop());
        if (status != 0) state.SkipWithError("sha256sum failed");
    }
}

ContextRepository& appRepository(std::size_t files) {
    static std::map<std::size_t, std::unique_ptr<ContextRepository>> repositories;
    auto& slot = repositories[files];
    if (!slot) slot = std::make_unique<ContextRepository>(libraryRoot(files));
    return *slot;
}

void AppRefresh(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    ContextRepository& repository = appRepository(files);
    repository.refresh();
    Stopwatch watch("AppRefresh/" + std::to_string(files));
    for (auto _ : state) {
        watch.start();
        repository.refresh();
        manualTime(state, watch.stop());
    }
    if (!repository.unavailablePayloads().empty()) state.SkipWithError("payloads unavailable");
    state.counters["examined"] = double(repository.payloadAudit().lastCosts().examined);
}

// The reference: the status of every payload file, read the way the audit reads one.
void StatEveryPayload(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    ensureLibrary(files);
    ContextRepository& repository = appRepository(files);
    std::vector<std::string> names;
    for (const PayloadReference& reference : allPayloads(repository.state())) {
        names.push_back(reference.sha256.str() + ".blob");
    }
    Stopwatch watch("StatEveryPayload/" + std::to_string(files));
    for (auto _ : state) {
        watch.start();
        const Folder payloads = Folder::open(libraryRoot(files) / "payloads");
        std::size_t regular = 0;
        for (const std::string& name : names) {
            struct stat status {};
            if (::fstatat(payloads.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode)) {
                ++regular;
            }
        }
        manualTime(state, watch.stop());
        benchmark::DoNotOptimize(regular);
    }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(2'000)->Arg(20'000)->Arg(100'000);
}

BENCHMARK(TrueStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(ProcessStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(StartUp)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(Ping)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(ToolsList)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(FirstToolCall)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(FirstToolCallSettled)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(Sha256sum)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(AppRefresh)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(StatEveryPayload)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void printTable() {
    const auto& all = figures();
    auto mean = [&](const std::string& name) {
        auto found = all.find(name);
        return found == all.end() || found->second.count == 0
                   ? -1.0
                   : found->second.total / double(found->second.count);
    };
    auto fastest = [&](const std::string& name) {
        auto found = all.find(name);
        return found == all.end() ? -1.0 : found->second.fastest;
    };
    auto row = [&](const std::string& figure, const std::string& reference, const char* goal) {
        const double value = mean(figure);
        const double base = mean(reference);
        if (value < 0 || base < 0) return;
        std::printf("  %-27s %10.3f ms (fastest %9.3f)   %-23s %10.3f ms   ratio %7.3f   %s\n",
                    figure.c_str(), value, fastest(figure), reference.c_str(), base, value / base,
                    goal);
    };
    std::printf("\nMean wall time of each figure beside its reference (same run):\n");
    row("ProcessStart", "TrueStart", "(process start beside /bin/true)");
    for (const char* n : {"2000", "20000", "100000"}) {
        const std::string size = n;
        row("StartUp/" + size, "ProcessStart", "goal < 20 ms");
        row("StartUp/" + size, "TrueStart", "goal < 20 ms");
        row("ToolsList/" + size, "Ping/" + size, "goal < 5 ms");
    }
    row("FirstToolCall/100000", "Sha256sum/100000", "goal ratio < 0.10");
    row("FirstToolCallSettled/100000", "Sha256sum/100000", "(with the client's record)");
    row("AppRefresh/100000", "StatEveryPayload/100000", "goal < 5 ms");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    return velto::bench::runBenchmarks(argc, argv, velto::printTable);
}
