// The pages of a class and of the agent routes on libraries of 100,000 records in the
// collection each page lists, drawn offscreen: the switch to the page, and the refresh after
// one small change, each beside the bare library refresh (the model's, with no page) of the
// same change in the same run.
//
//   <Page>/BareRefresh   one small change written through the repository, then the model's
//                        refresh with no page open, until the model's worker handed back what
//                        it read (the window stays live meanwhile): the reference
//   <Page>/Switch        the page built, shown and drawn once              goal < 50 ms
//   <Page>/Refresh       the same change and refresh with the page shown, and its repaint; the
//                        page's share is the part from the model announcing the new document
//                        to the drawn page (also printed: this less the bare refresh)
//                                                                         goal < 50 ms
//
// Pages and the change each sees:
//   ClassPage    the class page (cover and Materials tab)   one material added
//   Materials    the Materials tab                          one material added
//   History      the History tab                            one history entry added
//                (30,000 entries with their revisions: the most one library document holds)
//   Lectures     the Lectures tab with a lecture selected   one recording added
//   Proposals    Review Proposals                           one proposal decided
//   Connections  Agent Connections                          one grant revoked
//
// Each library is built once under build-release/bench-libraries (beside this program's
// folder) and kept for later runs (each run changes a copy); remove that folder to rebuild
// them. VELTO_PAGE_RECORDS sets
// another size (the libraries of each size are kept apart), VELTO_PAGE_ITERATIONS another
// number of runs than 5.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Velto_Desktop/agents/AgentConnectionsView.h"
#include "Velto_Desktop/agents/ProposalReviewView.h"
#include "Velto_Desktop/classes/ActivityHistoryView.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextPassages.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using bench::fastestMilliseconds;
using bench::Stopwatch;

const Uuid kClassID = fixtures::uuid(7);
const Uuid kTermID = fixtures::uuid(1);
constexpr std::uint64_t kFirstRecord = 10'000'000;
// Connections of the connections library, the grants spread over them.
constexpr std::uint64_t kConnections = 20;

Uuid connectionID(std::uint64_t n) {
    return fixtures::uuid(200 + n);
}

// The few payloads every record of a library shares: written once when the library is built.
constexpr const char* kOriginalBytes = "%PDF-1.7 handout";
constexpr const char* kHistoryBody = "Worked through the problem set.";

std::string extractionBytes() {
    return encodeExtractionDocument(textDocument("Entropy never decreases."));
}

// A material and its revision reading the shared payloads.
fixtures::MaterialWithRevision sharedMaterial(std::uint64_t n, const std::string& title) {
    fixtures::MaterialWithRevision item =
        fixtures::material(kClassID, fixtures::uuid(n), fixtures::uuid(n + 1), title);
    item.revision.original = fixtures::payloadFor(kOriginalBytes, "application/pdf");
    item.revision.text = fixtures::payloadFor(extractionBytes(), kExtractionMediaType);
    return item;
}

std::int64_t recordCount() {
    const char* given = std::getenv("VELTO_PAGE_RECORDS");
    // A library holds at most 100,000 records in a collection: room is left for the records
    // the runs add.
    return given && *given ? std::atoll(given) : 100'000 - 40;
}

enum class Shape { materials, history, lectures, proposals, connections };

// The records of a shape. A history entry needs its revision beside it, and the pair takes
// about 1.9 KB of the library document's 64 MiB: 30,000 entries (and their 30,000 revisions)
// are about the most a library holds.
std::int64_t shapeCount(Shape shape) {
    return shape == Shape::history ? recordCount() * 3 / 10 : recordCount();
}

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::materials:
            return "materials";
        case Shape::history:
            return "history";
        case Shape::lectures:
            return "lectures";
        case Shape::proposals:
            return "proposals";
        case Shape::connections:
            return "connections";
    }
    return "";
}

Instant at(std::uint64_t n) {
    return Instant{700'000'000.0 + double(n)};
}

// The records of each shape, one class holding them all.
void fill(ContextState& state, Shape shape, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint64_t n = kFirstRecord + 2 * std::uint64_t(i);
        switch (shape) {
            case Shape::materials: {
                // Listed without revisions but the newest few: every full record would pass
                // the library document's size limit, and a page reads only what it shows.
                fixtures::MaterialWithRevision item =
                    sharedMaterial(n, "Lecture notes " + std::to_string(i));
                item.material.createdAt = at(std::uint64_t(i));
                if (i + 50 < count) {
                    item.material.currentRevisionID = std::nullopt;
                } else {
                    state.materialRevisions.push_back(std::move(item.revision));
                }
                state.materials.push_back(std::move(item.material));
                break;
            }
            case Shape::history: {
                fixtures::ActivityWithRevision item = fixtures::activity(
                    kClassID, fixtures::uuid(n), fixtures::uuid(n + 1), kHistoryBody);
                item.entry.title = Text("Problem set " + std::to_string(i));
                item.entry.eventAt = at(std::uint64_t(i));
                item.entry.recordedAt = at(std::uint64_t(i));
                item.revision.title = item.entry.title;
                item.revision.recordedAt = item.entry.recordedAt;
                state.activities.push_back(std::move(item.entry));
                state.activityRevisions.push_back(std::move(item.revision));
                break;
            }
            case Shape::lectures: {
                fixtures::RecordingWithTranscript item =
                    fixtures::recording(kClassID, fixtures::uuid(n), fixtures::uuid(n + 1));
                item.recording.capturedAt = at(std::uint64_t(i));
                item.recording.currentTranscriptRevisionID = std::nullopt;
                state.recordings.push_back(std::move(item.recording));
                break;
            }
            case Shape::proposals: {
                AgentProposal proposal = fixtures::proposal(fixtures::uuid(n), kClassID);
                proposal.title = Text("Week summary " + std::to_string(i));
                proposal.createdAt = at(std::uint64_t(i));
                state.proposals.push_back(std::move(proposal));
                break;
            }
            case Shape::connections: {
                AgentGrant grant = fixtures::grant(
                    fixtures::uuid(n), connectionID(std::uint64_t(i) % kConnections), {kClassID});
                grant.createdAt = at(std::uint64_t(i));
                state.grants.push_back(std::move(grant));
                break;
            }
        }
    }
    if (shape == Shape::connections) {
        for (std::uint64_t c = 0; c < kConnections; ++c)
            state.connections.push_back(
                fixtures::connection(connectionID(c), "Agent " + std::to_string(c)));
    }
}

// The library of a shape, built unless a complete one from an earlier run is there.
std::filesystem::path ensureLibrary(Shape shape) {
    const std::int64_t count = shapeCount(shape);
    const std::filesystem::path root =
        bench::benchBuildLibraries() /
        (std::string(shapeName(shape)) + "-" + std::to_string(count));
    const std::filesystem::path marker = root / "bench-shape-1";
    if (std::filesystem::exists(marker)) return root;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::fprintf(stderr, "Building the %s library in %s ...\n", shapeName(shape), root.c_str());
    ContextRepository repository(root);
    repository.writePayload(kOriginalBytes, "application/pdf");
    repository.writePayload(extractionBytes(), std::string(kExtractionMediaType));
    repository.writePayload(kHistoryBody, std::string(kHistoryBodyMediaType));
    ContextState state;
    state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
    ClassEnrollment enrollment = fixtures::enrollment(kClassID, kTermID, "CHEM 101");
    enrollment.title = Text("Thermodynamics");
    state.classes.push_back(enrollment);
    fill(state, shape, count);
    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        state.revision = 1;
        repository.snapshotStore().writeState(state);
    }
    std::ofstream(marker) << "ok\n";
    return root;
}

// The records the runs add are numbered from here on.
constexpr std::uint64_t kAddedRecords = 90'000'000;

// The one small change each page sees, written as another process would write it.
void smallChange(ContextRepository& repository, Shape shape, std::uint64_t step) {
    const std::uint64_t n = kAddedRecords + 2 * step;
    repository.update([&](ContextState& document) {
        switch (shape) {
            case Shape::materials: {
                fixtures::MaterialWithRevision item =
                    sharedMaterial(n, "Added handout " + std::to_string(step));
                item.material.createdAt = at(50'000'000 + step);
                document.materials.push_back(std::move(item.material));
                document.materialRevisions.push_back(std::move(item.revision));
                break;
            }
            case Shape::history: {
                fixtures::ActivityWithRevision item = fixtures::activity(
                    kClassID, fixtures::uuid(n), fixtures::uuid(n + 1), kHistoryBody);
                item.entry.title = Text("A new study log");
                item.revision.title = item.entry.title;
                item.entry.eventAt = at(50'000'000 + step);
                document.activities.push_back(std::move(item.entry));
                document.activityRevisions.push_back(std::move(item.revision));
                break;
            }
            case Shape::lectures: {
                fixtures::RecordingWithTranscript item =
                    fixtures::recording(kClassID, fixtures::uuid(n), fixtures::uuid(n + 1));
                item.recording.capturedAt = at(50'000'000 + step);
                item.recording.currentTranscriptRevisionID = std::nullopt;
                document.recordings.push_back(std::move(item.recording));
                break;
            }
            case Shape::proposals: {
                // The newest pending one, the top of the list.
                for (auto it = document.proposals.rbegin(); it != document.proposals.rend(); ++it)
                    if (it->state.str() == kProposalPending) {
                        it->state = Text("rejected");
                        break;
                    }
                break;
            }
            case Shape::connections: {
                for (AgentGrant& grant : document.grants)
                    if (!grant.revokedAt) {
                        grant.revokedAt = at(60'000'000 + step);
                        break;
                    }
                break;
            }
        }
    });
}

struct OpenLibrary {
    // A copy of the kept library, so every run starts from the same one (records are never
    // taken out of a library, and a collection holds at most 100,000).
    explicit OpenLibrary(Shape shape) : shape(shape), root(folder.path() / "Library") {
        std::filesystem::copy(ensureLibrary(shape), root, std::filesystem::copy_options::recursive);
        writer = std::make_unique<ContextRepository>(root);
        model = std::make_unique<WorkspaceModel>(
            host, testing::testLaunch({std::string(kProfileRootOption), root.string()}, {},
                                      folder.path() / "home"));
        model->init();
        // Connected before any page: runs first when a new document is announced, so the
        // time from here to the drawn page is the page's own share of a refresh.
        QObject::connect(model.get(), &WorkspaceModel::changed,
                         [this](WorkspaceModel::Field field) {
                             if (field == WorkspaceModel::Field::state)
                                 announced = std::chrono::steady_clock::now();
                         });
        model->setErrorMessage(std::nullopt);
        model->setSelection(WorkspaceRoute::classDetail(kClassID));
    }

    void change() { smallChange(*writer, shape, step++); }

    Shape shape;
    testing::TempDirectory folder{"velto-page-refresh-bench"};
    testing::FakeHost host;
    std::filesystem::path root;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ContextRepository> writer;
    std::uint64_t step = 0;
    std::chrono::steady_clock::time_point announced;
};

OpenLibrary& library(Shape shape) {
    static std::map<Shape, std::unique_ptr<OpenLibrary>> libraries;
    std::unique_ptr<OpenLibrary>& open = libraries[shape];
    if (!open) open = std::make_unique<OpenLibrary>(shape);
    return *open;
}

// What a page keeps in its class page between tabs.
struct TabState {
    std::optional<Uuid> expandedMaterial;
    std::string materialFilter;
    std::optional<Uuid> selectedRecording;
    bool showUnassigned = false;
};

struct Page {
    const char* name;
    Shape shape;
    std::function<std::unique_ptr<QWidget>(WorkspaceModel&, TabState&)> make;
};

const std::vector<Page>& pages() {
    static const std::vector<Page> all = {
        {"ClassPage", Shape::materials,
         [](WorkspaceModel& model, TabState&) -> std::unique_ptr<QWidget> {
             return std::make_unique<ClassContextView>(model, *model.selectedClass());
         }},
        {"Materials", Shape::materials,
         [](WorkspaceModel& model, TabState& tab) -> std::unique_ptr<QWidget> {
             return std::make_unique<MaterialLibraryView>(model, kClassID, tab.expandedMaterial,
                                                          tab.materialFilter);
         }},
        {"History", Shape::history,
         [](WorkspaceModel& model, TabState&) -> std::unique_ptr<QWidget> {
             return std::make_unique<ActivityHistoryView>(model, kClassID);
         }},
        {"Lectures", Shape::lectures,
         [](WorkspaceModel& model, TabState& tab) -> std::unique_ptr<QWidget> {
             // A lecture in the middle of the list is selected, so its detail shows too.
             tab.selectedRecording = fixtures::uuid(kFirstRecord + shapeCount(Shape::lectures));
             return std::make_unique<LectureLibraryView>(model, kClassID, tab.selectedRecording,
                                                         tab.showUnassigned);
         }},
        {"Proposals", Shape::proposals,
         [](WorkspaceModel& model, TabState&) -> std::unique_ptr<QWidget> {
             return std::make_unique<ProposalReviewView>(model);
         }},
        {"Connections", Shape::connections,
         [](WorkspaceModel& model, TabState&) -> std::unique_ptr<QWidget> {
             return std::make_unique<AgentConnectionsView>(model, "/usr/bin/VeltoAgentBridge");
         }},
    };
    return all;
}

std::string named(const Page& page, const char* what) {
    return std::string(page.name) + "/" + what;
}

void drawn(QWidget& page) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page.grab().cacheKey());
}

std::unique_ptr<QWidget> shownPage(const Page& page, WorkspaceModel& model, TabState& tab) {
    std::unique_ptr<QWidget> widget = page.make(model, tab);
    widget->resize(1000, 760);
    widget->show();
    drawn(*widget);
    return widget;
}

void checkRefresh(benchmark::State& state, WorkspaceModel& model) {
    if (model.errorMessage()) state.SkipWithError(model.errorMessage()->c_str());
}

void BareRefresh(benchmark::State& state, const Page* page) {
    OpenLibrary& open = library(page->shape);
    Stopwatch watch(named(*page, "BareRefresh"));
    for (auto _ : state) {
        open.change();
        watch.start();
        testing::refreshAndWait(*open.model);
        watch.stop();
        checkRefresh(state, *open.model);
    }
}

void Switch(benchmark::State& state, const Page* page) {
    OpenLibrary& open = library(page->shape);
    Stopwatch watch(named(*page, "Switch"));
    for (auto _ : state) {
        TabState tab;
        watch.start();
        std::unique_ptr<QWidget> widget = shownPage(*page, *open.model, tab);
        watch.stop();
        widget.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void Refresh(benchmark::State& state, const Page* page) {
    OpenLibrary& open = library(page->shape);
    TabState tab;
    std::unique_ptr<QWidget> widget = shownPage(*page, *open.model, tab);
    Stopwatch watch(named(*page, "Refresh"));
    for (auto _ : state) {
        open.change();
        watch.start();
        open.announced = {};
        testing::refreshAndWait(*open.model);
        drawn(*widget);
        watch.stop();
        checkRefresh(state, *open.model);
        if (open.announced == std::chrono::steady_clock::time_point{}) {
            state.SkipWithError("the change was not announced");
            continue;
        }
        const double share = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - open.announced)
                                 .count();
        auto [it, added] = fastestMilliseconds().emplace(named(*page, "PageShare"), share);
        if (!added) it->second = std::min(it->second, share);
    }
}

// Runs of each benchmark: 5, or VELTO_PAGE_ITERATIONS (for a page that takes minutes).
int iterations() {
    const char* given = std::getenv("VELTO_PAGE_ITERATIONS");
    return given && *given ? std::max(1, std::atoi(given)) : 5;
}

void registerAll() {
    for (const Page& page : pages()) {
        for (auto [what, run] : {std::pair{"BareRefresh", &BareRefresh},
                                 std::pair{"Switch", &Switch}, std::pair{"Refresh", &Refresh}}) {
            benchmark::RegisterBenchmark(named(page, what).c_str(), run, &page)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations())
                ->UseRealTime();
        }
    }
}

void printSummary() {
    const auto& times = fastestMilliseconds();
    const auto time = [&](const Page& page, const char* what) {
        auto it = times.find(named(page, what));
        return it == times.end() ? -1.0 : it->second;
    };
    std::printf(
        "\n%lld records in the collection each page lists, %lld history entries with"
        " their revisions (fastest of %d runs, ms)\n",
        static_cast<long long>(recordCount()), static_cast<long long>(shapeCount(Shape::history)),
        iterations());
    std::printf("  %-12s %12s %10s %10s %14s %12s\n", "page", "bare refresh", "switch", "refresh",
                "refresh - bare", "page share");
    for (const Page& page : pages()) {
        const double bare = time(page, "BareRefresh");
        const double refresh = time(page, "Refresh");
        std::printf("  %-12s %12.2f %10.2f %10.2f %14.2f %12.2f\n", page.name, bare,
                    time(page, "Switch"), refresh, refresh - bare, time(page, "PageShare"));
    }
    std::printf("  page share: from the model announcing the new document to the page drawn\n");
    std::printf("  goals: switch < 50 ms, the page's share of a refresh < 50 ms\n");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    velto::registerAll();
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
