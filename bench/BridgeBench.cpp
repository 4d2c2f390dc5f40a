// The bridge as an agent client sees it, on a library holding 1 GiB of payloads (16 materials
// whose originals are 64 MiB each): start-up to the initialize reply (a new process, the
// library opened, one request answered), and the round trips of ping and of tools/list on a
// running bridge. tools/list re-reads the library and the grant at every call.
//
// Goals: start-up under 20 ms; ping under 1 ms; tools/list under 20 ms, whatever the payload
// volume. Run with the bridge binary beside this one in the build folder (or VELTO_BRIDGE set
// to its path); the library is built once in a temporary folder and removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ContextRepository.h"
#include "tests/bridge/BridgeProcess.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

constexpr std::size_t kMaterials = 16;
constexpr std::size_t kPayloadBytes = 64u << 20;
const Uuid kClassID = fixtures::uuid(1);
const Uuid kConnectionID = fixtures::uuid(2);
const Uuid kGrantID = fixtures::uuid(3);

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
    "\n";
const std::string kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                          "\n";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
                               "\n";

// The bridge built beside this program, unless VELTO_BRIDGE names one.
void locateBridge() {
    if (std::getenv("VELTO_BRIDGE")) return;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto beside = self.parent_path().parent_path() / "bridge" / "VeltoAgentBridge";
    ::setenv("VELTO_BRIDGE", beside.c_str(), 1);
}

struct Library {
    testing::TempDirectory folder{"velto-bridge-bench"};
    std::filesystem::path root = folder / "Library";

    explicit Library(std::size_t materialCount) {
        ContextRepository repository(root);
        std::vector<fixtures::MaterialWithRevision> materials;
        std::string bytes(kPayloadBytes, 'x');
        for (std::size_t i = 0; i < materialCount; ++i) {
            // Distinct content per material, so every payload is its own 64 MiB file.
            std::snprintf(bytes.data(), 32, "material %zu ", i);
            auto records =
                fixtures::material(kClassID, fixtures::uuid(100 + i), fixtures::uuid(200 + i),
                                   "Material " + std::to_string(i));
            records.revision.original = repository.storePayload(bytes, "application/pdf");
            records.revision.text =
                repository.storePayload(R"({"text":"material )" + std::to_string(i) + R"("})",
                                        "application/vnd.velto.extracted+json");
            materials.push_back(records);
        }
        repository.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            AgentConnection connection = fixtures::connection(kConnectionID);
            connection.capabilities = {Text("read_context"), Text("propose_note"),
                                       Text("propose_study_log")};
            state.connections.push_back(connection);
            state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kClassID}));
            for (const auto& records : materials) {
                state.materials.push_back(records.material);
                state.materialRevisions.push_back(records.revision);
            }
        });
    }

    std::vector<std::string> arguments() const {
        return {"--root", root.string(), "--grant", kGrantID.string()};
    }
};

// The 1 GiB library, and for comparison one with no payloads at all.
Library& library(bool withPayloads = true) {
    static Library full(kMaterials);
    static Library empty(0);
    return withPayloads ? full : empty;
}

void BM_StartUpToInitializeReply(benchmark::State& state) {
    locateBridge();
    const auto arguments = library(state.range(0) != 0).arguments();
    for (auto _ : state) {
        testing::BridgeProcess bridge(arguments);
        bridge.write(kInitialize);
        const std::string reply = bridge.readLine();
        if (reply.empty()) state.SkipWithError("the bridge did not answer initialize");
        state.PauseTiming();
        bridge.closeInput();
        bridge.wait();
        state.ResumeTiming();
    }
}
// Argument: 1 for the 1 GiB library, 0 for the library without payloads.
BENCHMARK(BM_StartUpToInitializeReply)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void roundTrips(benchmark::State& state, const std::string& request) {
    locateBridge();
    testing::BridgeProcess bridge(library().arguments());
    bridge.write(kInitialize);
    bridge.readLine();
    for (auto _ : state) {
        bridge.write(request);
        if (bridge.readLine().empty()) state.SkipWithError("the bridge stopped answering");
    }
    bridge.closeInput();
    bridge.wait();
}

void BM_PingRoundTrip(benchmark::State& state) {
    roundTrips(state, kPing);
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ToolsListRoundTrip(benchmark::State& state) {
    roundTrips(state, kToolsList);
}
BENCHMARK(BM_ToolsListRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
