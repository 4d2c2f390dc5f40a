// Reading and writing the whole library document, the work every open, refresh and update
// does once. Goal: a 64 MiB document decoded and encoded again in under a second on one core,
// with peak memory under four times the document's size.
//
// Documents of about 1, 16 and 64 MiB are generated (the largest holds 100,000 history
// entries). Besides the goal measurement (DecodeEncode), the time is split into its parts:
// simdjson's parse, building the records from the parsed tape, destroying them, and writing.
// Peak memory is measured in a fresh child process (this program run again with
// --peak-rss-child) so that the generator's own allocations do not count; it is reported as
// a multiple of the document's size, for the copying reader and the padded (in-place) one.
//
// Large buffers come fresh from the kernel on every iteration, so the figures include the
// cost of first touching their pages. To see the work alone, keep freed memory in the heap:
//   MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000 DocumentCodingBench
//       --benchmark_min_time=4
// (the peak-memory counters mean nothing in that mode).

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "core/model/ContextState.h"
#include "platform/Json.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace {

using namespace velto::fixtures;

// ---- documents ----

// Text that exercises the writer's escapes: slashes, quotes, new lines, non-ASCII letters.
std::string prose(std::size_t bytes, std::uint64_t seed) {
    static const char* const kWords[] = {
        "recursion", "needs", "a",     "base",   "case;",     "see",    "lecture",
        "3/14",      "and",   "the",   "\"tail", "call\"",    "résumé", "of",
        "chapter",   "7\n",   "proof", "by",     "induction", "über",   "https://canvas/x"};
    std::string text;
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if (!text.empty()) text.push_back(' ');
        text += kWords[(state >> 33) % std::size(kWords)];
    }
    return text;
}

struct Shape {
    int classes = 1;
    int materialsPerClass = 10;
    int activitiesPerClass = 100;  // each with its revision
    std::size_t activityBodyBytes = 300;
    bool activityCitations = true;
    bool activityEntryContent = true;  // writers may leave an entry's body reference out
    int recordingsPerClass = 3;        // each with an accepted transcript
    int cuesPerTranscript = 400;
    int courseworkPerClass = 10;
    int proposalsPerClass = 5;
};

ContextState buildLibrary(const Shape& shape) {
    ContextState state;
    std::uint64_t next = 1000;
    const Uuid termID = uuid(1);
    state.terms.push_back(term(termID));
    for (int c = 0; c < shape.classes; ++c) {
        const Uuid classID = uuid(next++);
        const Uuid courseID = uuid(next++);
        state.courses.push_back(course(courseID, "CS " + std::to_string(100 + c)));
        ClassEnrollment cls = enrollment(classID, termID, "CS " + std::to_string(100 + c));
        cls.courseID = courseID;
        state.classes.push_back(cls);

        std::vector<SourceCitation> classCitations;
        for (int m = 0; m < shape.materialsPerClass; ++m) {
            auto item =
                material(classID, uuid(next), uuid(next + 1), "Lecture notes " + std::to_string(m));
            next += 2;
            classCitations.push_back(materialCitation(uuid(next++), classID, item.revision));
            state.materials.push_back(std::move(item.material));
            state.materialRevisions.push_back(std::move(item.revision));
        }
        for (int r = 0; r < shape.recordingsPerClass; ++r) {
            auto lecture = recording(classID, uuid(next), uuid(next + 1));
            next += 2;
            lecture.transcript.cues.clear();
            for (int q = 0; q < shape.cuesPerTranscript; ++q)
                lecture.transcript.cues.push_back(TranscriptCue{.start = q * 4.25,
                                                                .end = q * 4.25 + 4.1,
                                                                .text = prose(60, next + q),
                                                                .speaker = std::nullopt});
            lecture.transcript.duration = shape.cuesPerTranscript * 4.25;
            classCitations.push_back(transcriptCitation(uuid(next++), classID, lecture.transcript));
            state.recordings.push_back(std::move(lecture.recording));
            state.transcriptRevisions.push_back(std::move(lecture.transcript));
        }
        for (int a = 0; a < shape.activitiesPerClass; ++a) {
            auto entry =
                activity(classID, uuid(next), uuid(next + 1), prose(shape.activityBodyBytes, next));
            next += 2;
            entry.entry.eventAt = Instant{763714740.0 + a * 3600.5};
            if (!shape.activityEntryContent) entry.entry.content.reset();
            if (shape.activityCitations && !classCitations.empty()) {
                entry.entry.citations = {classCitations[a % classCitations.size()]};
                entry.revision.citations = entry.entry.citations;
            }
            state.activities.push_back(std::move(entry.entry));
            state.activityRevisions.push_back(std::move(entry.revision));
        }
        for (int w = 0; w < shape.courseworkPerClass; ++w)
            state.coursework.push_back(
                courseworkItem(uuid(next++), classID, "Problem set " + std::to_string(w)));
        for (int p = 0; p < shape.proposalsPerClass; ++p) {
            AgentProposal item = proposal(uuid(next++), classID);
            item.citations = {classCitations.front()};
            item.contextManifest = classCitations;
            state.proposals.push_back(std::move(item));
        }
    }
    state.connections.push_back(connection(uuid(2)));
    std::vector<Uuid> classIDs;
    for (const auto& cls : state.classes) classIDs.push_back(cls.id);
    state.grants.push_back(grant(uuid(3), uuid(2), classIDs));
    state.feedGeneration = feedGeneration();
    state.feedGenerations = {*state.feedGeneration};
    state.revision = 4242;
    return state;
}

// A library of mixed records scaled (by its number of classes) to about `targetBytes`.
std::string mixedDocument(std::size_t targetBytes) {
    Shape shape;
    const std::size_t perClass = encodeLibraryDocument(buildLibrary(shape)).size();
    shape.classes = std::max<int>(1, int((targetBytes + perClass / 2) / perClass));
    return encodeLibraryDocument(buildLibrary(shape));
}

// 100,000 history entries (the most one collection may hold) and their 100,000 revisions,
// with short bodies and no other bulk: the document with the most records per byte. Only
// without the entries' own body references do both fit the 64 MiB a stored document may take.
std::string historyDocument() {
    Shape shape;
    shape.classes = 50;
    shape.materialsPerClass = 4;
    shape.activitiesPerClass = 2000;
    shape.activityBodyBytes = 8;
    shape.activityCitations = false;
    shape.activityEntryContent = false;
    shape.recordingsPerClass = 1;
    shape.cuesPerTranscript = 100;
    shape.courseworkPerClass = 4;
    shape.proposalsPerClass = 2;
    return encodeLibraryDocument(buildLibrary(shape));
}

enum DocumentKind { kMixed1MiB, kMixed16MiB, kHistory64MiB };

const std::string& document(int kind) {
    static std::map<int, std::string> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    std::string bytes;
    switch (kind) {
        case kMixed1MiB:
            bytes = mixedDocument(1 << 20);
            break;
        case kMixed16MiB:
            bytes = mixedDocument(16 << 20);
            break;
        default:
            bytes = historyDocument();
            break;
    }
    return cache.emplace(kind, std::move(bytes)).first->second;
}

const char* documentName(int kind) {
    switch (kind) {
        case kMixed1MiB:
            return "mixed-1MiB";
        case kMixed16MiB:
            return "mixed-16MiB";
        default:
            return "history100k-64MiB";
    }
}

void describe(benchmark::State& state, const std::string& bytes) {
    state.SetLabel(documentName(int(state.range(0))));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["MiB"] = double(bytes.size()) / (1 << 20);
}

// ---- peak memory, measured in a child process ----

long currentRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads a whole file into a buffer of exactly its size, so that no growth copy inflates the
// peak.
template <class Buffer>
Buffer readFile(const char* path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const auto size = std::size_t(file.tellg());
    file.seekg(0);
    Buffer buffer;
    if constexpr (std::is_same_v<Buffer, std::string>)
        buffer.resize(size);
    else
        buffer = Buffer(size);
    file.read(buffer.data(), std::streamsize(size));
    return buffer;
}

// Child: reads the document file, decodes and re-encodes it, prints the growth of the peak
// resident size over what it had before it read the file, in KiB.
int peakRssChild(const char* path, const char* mode) {
    const long before = currentRssKiB();
    std::string written;
    if (std::strcmp(mode, "padded") == 0) {
        // The store hands its bytes over: one padded buffer, consumed by the reader.
        auto bytes = readFile<simdjson::padded_string>(path);
        const std::size_t size = bytes.size();
        ContextState state = decodeLibraryDocument(std::move(bytes));
        written = encodeLibraryDocument(state, size);
    } else {
        // The caller keeps its bytes; the reader copies them into a padded buffer.
        auto bytes = readFile<std::string>(path);
        ContextState state = decodeLibraryDocument(bytes);
        written = encodeLibraryDocument(state, bytes.size());
    }
    benchmark::DoNotOptimize(written.data());
    std::printf("%ld\n", peakRssKiB() - before);
    return 0;
}

// Runs the child on `bytes` and returns its peak growth as a multiple of the document size.
double peakRssMultiple(const std::string& bytes, const char* mode) {
    char path[] = "/tmp/velto-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    close(fd);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    std::string command = std::string("'") + self + "' --peak-rss-child " + path + " " + mode;
    double result = -1;
    if (FILE* child = popen(command.c_str(), "r")) {
        long grownKiB = 0;
        if (std::fscanf(child, "%ld", &grownKiB) == 1)
            result = double(grownKiB) * 1024.0 / double(bytes.size());
        pclose(child);
    }
    unlink(path);
    return result;
}

double cachedPeakRssMultiple(int kind, const char* mode) {
    static std::map<std::pair<int, std::string>, double> cache;
    auto key = std::make_pair(kind, std::string(mode));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, peakRssMultiple(document(kind), mode)).first;
    return it->second;
}

// ---- benchmarks ----

// The goal: decode then encode, as an update does.
void DecodeEncode(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    for (auto _ : state) {
        ContextState decoded = decodeLibraryDocument(bytes);
        std::string written = encodeLibraryDocument(decoded, bytes.size());
        benchmark::DoNotOptimize(written.data());
    }
    describe(state, bytes);
    state.counters["peakRSS_x"] = cachedPeakRssMultiple(int(state.range(0)), "copy");
    state.counters["peakRSS_padded_x"] = cachedPeakRssMultiple(int(state.range(0)), "padded");
}

void Decode(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    for (auto _ : state) {
        ContextState decoded = decodeLibraryDocument(bytes);
        benchmark::DoNotOptimize(decoded.revision);
    }
    describe(state, bytes);
}

void Encode(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    const ContextState decoded = decodeLibraryDocument(bytes);
    for (auto _ : state) {
        std::string written = encodeLibraryDocument(decoded);
        benchmark::DoNotOptimize(written.data());
    }
    describe(state, bytes);
}

// Split: simdjson's parse into its tape, including the copy into a padded buffer.
void SplitParse(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    for (auto _ : state) {
        JsonDocument parsed{std::string_view(bytes)};
        benchmark::DoNotOptimize(parsed.root().isObject());
    }
    describe(state, bytes);
}

// Split: building the records from an already parsed tape (destruction excluded).
void SplitBuild(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    JsonDocument parsed{std::string_view(bytes)};
    for (auto _ : state) {
        auto* decoded = new ContextState(JsonCoder<ContextState>::read(parsed.root()));
        state.PauseTiming();
        delete decoded;
        state.ResumeTiming();
    }
    describe(state, bytes);
}

// Split: freeing a decoded document.
void SplitDestroy(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* decoded = new ContextState(decodeLibraryDocument(bytes));
        state.ResumeTiming();
        delete decoded;
    }
    describe(state, bytes);
}

// The writer told the size to expect, as the repository can after reading the document:
// no growth copies.
void EncodeWithSizeHint(benchmark::State& state) {
    const std::string& bytes = document(int(state.range(0)));
    const ContextState decoded = decodeLibraryDocument(bytes);
    for (auto _ : state) {
        std::string written = encodeLibraryDocument(decoded, bytes.size());
        benchmark::DoNotOptimize(written.data());
    }
    describe(state, bytes);
}

void documents(benchmark::internal::Benchmark* bench) {
    bench->Arg(kMixed1MiB)->Arg(kMixed16MiB)->Arg(kHistory64MiB);
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(DecodeEncode)->Apply(documents);
BENCHMARK(Decode)->Apply(documents);
BENCHMARK(Encode)->Apply(documents);
BENCHMARK(SplitParse)->Apply(documents);
BENCHMARK(SplitBuild)->Apply(documents);
BENCHMARK(SplitDestroy)->Apply(documents);
BENCHMARK(EncodeWithSizeHint)->Apply(documents);

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak-rss-child") == 0)
        return velto::peakRssChild(argv[2], argv[3]);
    // Writes one generated document to a file, to look at it or feed it to other tools.
    if (argc == 4 && std::strcmp(argv[1], "--write-document") == 0) {
        std::ofstream(argv[3], std::ios::binary) << velto::document(std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
