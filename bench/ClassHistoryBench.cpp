// What the History tab and the transcript cue chooser compute on every redraw or keystroke,
// on large documents held in memory.
//
// History: 100,000 entries and 100,000 revisions, 5,000 entries in the shown class, the
// expanded entry with 20 revisions spread through the list.
//
//   ClassEntriesScan    one pass over every entry picking the class's: the reference, what
//                       any listing of the tab must at least do
//   HistoryRedraw       historyEntries() and the expanded entry's correctionHistory(), as one
//                       drawing computes them                               goal < 30 ms
//
// Cue chooser: a transcript of 20,000 cues.
//
//   CueStartLabels      formatDuration() of every cue's start: the reference, the work of a
//                       search no cue text matches
//   MatchingCuesWords   matchingCues() for a word in a few cues             goal < 10 ms
//   MatchingCuesTime    matchingCues() for a start time ("12:0")            goal < 10 ms

#include <benchmark/benchmark.h>

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/editors/model/TranscriptCueSearch.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "bench/BenchLibraries.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using bench::printFastest;
using bench::Stopwatch;

constexpr int kEntries = 100'000;
constexpr int kRevisions = 100'000;
constexpr int kClasses = 20;  // 5,000 entries each
constexpr int kCues = 20'000;
const Uuid kShownClass = fixtures::uuid(1);
const Uuid kExpandedEntry = fixtures::uuid(1'000'000 + 20 * 2'500);

const ContextState& history() {
    static const ContextState state = [] {
        ContextState built;
        built.activities.reserve(kEntries);
        built.activityRevisions.reserve(kRevisions);
        for (int i = 0; i < kEntries; ++i) {
            auto records = fixtures::activity(fixtures::uuid(1 + i % kClasses),
                                              fixtures::uuid(1'000'000 + std::uint64_t(i)),
                                              fixtures::uuid(2'000'000 + std::uint64_t(i)));
            // Many entries share a moment, so the id order is exercised too.
            records.entry.eventAt = Instant{double((i * 7919) % 40'000)};
            built.activities.push_back(std::move(records.entry));
        }
        for (int i = 0; i < kRevisions; ++i) {
            // Every 5,000th revision belongs to the expanded entry; the rest to the others.
            const bool expanded = i % 5'000 == 0;
            auto records = fixtures::activity(
                kShownClass,
                expanded ? kExpandedEntry : fixtures::uuid(1'000'000 + std::uint64_t(i)),
                fixtures::uuid(3'000'000 + std::uint64_t(i)));
            records.revision.version = std::uint64_t(expanded ? 1 + i / 5'000 : 1);
            built.activityRevisions.push_back(std::move(records.revision));
        }
        return built;
    }();
    return state;
}

const std::vector<TranscriptCue>& transcript() {
    static const std::vector<TranscriptCue> cues = [] {
        std::vector<TranscriptCue> made;
        made.reserve(kCues);
        for (int i = 0; i < kCues; ++i) {
            const std::string word = i % 1'000 == 0 ? "mitochondria" : "membrane";
            made.push_back(TranscriptCue{.start = 5.0 * i,
                                         .end = 5.0 * i + 4,
                                         .text = Text("Cue " + std::to_string(i) + " on the " +
                                                      word + " and its transport proteins."),
                                         .speaker = std::nullopt});
        }
        return made;
    }();
    return cues;
}

void ClassEntriesScan(benchmark::State& state) {
    const ContextState& document = history();
    Stopwatch watch("ClassEntriesScan");
    for (auto _ : state) {
        watch.start();
        std::size_t count = 0;
        for (const ActivityEntry& entry : document.activities)
            count += entry.classID == kShownClass;
        benchmark::DoNotOptimize(count);
        watch.stop();
    }
}

void HistoryRedraw(benchmark::State& state) {
    const ContextState& document = history();
    Stopwatch watch("HistoryRedraw");
    for (auto _ : state) {
        watch.start();
        auto entries = historyEntries(document, kShownClass);
        auto revisions = correctionHistory(document, kExpandedEntry);
        benchmark::DoNotOptimize(entries.data());
        benchmark::DoNotOptimize(revisions.data());
        watch.stop();
        if (entries.size() != 5'000 || revisions.size() != 20) state.SkipWithError("shape");
    }
}

void CueStartLabels(benchmark::State& state) {
    Stopwatch watch("CueStartLabels");
    for (auto _ : state) {
        watch.start();
        std::size_t length = 0;
        for (const TranscriptCue& cue : transcript()) length += formatDuration(cue.start).size();
        benchmark::DoNotOptimize(length);
        watch.stop();
    }
}

void matchingCuesFor(benchmark::State& state, const char* name, const QString& search,
                     std::size_t expected) {
    Stopwatch watch(name);
    for (auto _ : state) {
        watch.start();
        auto found = matchingCues(transcript(), search);
        benchmark::DoNotOptimize(found.data());
        watch.stop();
        if (found.size() != expected) state.SkipWithError("unexpected matches");
    }
}

void MatchingCuesWords(benchmark::State& state) {
    matchingCuesFor(state, "MatchingCuesWords", QStringLiteral("Mitochondria"), 20);
}

void MatchingCuesTime(benchmark::State& state) {
    // Minutes 12, 112, … 1612 each hold two cues starting in their first ten seconds.
    matchingCuesFor(state, "MatchingCuesTime", QStringLiteral("12:0"), 34);
}

BENCHMARK(ClassEntriesScan)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(HistoryRedraw)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(CueStartLabels)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(MatchingCuesWords)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(MatchingCuesTime)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

void printSummary() {
    std::printf("\nFastest iterations:\n");
    printFastest("ClassEntriesScan", "(reference)");
    printFastest("HistoryRedraw", "goal < 30 ms");
    printFastest("CueStartLabels", "(reference)");
    printFastest("MatchingCuesWords", "goal < 10 ms");
    printFastest("MatchingCuesTime", "goal < 10 ms");
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
