// A context bundle built under an agent's grant over one class with 100 materials and 1,000
// history entries: the work behind one "build_context_bundle" call. Each material has a
// 16 KiB original and an extraction document of 8 passages of 512 bytes; each history entry
// a body of about 200 bytes. Three byte limits: the tool's default (262,144: payload copies
// stop early and the budget stages run), the tool's maximum (1,048,576) and the largest a
// bundle may have (67,108,864: everything fits, nothing is dropped). Every iteration refreshes
// the library, checks the grant, copies and verifies payloads, writes both files and renames
// the folder into place; removing the bundle afterwards is not timed.
//
// Run from a Release build: ./bench/ContextBundleBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/ContextRepository.h"
#include "services/bundles/ContextBundleExport.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr int kMaterials = 100;
constexpr int kHistoryEntries = 1'000;
constexpr int kPassagesPerMaterial = 8;
constexpr std::size_t kPassageBytes = 512;
constexpr std::size_t kOriginalBytes = 16 * 1024;

const Uuid kClass = fixtures::uuid(1);
const Uuid kGrant = fixtures::uuid(2);
const Uuid kConnection = fixtures::uuid(3);

std::string filler(std::size_t bytes, int seed) {
    std::string text = "Lecture notes " + std::to_string(seed) + ": ";
    while (text.size() < bytes) text += "divide and conquer, recurrences, the master theorem. ";
    text.resize(bytes);
    return text;
}

ExtractionDocument document(int material) {
    ExtractionDocument result{
        .schemaVersion = 1,
        .extractorVersion = Text(kExtractorVersion),
        .plainText = {},
        .passages = {},
        .warning = std::nullopt,
        .importedSource = std::nullopt,
    };
    for (int page = 1; page <= kPassagesPerMaterial; ++page) {
        const std::string text = filler(kPassageBytes, material * 100 + page);
        if (page > 1) result.plainText += "\n\n";
        result.plainText += text;
        result.passages.push_back({.locator = SourceLocator::page(page), .text = Text(text)});
    }
    return result;
}

struct Library {
    testing::TempDirectory scratch{"velto-bundle-bench"};
    fs::path root = scratch / "Library";
    fs::path exports = scratch / "Exports";
    ContextRepository repository{root};
    RetrievalService retrieval{repository};

    Library() {
        ContextState added;
        added.classes.push_back(fixtures::enrollment(kClass));
        for (int i = 0; i < kMaterials; ++i) {
            auto records =
                fixtures::material(kClass, fixtures::uuid(1'000 + 2 * i),
                                   fixtures::uuid(1'001 + 2 * i), "Handout " + std::to_string(i));
            records.revision.original =
                repository.storePayload(filler(kOriginalBytes, i), "application/pdf");
            records.revision.text = repository.storePayload(encodeExtractionDocument(document(i)),
                                                            std::string(kExtractionMediaType));
            added.materials.push_back(records.material);
            added.materialRevisions.push_back(records.revision);
        }
        for (int i = 0; i < kHistoryEntries; ++i) {
            ActivityEntry entry = fixtures::activity(kClass, fixtures::uuid(10'000 + 2 * i),
                                                     fixtures::uuid(10'001 + 2 * i), filler(200, i))
                                      .entry;
            entry.content = std::nullopt;  // the update stores the body and its revision
            added.activities.push_back(entry);
        }
        added.connections.push_back(fixtures::connection(kConnection));
        added.grants.push_back(fixtures::grant(kGrant, kConnection, {kClass}));
        repository.update([&](ContextState& state) {
            state.classes = added.classes;
            state.materials = added.materials;
            state.materialRevisions = added.materialRevisions;
            state.activities = added.activities;
            state.connections = added.connections;
            state.grants = added.grants;
        });
    }
};

Library& library() {
    static Library instance;
    return instance;
}

void BM_GrantBundle(benchmark::State& state) {
    Library& shared = library();
    const std::int64_t maxBytes = state.range(0);
    int run = 0;
    std::int64_t sources = 0;
    std::int64_t payloadBytes = 0;
    for (auto _ : state) {
        const fs::path destination = shared.exports / ("bundle-" + std::to_string(run++));
        const ContextBundleManifest manifest =
            buildContextBundle(shared.retrieval, {kClass}, destination, kGrant, maxBytes,
                               std::nullopt, std::nullopt, std::nullopt);
        sources = std::int64_t(manifest.sources.size());
        payloadBytes = manifest.payloadBytes;
        state.PauseTiming();
        fs::remove_all(destination);
        state.ResumeTiming();
    }
    state.counters["sources"] = double(sources);
    state.counters["payloadBytes"] = double(payloadBytes);
}

BENCHMARK(BM_GrantBundle)
    ->Arg(262'144)
    ->Arg(1'048'576)
    ->Arg(67'108'864)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
