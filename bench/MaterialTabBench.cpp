// The Materials tab shown offscreen, from creating the page to its first painted picture, for a
// class with 5,000 materials; the rows are built as they scroll into view, so the page should
// cost little more than an empty one.
//
//   EmptyTabFirstPaint    the tab of a class without materials: the reference, the header,
//                         the Drive folder row and the empty state
//   FullTabFirstPaint     the tab of a class with 5,000 materials (and 20,000 more in other
//                         classes)                                             goal < 150 ms
//
// The model holds the document in memory (no library on disk): the page only reads it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using bench::printFastest;
using bench::Stopwatch;

constexpr int kMaterials = 25'000;
constexpr int kClasses = 5;  // 5,000 materials each
const Uuid kFullClass = fixtures::uuid(1);
const Uuid kEmptyClass = fixtures::uuid(99);

ContextState document() {
    ContextState built;
    for (int c = 0; c < kClasses; ++c)
        built.classes.push_back(fixtures::enrollment(fixtures::uuid(1 + c)));
    built.classes.push_back(fixtures::enrollment(kEmptyClass));
    for (int i = 0; i < kMaterials; ++i) {
        auto records = fixtures::material(
            fixtures::uuid(1 + i % kClasses), fixtures::uuid(1'000'000 + std::uint64_t(i)),
            fixtures::uuid(2'000'000 + std::uint64_t(i)),
            "Week " + std::to_string(i % 14) + " reading " + std::to_string(i));
        records.material.kind = "document";
        records.material.createdAt = Instant{double(i)};
        built.materials.push_back(std::move(records.material));
        built.materialRevisions.push_back(std::move(records.revision));
    }
    return built;
}

WorkspaceModel& model() {
    static testing::FakeHost host;
    static std::unique_ptr<WorkspaceModel> made = [] {
        auto model = std::make_unique<WorkspaceModel>(
            host, testing::testLaunch({}, {}, std::filesystem::temp_directory_path()));
        model->publishState(document());
        return model;
    }();
    return *made;
}

void firstPaint(benchmark::State& state, const char* name, const Uuid& classID) {
    WorkspaceModel& workspace = model();
    Stopwatch watch(name);
    for (auto _ : state) {
        std::optional<Uuid> expanded;
        std::string filter;
        watch.start();
        auto page = std::make_unique<MaterialLibraryView>(workspace, classID, expanded, filter);
        page->resize(980, 660);
        page->show();
        QImage picture(page->size(), QImage::Format_ARGB32_Premultiplied);
        page->render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
        watch.stop();
        if (classID == kFullClass && page->builtRowCount() >= 5'000)
            state.SkipWithError("every row was built");
        page.reset();
        QApplication::processEvents();
    }
}

void EmptyTabFirstPaint(benchmark::State& state) {
    firstPaint(state, "EmptyTabFirstPaint", kEmptyClass);
}

void FullTabFirstPaint(benchmark::State& state) {
    firstPaint(state, "FullTabFirstPaint", kFullClass);
}

BENCHMARK(EmptyTabFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(FullTabFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

void printSummary() {
    std::printf("\nFastest iterations:\n");
    printFastest("EmptyTabFirstPaint", "(reference)");
    printFastest("FullTabFirstPaint", "goal < 150 ms");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
