#pragma once

// Helpers the benchmark programs share: where their libraries live, the payloads they fill them
// with, and the stopwatch that keeps each benchmark's fastest iteration for the summary.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "platform/Sha256.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDirectory.h"

namespace velto::bench {

// Where the benchmark build keeps its libraries: "bench-libraries" in the build folder that
// holds the running benchmark program.
inline std::filesystem::path benchBuildLibraries() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "bench-libraries";
}

// Points HOME, the XDG folders and the runtime folder (of the app's socket) of this process,
// and of the programs it starts, at folders of their own in `root`, so a launched app neither
// reads nor changes the user's.
inline void usePrivateHome(const std::filesystem::path& root) {
    for (const char* name : {"home", "config", "data", "run"}) {
        std::filesystem::create_directories(root / name);
        std::filesystem::permissions(root / name, std::filesystem::perms::owner_all);
    }
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::unsetenv("VELTO_DESKTOP_ROOT");
}

// A library kept between runs under $TMPDIR (else /tmp): building one takes minutes.
inline std::filesystem::path keptLibraryRoot(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return std::filesystem::path(base && *base ? base : "/tmp") / name;
}

// `size` incompressible, distinct bytes per seed (xorshift64*).
inline std::string incompressibleBytes(std::uint64_t seed, std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        std::uint64_t word = state * 0x2545F4914F6CDD1DULL;
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// Writes a blob straight into "payloads" (the library's own layout), without the per-file
// flush of storePayload(): building the largest libraries would otherwise take many minutes.
inline PayloadReference writeBlobUnsynced(const std::filesystem::path& root,
                                          const std::string& bytes, std::string mediaType) {
    PayloadReference reference{.sha256 = Text(Sha256::hexDigest(bytes)),
                               .byteCount = bytes.size(),
                               .mediaType = Text(std::move(mediaType))};
    const std::filesystem::path path = root / "payloads" / (reference.sha256.str() + ".blob");
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ::chmod(path.c_str(), 0600);
    return reference;
}

// Blobs written in the last moments are re-hashed by every audit until their change times
// settle; a freshly built library waits that out before anything is timed.
inline void waitForNewBlobsToSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// Fastest wall time of each benchmark, for the summary printed at the end.
inline std::map<std::string, double>& fastestMilliseconds() {
    static std::map<std::string, double> times;
    return times;
}

class Stopwatch {
  public:
    explicit Stopwatch(std::string name) : name_(std::move(name)) {}
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void stop() {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_)
                .count();
        auto [it, inserted] = fastestMilliseconds().emplace(name_, ms);
        if (!inserted) it->second = std::min(it->second, ms);
    }

  private:
    std::string name_;
    std::chrono::steady_clock::time_point begin_;
};

// One line of the summary: the benchmark's fastest iteration and its goal or reference.
inline void printFastest(const char* name, const char* goal) {
    const auto& times = fastestMilliseconds();
    if (auto it = times.find(name); it != times.end())
        std::printf("  %-22s fastest %8.2f ms  %s\n", name, it->second, goal);
}

// A bench's main after it made what its benchmarks need (a Qt application): runs the
// benchmarks named on the command line, then prints `summary`; 1 for an unknown argument.
inline int runBenchmarks(int argc, char** argv, void (*summary)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

// A library holding just under the 1 GiB a backup may hold: 32 large originals and 512 small
// ones, each with a short extraction document, in a scratch folder removed at exit.
struct TransferLibrary {
    static constexpr int kLargeOriginals = 32;
    static constexpr std::size_t kLargeBytes = 16 * 1024 * 1024 - 64 * 1024;
    static constexpr int kSmallOriginals = 512;
    static constexpr std::size_t kSmallBytes = 1024 * 1024 - 4 * 1024;

    testing::TempDirectory scratch;
    std::filesystem::path library;
    std::filesystem::path backup = scratch / "backup";
    std::uint64_t payloadBytes = 0;

    TransferLibrary(const std::string& scratchName, const std::string& libraryFolder)
        : scratch(scratchName), library(scratch / libraryFolder) {
        ContextRepository repository(library);
        ContextState state;
        const Uuid classID = fixtures::uuid(1);
        state.classes.push_back(fixtures::enrollment(classID));
        for (int i = 0; i < kLargeOriginals + kSmallOriginals; ++i) {
            std::string title = "Handout " + std::to_string(i);
            auto added = fixtures::material(classID, fixtures::uuid(100 + 2 * i),
                                            fixtures::uuid(101 + 2 * i), title);
            added.revision.original = repository.storePayload(
                testing::randomBytes(i < kLargeOriginals ? kLargeBytes : kSmallBytes,
                                     std::uint64_t(i)),
                "application/pdf");
            added.revision.text = repository.storePayload(R"({"text":")" + title + R"("})",
                                                          "application/vnd.velto.extracted+json");
            state.materials.push_back(added.material);
            state.materialRevisions.push_back(added.revision);
        }
        for (const PayloadReference& reference : allPayloads(state))
            payloadBytes += reference.byteCount;
        LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(state);
    }
};

}  // namespace velto::bench
