// The university credential store's keyring reads, as the connection views make them on every
// repaint. Run inside a private keyring:
//
//     scripts/with-test-keyring build/bench/UniversityKeyringBench
//
//   RawSecretRead       one read of the Secret Service item through the platform's store,
//                       without the credential store: the reference
//   CanvasContainsData  contains() and canvasToken() of the Canvas account (2 reads)
//                                                           goal < 5 ms per read
//   StatusReads         what the four connected sources' statuses read: contains() and
//                       canvasToken() of Canvas, isGoogleConnected() of Drive, Gmail and
//                       Calendar (client and grant, each looked up and read)
//                                                           goal < 50 ms for all of them
//   OverviewRefresh     one refresh of the Connections page's statuses over a workspace model
//                       of the same library: the four accounts derived as the page shows them
//                                                           goal < 50 ms; StatusReads is its
//                                                           reference (the same keyring reads
//                                                           without the status derivation)
//
// The "reads" counter is the number of keyring operations of one iteration.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/ConnectionsOverview.h"
#include "platform/Json.h"
#include "platform/SecretStore.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace {

// The system keyring, counting the operations asked of it.
class CountingStore : public SecretStore {
  public:
    explicit CountingStore(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}
    std::atomic<long> operations = 0;

    SecretRead read(std::string_view service, std::string_view account) override {
        ++operations;
        return store_->read(service, account);
    }
    SecretStatus exists(std::string_view service, std::string_view account) override {
        ++operations;
        return store_->exists(service, account);
    }
    SecretStatus update(std::string_view service, std::string_view account,
                        std::string_view data) override {
        return store_->update(service, account, data);
    }
    SecretStatus add(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view data) override {
        return store_->add(service, account, label, data);
    }
    SecretStatus remove(std::string_view service, std::string_view account) override {
        return store_->remove(service, account);
    }

  private:
    std::shared_ptr<SecretStore> store_;
};

struct Library {
    std::shared_ptr<CountingStore> secrets = std::make_shared<CountingStore>(SecretStore::system());
    std::shared_ptr<UniversityEnvironment> environment;
    std::filesystem::path folder;
    UniversityCredentials* store = nullptr;
    bool ready = false;
};

// A library folder with a Canvas token, a Google client and a grant of each Google service.
Library& library() {
    static Library made = [] {
        Library library;
        const char* temporary = std::getenv("TMPDIR");
        const auto folder = std::filesystem::path(temporary ? temporary : "/tmp") /
                            "velto-keyring-bench" / "Library";
        std::filesystem::create_directories(folder);
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = library.secrets;
        library.environment = environment;
        library.folder = folder;
        library.store = &UniversityCredentials::forLibrary(folder, environment);
        try {
            library.store->saveCanvasToken("bench-canvas-token");
            const auto client = folder.parent_path() / "client.json";
            std::ofstream(client, std::ios::trunc)
                << R"({"installed":{"client_id":"1-bench.apps.googleusercontent.com","client_secret":"s"}})";
            library.store->configureGoogle(client);
            for (GoogleUniversityKind kind :
                 {GoogleUniversityKind::drive, GoogleUniversityKind::gmail,
                  GoogleUniversityKind::calendar}) {
                GoogleDesktopGrant grant{
                    Text("ya29.bench"), Text("1//bench"), Instant{4e9},
                    std::set<Text>{Text(UniversityCredentials::readOnlyScope(kind))}};
                const std::string account(UniversityCredentials::accountName(kind));
                library.secrets->remove(library.store->service(), account);
                library.secrets->add(
                    library.store->service(), account, "bench",
                    encodeJson(StoredGrant{Text("1-bench.apps.googleusercontent.com"), grant}));
            }
            library.ready = true;
        } catch (const std::exception&) {
            library.ready = false;  // no keyring: every benchmark says so
        }
        return library;
    }();
    return made;
}

bool prepared(benchmark::State& state) {
    if (library().ready) return true;
    state.SkipWithError("no unlocked Secret Service (run through scripts/with-test-keyring)");
    return false;
}

void reportReads(benchmark::State& state, long before) {
    state.counters["reads"] =
        double(library().secrets->operations - before) / double(state.iterations());
}

void RawSecretRead(benchmark::State& state) {
    if (!prepared(state)) return;
    const std::string service = library().store->service();
    const long before = library().secrets->operations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            library().secrets->read(service, UniversityCredentials::kCanvasAccount));
    }
    reportReads(state, before);
}
BENCHMARK(RawSecretRead)->Unit(benchmark::kMillisecond);

void CanvasContainsData(benchmark::State& state) {
    if (!prepared(state)) return;
    const long before = library().secrets->operations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library().store->contains(UniversityCredentials::kCanvasAccount));
        benchmark::DoNotOptimize(library().store->canvasToken());
    }
    reportReads(state, before);
}
BENCHMARK(CanvasContainsData)->Unit(benchmark::kMillisecond);

void StatusReads(benchmark::State& state) {
    if (!prepared(state)) return;
    const long before = library().secrets->operations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library().store->contains(UniversityCredentials::kCanvasAccount));
        benchmark::DoNotOptimize(library().store->canvasToken());
        for (GoogleUniversityKind kind : {GoogleUniversityKind::drive, GoogleUniversityKind::gmail,
                                          GoogleUniversityKind::calendar})
            benchmark::DoNotOptimize(library().store->isGoogleConnected(kind));
    }
    reportReads(state, before);
}
BENCHMARK(StatusReads)->Unit(benchmark::kMillisecond);

void OverviewRefresh(benchmark::State& state) {
    if (!prepared(state)) return;
    static testing::FakeHost host;
    WorkspaceModel model(
        host, testing::testLaunch({std::string(kProfileRootOption), library().folder.string()}));
    model.setUniversityEnvironment(library().environment);
    model.init();
    ConnectionsOverview overview(model);
    overview.refresh();
    if (overview.statusText(UniversitySource::calendar) != "Sign-in saved") {
        state.SkipWithError("the library's credentials did not read as stored");
        return;
    }
    const long before = library().secrets->operations;
    for (auto _ : state) {
        overview.refresh();
        benchmark::DoNotOptimize(overview.statuses());
    }
    reportReads(state, before);
}
BENCHMARK(OverviewRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
