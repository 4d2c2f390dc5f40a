// The Lectures tab offscreen on large libraries: a lecture detail over a transcript of 100,000
// cues, and the tab's list of 10,000 recordings.
//
//   EmptyDetailFirstPaint  the detail of a lecture without a cached transcript, built, laid out
//                          and painted: the reference for the transcript's own cost
//   DetailFirstPaint       the same with the 100,000-cue transcript    goal < 200 ms
//   JumpToLastCue          scrolling that detail to its last cue and painting   goal < 50 ms
//   DetailMemory           resident memory the detail adds above the model holding the
//                          library document (reported, not timed)      goal < 100 MiB
//   ListedRecordingsSort   listedRecordings() alone over 10,000 recordings: the reference
//   LibraryTabFirstPaint   the tab built over them, listed, sorted and painted   goal < 100 ms
//
// Both libraries are built in a temporary folder for each run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/lectures/LectureDetailView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/lectures/model/LectureLibrary.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/LectureTesting.h"

namespace velto {
namespace {

using bench::fastestMilliseconds;
using bench::printFastest;
using bench::Stopwatch;

constexpr std::size_t kCues = 100'000;
constexpr int kRecordings = 10'000;
// Negative means not measured. DetailFirstPaint raises it, and printSummary leaves the memory line
// out while it is still below zero, as when a filter skipped that benchmark.
double detailMemoryMiB = -1;

// Resident memory of this process, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    // The first two fields of statm are the total and the resident size, both in pages. With
    // 4,096-byte pages, 25,600 resident pages give 100 MiB.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

AudioOutputFactory silentOutput() {
    return testing::FakeAudioOutput::factory(
        std::make_shared<testing::FakeAudioOutput::Controls>());
}

// Imported on the first call and shared by the three detail benchmarks. Each calls it before its
// loop, so the import is not in their times, and a run filtered to the list benchmarks does not
// pay for it.
testing::LectureFixture& transcriptLibrary() {
    static std::unique_ptr<testing::LectureFixture> library = [] {
        std::fprintf(stderr, "Importing a transcript of %zu cues ...\n", kCues);
        return std::make_unique<testing::LectureFixture>(
            testing::LectureFixture::Options{.cues = testing::feedCues(kCues)});
    }();
    return *library;
}

// Builds, lays out and paints a detail of `recording`, the way the tab shows it.
std::unique_ptr<LectureDetailView> paintedDetail(testing::LectureFixture& app,
                                                 const LectureRecording& recording) {
    auto detail =
        std::make_unique<LectureDetailView>(app.model, recording, app.classID, silentOutput());
    detail->resize(820, 760);
    // grab() renders the widget into a pixmap without showing it, which forces the pending layout
    // and the paint to happen here. Reading the width keeps the result in use.
    benchmark::DoNotOptimize(detail->grab().width());
    return detail;
}

void EmptyDetailFirstPaint(benchmark::State& state) {
    testing::LectureFixture& app = transcriptLibrary();
    LectureRecording recording = app.recording();
    // Only this copy of the recording loses its transcript; the shared library keeps it for the
    // other benchmarks.
    recording.currentTranscriptRevisionID.reset();
    Stopwatch watch("EmptyDetailFirstPaint");
    for (auto _ : state) {
        watch.start();
        auto detail = paintedDetail(app, recording);
        // The detail is destroyed after the stop, so the stopwatch covers building and painting
        // alone. The time Google Benchmark reports itself includes the destruction.
        watch.stop();
    }
}

void DetailFirstPaint(benchmark::State& state) {
    testing::LectureFixture& app = transcriptLibrary();
    const LectureRecording recording = app.recording();
    Stopwatch watch("DetailFirstPaint");
    for (auto _ : state) {
        // Read once the shared library and its model exist, so they belong to the baseline and
        // only the detail's growth is counted.
        const double before = residentMiB();
        watch.start();
        auto detail = paintedDetail(app, recording);
        watch.stop();
        if (detail->transcript()->count() != kCues) state.SkipWithError("cues missing");
        // The detail is still alive here. The largest growth is kept because later iterations may
        // reuse memory that an earlier detail freed, and so show less.
        detailMemoryMiB = std::max(detailMemoryMiB, residentMiB() - before);
    }
}

void JumpToLastCue(benchmark::State& state) {
    testing::LectureFixture& app = transcriptLibrary();
    auto detail = paintedDetail(app, app.recording());
    Stopwatch watch("JumpToLastCue");
    for (auto _ : state) {
        // Back to the top outside the stopwatch; without this, every iteration after the first
        // would start at the last cue already and measure no jump.
        detail->transcript()->reveal(0, true);
        watch.start();
        detail->transcript()->reveal(kCues - 1, true);
        benchmark::DoNotOptimize(detail->grab().width());
        watch.stop();
        // A fast figure counts for nothing if the last cue, index 99,999, has no row after the
        // jump.
        if (!detail->transcript()->row(kCues - 1)) state.SkipWithError("not shown");
    }
}

struct ManyRecordings {
    ManyRecordings() {
        library.update([this](ContextState& document) {
            document.classes = {fixtures::enrollment(classID)};
            for (int i = 0; i < kRecordings; ++i) {
                // Every fifth recording has no class: 2,000 of the 10,000, with 8,000 in the
                // class. The two ID ranges, from 1,000 and from 100,000, do not overlap.
                LectureRecording recording =
                    fixtures::recording(i % 5 == 0 ? std::nullopt : std::optional(classID),
                                        fixtures::uuid(1'000 + std::uint64_t(i)),
                                        fixtures::uuid(100'000 + std::uint64_t(i)))
                        .recording;
                // 7919 shares no factor with 10,000, so each number from 0 to 9,999 appears once,
                // in scattered order: i = 1 gives 7919, i = 2 gives 5838. The sort thus gets
                // distinct names that are not already in order.
                recording.filename =
                    Text("Week " + std::to_string((i * 7919) % kRecordings) + " lecture.m4a");
                recording.currentTranscriptRevisionID.reset();
                document.recordings.push_back(std::move(recording));
            }
        });
        // Runs only after the update above has put the recordings into the library.
        model.init();
    }
    // Members are built in this order: the model takes the host and the library's launch, so both
    // must be declared before it.
    const Uuid classID = fixtures::uuid(1);
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    WorkspaceModel model{host, library.launch()};
};

ManyRecordings& recordingsLibrary() {
    static ManyRecordings library;
    return library;
}

void ListedRecordingsSort(benchmark::State& state) {
    ManyRecordings& app = recordingsLibrary();
    Stopwatch watch("ListedRecordingsSort");
    for (auto _ : state) {
        watch.start();
        // The model's state is already loaded, so only the listing is timed. The gap between this
        // figure and LibraryTabFirstPaint is roughly the cost of the widgets.
        benchmark::DoNotOptimize(listedRecordings(app.model.state(), app.classID, true).size());
        watch.stop();
    }
}

void LibraryTabFirstPaint(benchmark::State& state) {
    ManyRecordings& app = recordingsLibrary();
    Stopwatch watch("LibraryTabFirstPaint");
    for (auto _ : state) {
        // Set anew for each iteration so that every tab starts alike, and declared before the tab
        // so that they outlive it.
        std::optional<Uuid> selected;
        bool showUnassigned = true;
        watch.start();
        LectureLibraryView tab(app.model, app.classID, selected, showUnassigned);
        tab.resize(1100, 760);
        benchmark::DoNotOptimize(tab.grab().width());
        watch.stop();
    }
}

// A fixed iteration count makes the library run each function once instead of probing for a count;
// UseRealTime reports wall time rather than CPU time.
BENCHMARK(EmptyDetailFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(DetailFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(JumpToLastCue)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(ListedRecordingsSort)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(LibraryTabFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void printSummary() {
    std::printf("\nLibraries: one lecture with %zu cues; %d recordings of one class\n", kCues,
                kRecordings);
    std::printf("Summary (fastest iteration of each):\n");
    // These names must match the ones given to each Stopwatch.
    printFastest("EmptyDetailFirstPaint", "(reference)");
    printFastest("DetailFirstPaint", "(goal < 200 ms)");
    printFastest("JumpToLastCue", "(goal < 50 ms)");
    printFastest("ListedRecordingsSort", "(reference)");
    printFastest("LibraryTabFirstPaint", "(goal < 100 ms)");
    if (detailMemoryMiB >= 0)
        std::printf("  DetailMemory           %8.1f MiB above the model's document (goal < 100)\n",
                    detailMemoryMiB);
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this must come first. The
    // private home is also set up before the application and outlives it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    velto::testing::PrivateHome home;
    QApplication application(argc, argv);
    // A fixed style keeps the painting cost independent of the desktop's own theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
