// The class page on a large library: opening it (the cover and the Materials tab, drawn once
// offscreen) and one page of its source search. Library: 100,000 materials in 50 classes, 2,000
// in each; every material of the class shown has an extraction of its own mentioning entropy
// (and all share one original), the materials of the other classes are listed without
// revisions.
//
//   HomePageOpen        the home page (WelcomeView) built and drawn: the page shown before a
//                       class is chosen, the reference for opening a page
//   ClassPageOpen       ClassContextView built for one class and drawn     goal < 150 ms
//   ServiceSearchPage   RetrievalService::search of the class for "entropy", 40 from offset 40:
//                       the retrieval service's share, the reference for a search round trip
//   ModelSearchPage     WorkspaceSearch::runSearch(40) with the same query: the service, the
//                       published page and the refresh that follows
//
// The library is built once under $TMPDIR (else /tmp) in "velto-class-page-bench" and kept for
// later runs; remove that folder to rebuild it. Run offscreen: QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextPassages.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using bench::printFastest;
using bench::Stopwatch;

constexpr int kClasses = 50;
constexpr int kMaterialsPerClass = 2'000;
constexpr int kShownClass = 7;
constexpr const char* kShapeMarker = "bench-shape-1";

std::filesystem::path libraryRoot() {
    return bench::keptLibraryRoot("velto-class-page-bench");
}

Uuid classID(int n) {
    return fixtures::uuid(1'000 + std::uint64_t(n));
}

std::string extraction(const std::string& text) {
    return encodeExtractionDocument(textDocument(text));
}

// Builds the library unless a complete one from an earlier run is there.
void ensureLibrary() {
    const std::filesystem::path root = libraryRoot();
    if (std::filesystem::exists(root / kShapeMarker)) return;
    std::filesystem::remove(root / "Library.store");
    std::fprintf(stderr, "Building the benchmark library in %s ...\n", root.c_str());
    ContextRepository repository(root);
    ContextState state;
    state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2026"));
    const PayloadReference sharedOriginal =
        repository.writePayload("%PDF-1.7 shared handout", "application/pdf");
    std::uint64_t next = 10'000'000;
    for (int c = 0; c < kClasses; ++c) {
        ClassEnrollment enrollment =
            fixtures::enrollment(classID(c), fixtures::uuid(1), "CHEM " + std::to_string(100 + c));
        enrollment.title = Text("Thermodynamics " + std::to_string(c));
        enrollment.location = Text("Room " + std::to_string(c));
        state.classes.push_back(enrollment);
        for (int m = 0; m < kMaterialsPerClass; ++m) {
            const std::string title = "Lecture notes " + std::to_string(m);
            fixtures::MaterialWithRevision item = fixtures::material(
                classID(c), fixtures::uuid(next), fixtures::uuid(next + 1), title);
            next += 2;
            item.material.createdAt = Instant{800'000'000.0 + m};
            if (c != kShownClass) {
                // Listed without a revision: 100,000 full records would pass the library's
                // 64 MiB document limit, and the page reads no revision of another class.
                item.material.currentRevisionID = std::nullopt;
                state.materials.push_back(std::move(item.material));
                continue;
            }
            item.revision.original = sharedOriginal;
            item.revision.text = bench::writeBlobUnsynced(
                root,
                extraction(title + ": entropy never decreases in an isolated system, case " +
                           std::to_string(m) + "."),
                std::string(kExtractionMediaType));
            state.materials.push_back(std::move(item.material));
            state.materialRevisions.push_back(std::move(item.revision));
        }
    }
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        state.revision = 1;
        repository.snapshotStore().writeState(state);
    }
    std::ofstream(root / kShapeMarker) << "ok\n";
    bench::waitForNewBlobsToSettle();
}

testing::FakeHost& host() {
    static testing::FakeHost fake;
    return fake;
}

WorkspaceModel& startedModel() {
    static std::unique_ptr<WorkspaceModel> model = [] {
        ensureLibrary();
        auto started = std::make_unique<WorkspaceModel>(
            host(), testing::testLaunch({std::string(kProfileRootOption), libraryRoot().string()}));
        started->init();
        started->setErrorMessage(std::nullopt);
        started->setSelection(WorkspaceRoute::classDetail(classID(kShownClass)));
        started->search().setText("entropy");
        return started;
    }();
    return *model;
}

// Builds a page and draws it once at the size of the window's detail column.
template <typename MakePage>
void openAndDraw(benchmark::State& state, const char* name, MakePage makePage) {
    Stopwatch watch(name);
    for (auto _ : state) {
        watch.start();
        std::unique_ptr<QWidget> page = makePage();
        page->resize(1000, 760);
        QPixmap drawn = page->grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
        watch.stop();
    }
}

void HomePageOpen(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    openAndDraw(state, "HomePageOpen", [&] { return std::make_unique<WelcomeView>(model); });
}

void ClassPageOpen(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    const ClassEnrollment enrollment = *model.selectedClass();
    openAndDraw(state, "ClassPageOpen",
                [&] { return std::make_unique<ClassContextView>(model, enrollment); });
}

void ServiceSearchPage(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    Stopwatch watch("ServiceSearchPage");
    const ContextQuery query = classSearchQuery(model.search(), classID(kShownClass), 40);
    for (auto _ : state) {
        watch.start();
        RetrievalService retrieval(*model.repository());
        const ContextSearchPage page = retrieval.search(query, std::nullopt);
        watch.stop();
        if (page.total != kMaterialsPerClass) state.SkipWithError("unexpected total");
    }
}

void ModelSearchPage(benchmark::State& state) {
    WorkspaceModel& model = startedModel();
    Stopwatch watch("ModelSearchPage");
    for (auto _ : state) {
        watch.start();
        model.search().runSearch(40);
        watch.stop();
        if (model.search().total() != kMaterialsPerClass || model.search().results().size() != 40)
            state.SkipWithError("the search did not publish the page");
    }
}

BENCHMARK(HomePageOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ClassPageOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ServiceSearchPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ModelSearchPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void printSummary() {
    std::printf("\nLibrary: %d classes, %d materials, %d in the class shown\n", kClasses,
                kClasses * kMaterialsPerClass, kMaterialsPerClass);
    std::printf("Summary (fastest iteration of each):\n");
    printFastest("HomePageOpen", "(reference)");
    printFastest("ClassPageOpen", "(goal < 150 ms)");
    printFastest("ServiceSearchPage", "(reference)");
    printFastest("ModelSearchPage", "");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
