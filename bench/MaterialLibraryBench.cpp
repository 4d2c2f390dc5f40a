// What the Materials tab derives from the library document on every redraw, on a large
// document held in memory: 100,000 materials with one revision each (100,000 revisions) in 20
// classes, so the shown class has 5,000 materials; titles mix plain ASCII and accented words,
// and creation times repeat, so the stable order is exercised too.
//
//   ClassMaterialsScan    one pass over every material picking the class's: the reference,
//                         what any listing of the tab must at least do
//   MaterialListRedraw    listMaterials() without a filter: the class's materials newest
//                         first, the revision index and each current revision    goal < 20 ms
//   MaterialListFiltered  listMaterials() with a filter that folds case and accents and
//                         matches 100 materials, so most are tested on all three texts
//                                                                                goal < 20 ms

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Velto_Desktop/classes/model/MaterialLibrary.h"
#include "bench/BenchLibraries.h"
#include "core/model/ContextState.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using bench::printFastest;
using bench::Stopwatch;

constexpr int kMaterials = 100'000;
constexpr int kClasses = 20;  // 5,000 materials each
const Uuid kShownClass = fixtures::uuid(1);

const ContextState& library() {
    static const ContextState state = [] {
        ContextState built;
        built.materials.reserve(kMaterials);
        built.materialRevisions.reserve(kMaterials);
        for (int i = 0; i < kMaterials; ++i) {
            const std::string title = i % 1'000 == 0 ? "Résumé workshop " + std::to_string(i)
                                      : i % 3 == 0   ? "Lecture " + std::to_string(i) + " slides"
                                                     : "Week " + std::to_string(i % 14) +
                                                         " reading: chapter " + std::to_string(i);
            auto records = fixtures::material(fixtures::uuid(1 + i % kClasses),
                                              fixtures::uuid(1'000'000 + std::uint64_t(i)),
                                              fixtures::uuid(2'000'000 + std::uint64_t(i)), title);
            records.material.kind = "document";
            records.material.origin = Text("Imported from " + title + ".pdf");
            records.material.createdAt = Instant{double((i * 7919) % 40'000)};
            records.revision.originalFilename = Text("file-" + std::to_string(i) + ".pdf");
            built.materials.push_back(std::move(records.material));
            built.materialRevisions.push_back(std::move(records.revision));
        }
        return built;
    }();
    return state;
}

void ClassMaterialsScan(benchmark::State& state) {
    const ContextState& document = library();
    Stopwatch watch("ClassMaterialsScan");
    for (auto _ : state) {
        watch.start();
        std::size_t count = 0;
        for (const SourceMaterial& material : document.materials)
            count += material.classID == kShownClass;
        benchmark::DoNotOptimize(count);
        watch.stop();
    }
}

void listFor(benchmark::State& state, const char* name, const char* filter, std::size_t expected) {
    const ContextState& document = library();
    Stopwatch watch(name);
    for (auto _ : state) {
        watch.start();
        MaterialListing listing = listMaterials(document, kShownClass, filter);
        benchmark::DoNotOptimize(listing.visible.data());
        watch.stop();
        if (listing.materials().size() != 5'000 || listing.visible.size() != expected)
            state.SkipWithError("unexpected shape");
    }
}

void MaterialListRedraw(benchmark::State& state) {
    listFor(state, "MaterialListRedraw", "", 5'000);
}

void MaterialListFiltered(benchmark::State& state) {
    // Every thousandth material is a workshop, and all of them are in the shown class.
    listFor(state, "MaterialListFiltered", "  RESUME work", 100);
}

BENCHMARK(ClassMaterialsScan)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(MaterialListRedraw)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(MaterialListFiltered)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

void printSummary() {
    std::printf("\nFastest iterations:\n");
    printFastest("ClassMaterialsScan", "(reference)");
    printFastest("MaterialListRedraw", "goal < 20 ms");
    printFastest("MaterialListFiltered", "goal < 20 ms");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
