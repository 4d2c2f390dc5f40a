// The source browser's result list grows one page at a time while the student asks for "More
// Results"; each page must cost the same however long the list has grown, so that paging
// through a large course never slows down. A run appends 200 pages of 50 listed items (10,000
// rows) one page at a time, as the browser does.
//
//   BrowserListAppend   UniversityItemList::append for each page: repeats dropped by
//                       identifier. The whole run: goal < 20 ms. Counters: the first and the
//                       last page's append (ns) and their ratio: goal flat (about 1).
//   VectorPushReference the reference: the same items pushed into a bare std::vector without
//                       any check, with the same counters.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Velto_Desktop/university/model/UniversityItemList.h"
#include "services/university/UniversityResults.h"

namespace velto {
namespace {

constexpr int kPages = 200;
constexpr int kPageItems = 50;

// Listed items as a Canvas page gives them: an identifier, a title, a detail and the facts
// the client needs again.
std::vector<std::vector<UniversityItem>> listedPages() {
    std::vector<std::vector<UniversityItem>> pages(kPages);
    for (int page = 0; page < kPages; ++page) {
        for (int row = 0; row < kPageItems; ++row) {
            const std::string id = std::to_string(100'000 + page * kPageItems + row);
            pages[page].push_back(UniversityItem{
                Text(id),
                Text("Week " + std::to_string(page + 1) + " reading " + std::to_string(row + 1)),
                Text("Due 2026-10-14T03:59:00Z"),
                {{Text("canvasKind"), Text("assignments")}, {Text("moduleID"), Text("30")}}});
        }
    }
    return pages;
}

// Appends every page with `append`, timing the first and the last page on their own.
template <class Append>
void appendPages(benchmark::State& state, Append append) {
    const std::vector<std::vector<UniversityItem>> pages = listedPages();
    double first = 0;
    double last = 0;
    for (auto _ : state) {
        auto list = append.start();
        for (int page = 0; page < kPages; ++page) {
            const auto begin = std::chrono::steady_clock::now();
            append(list, pages[page]);
            const auto end = std::chrono::steady_clock::now();
            const double nanoseconds =
                std::chrono::duration<double, std::nano>(end - begin).count();
            if (page == 0) first += nanoseconds;
            if (page == kPages - 1) last += nanoseconds;
        }
        benchmark::DoNotOptimize(list);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["firstPageNs"] = first / runs;
    state.counters["lastPageNs"] = last / runs;
    state.counters["lastOverFirst"] = first > 0 ? last / first : 0;
    state.SetItemsProcessed(state.iterations() * kPages * kPageItems);
}

struct ListAppend {
    UniversityItemList start() const { return {}; }
    void operator()(UniversityItemList& list, const std::vector<UniversityItem>& page) const {
        list.append(page);
    }
};

struct VectorPush {
    std::vector<UniversityItem> start() const { return {}; }
    void operator()(std::vector<UniversityItem>& list,
                    const std::vector<UniversityItem>& page) const {
        for (const UniversityItem& item : page) list.push_back(item);
    }
};

void BrowserListAppend(benchmark::State& state) {
    appendPages(state, ListAppend{});
}
BENCHMARK(BrowserListAppend)->Unit(benchmark::kMillisecond);

void VectorPushReference(benchmark::State& state) {
    appendPages(state, VectorPush{});
}
BENCHMARK(VectorPushReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
