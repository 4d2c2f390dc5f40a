// Whole-document validation and citation pinning on a large library: 100,000 history entries
// (each with its recorded revision) holding 250,000 citations between them, so the document
// carries 500,000 citations counting the revisions' copies. Goal: validation under 1 s.
//
// Run from a Release build: ./ValidationBench --benchmark_min_time=3

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CitationChecks.h"
#include "core/DocumentReferences.h"
#include "core/RepositoryHistory.h"
#include "core/StateValidation.h"
#include "core/model/Model.h"
#include "platform/Sha256.h"

namespace velto {
namespace {

// With kClasses at 20, each class receives 5,000 entries, so every vector reserved to this size is
// filled exactly.
constexpr std::size_t kEntries = 100'000;
// Handing out 3 citations to even entries and 2 to odd ones uses this up exactly: 50,000 * 3 +
// 50,000 * 2 = 250,000. With more entries the last ones would cite nothing; with fewer, part of
// the budget would stay unspent.
constexpr std::size_t kCitations = 250'000;
constexpr std::size_t kClasses = 20;

// Writes n big-endian into the last eight bytes, so 258 ends in the bytes 1 and 2, then sets the
// version 4 and variant bits a UUID needs. The variant byte replaces the top byte of n, so
// distinct numbers give distinct ids only below 2^56.
Uuid numbered(std::uint64_t n) {
    Uuid::Bytes bytes{};
    for (int i = 0; i < 8; ++i) bytes[15 - i] = std::uint8_t(n >> (8 * i));
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return Uuid(bytes);
}

// Hashes the bytes and describes them without storing them. Payloads::put adds the storing; the
// update benchmark's sink uses the description alone.
PayloadReference payloadFor(const std::string& bytes, std::string_view mediaType) {
    return PayloadReference{.sha256 = Sha256::hexDigest(bytes),
                            .byteCount = bytes.size(),
                            .mediaType = Text(mediaType)};
}

// Payload bytes by digest, for the runs that read them.
struct Payloads {
    // The key is the content's digest, so equal bytes are held once: the extraction text that all
    // classes share takes a single blob.
    std::map<std::string, std::string> blobs;

    PayloadReference put(const std::string& bytes, std::string_view mediaType) {
        PayloadReference reference = payloadFor(bytes, mediaType);
        blobs[reference.sha256] = bytes;
        return reference;
    }
    // The returned function holds a pointer to this object, so it must not be used once the object
    // has been moved or destroyed. That is why each user asks for a new source from the library it
    // holds at that moment. Each read copies the blob out, and an unknown digest throws.
    PayloadSource source() {
        return [this](const PayloadReference& reference) {
            auto found = blobs.find(reference.sha256);
            if (found == blobs.end()) throw std::runtime_error("missing payload");
            return found->second;
        };
    }
};

// The digest must belong to the payload the locator points into. For a material that is the
// extraction for a page or text range and the original for the whole file, so callers choose the
// two together.
SourceCitation citation(std::uint64_t id, Uuid classID, std::string_view kind, Uuid sourceID,
                        Uuid revisionID, const Text& digest, SourceLocator locator) {
    return SourceCitation{.id = numbered(id),
                          .classID = classID,
                          .sourceKind = Text(kind),
                          .sourceID = sourceID,
                          .revisionID = revisionID,
                          .payloadSHA256 = digest,
                          .locator = std::move(locator),
                          .label = "passage"};
}

struct Library {
    Payloads payloads;
    ContextState state;
};

// Per class: a material with an extraction document and a recording with a transcript; then
// the entries, round robin over the classes, citing the class's material (a page or a text
// range), its transcript (a cue range) and the previous entry of the class (a text range).
Library makeLibrary() {
    Library library;
    ContextState& state = library.state;
    // One counter numbers everything, so no two records share an id. A class takes five numbers
    // (class, material revision, material, transcript, recording), which leaves 101 for the first
    // entry, 102 for its revision and 103 onwards for its citations.
    std::uint64_t next = 1;
    std::vector<Uuid> classIDs;
    std::vector<const MaterialRevision*> materials;
    std::vector<const TranscriptRevision*> transcripts;

    // The locators used below have to fit this text: the plain text's first eight characters are
    // "Week one", and pages 1 and 2 both have a passage.
    const std::string extraction =
        R"({"schemaVersion":1,"plainText":"Week one: sets, relations and functions.",)"
        R"("passages":[{"locator":{"page":{"_0":1}},"text":"Week one"},)"
        R"({"locator":{"page":{"_0":2}},"text":"Sets"}]})";
    state.materials.reserve(kClasses);
    // Pointers to the elements of this vector and of transcriptRevisions are kept while the
    // entries are built. The reserved capacity keeps push_back from reallocating and leaving those
    // pointers dangling.
    state.materialRevisions.reserve(kClasses);
    state.recordings.reserve(kClasses);
    state.transcriptRevisions.reserve(kClasses);
    for (std::size_t c = 0; c < kClasses; ++c) {
        ClassEnrollment enrollment;
        enrollment.id = numbered(next++);
        enrollment.courseCode = "MATH " + std::to_string(c);
        enrollment.title = "Discrete Mathematics";
        state.classes.push_back(enrollment);
        classIDs.push_back(enrollment.id);

        const std::string tag = std::to_string(c);
        MaterialRevision revision{
            .id = numbered(next++),
            .materialID = numbered(next++),
            .sequence = 1,
            .original = library.payloads.put("%PDF " + tag, "application/pdf"),
            .text = library.payloads.put(extraction, "application/vnd.velto.extracted+json"),
            .extractorVersion = "velto-extract-1",
            .createdAt = Instant{763714740},
            .extractionState = "ready",
            .originalFilename = "week1.pdf",
            .importedSource = std::nullopt,
            .courseworkContext = std::nullopt,
        };
        state.materials.push_back(SourceMaterial{.id = revision.materialID,
                                                 .classID = enrollment.id,
                                                 .title = "Week 1",
                                                 .kind = "file",
                                                 .origin = "Imported file: week1.pdf",
                                                 .createdAt = Instant{763714740},
                                                 .currentRevisionID = revision.id});
        state.materialRevisions.push_back(revision);
        materials.push_back(&state.materialRevisions.back());

        TranscriptRevision transcript;
        transcript.id = numbered(next++);
        transcript.recordingID = numbered(next++);
        transcript.acceptedJobID = "job-" + tag;
        transcript.content = library.payloads.put(R"({"cues":[)" + tag + "]}",
                                                  "application/vnd.velto.transcript+json");
        // The cues start every 5 and last 4, so the tenth runs from 45 to 49 and stays inside the
        // duration of 50.
        for (int i = 0; i < 10; ++i) {
            transcript.cues.push_back(TranscriptCue{.start = i * 5.0,
                                                    .end = i * 5.0 + 4,
                                                    .text = "Cue " + std::to_string(i),
                                                    .speaker = std::nullopt});
        }
        transcript.createdAt = Instant{763714740};
        transcript.duration = 50;
        state.transcriptRevisions.push_back(transcript);
        transcripts.push_back(&state.transcriptRevisions.back());

        LectureRecording recording;
        // The recording takes its id, job and current revision from the transcript, so the links
        // between the two agree in both directions.
        recording.id = transcript.recordingID;
        recording.classID = enrollment.id;
        recording.filename = "lecture-" + tag + ".m4a";
        recording.sizeBytes = 1'000'000;
        recording.sha256 = Sha256::hexDigest(recording.filename);
        recording.acceptedJobID = transcript.acceptedJobID;
        recording.currentTranscriptRevisionID = transcript.id;
        state.recordings.push_back(recording);
    }

    state.activities.reserve(kEntries);
    // lastOfClass points into this vector, so it must never grow past the capacity reserved here.
    state.activityRevisions.reserve(kEntries);
    // Null until a class has its first entry; afterwards the revision that the class's next entry
    // may cite.
    std::vector<const ActivityRevision*> lastOfClass(kClasses, nullptr);
    std::size_t citationsLeft = kCitations;
    for (std::size_t e = 0; e < kEntries; ++e) {
        // As 20 is even and a multiple of 5, e % 2 and e % 5 stay the same for all entries of a
        // class. Only the rotation by three below varies from one of its entries to the next.
        const std::size_t c = e % kClasses;
        ActivityEntry entry;
        entry.id = numbered(next++);
        entry.classID = classIDs[c];
        entry.kind = "note";
        entry.title = "Study log " + std::to_string(e);
        entry.body = "Worked through exercise " + std::to_string(e) + " on relations.";
        entry.eventAt = Instant{763714740.0 + double(e)};
        entry.recordedAt = entry.eventAt;
        entry.version = 1;
        entry.revisionID = numbered(next++);
        // Each body contains its entry's number, so every entry adds a payload of its own.
        entry.content = library.payloads.put(entry.body, "text/plain; charset=utf-8");

        // 2 or 3 citations per entry: 250,000 over 100,000 entries.
        const std::size_t count = std::min<std::size_t>(citationsLeft, e % 2 == 0 ? 3 : 2);
        citationsLeft -= count;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t id = next++;
            const MaterialRevision& material = *materials[c];
            // Three citations cover all three kinds, two cover two of them. Entry 0 cites the
            // material's text, cues 0 to 2 and, having no predecessor, the whole original. Entry
            // 20, the next of that class, starts at 20 % 3 = 2 and cites entry 0 first.
            switch ((e + k) % 3) {
                case 0:
                    // Odd entries cite page 2, even ones the text range from 0 to 8.
                    entry.citations.push_back(citation(
                        id, classIDs[c], "material", material.materialID, material.id,
                        material.text->sha256,
                        (e % 2) ? SourceLocator::page(1 + e % 2) : SourceLocator::text(0, 8)));
                    break;
                case 1:
                    // The range starts at 4 at most and so ends at 6 at most, within the ten cues.
                    entry.citations.push_back(citation(
                        id, classIDs[c], "transcript", transcripts[c]->recordingID,
                        transcripts[c]->id, transcripts[c]->content.sha256,
                        SourceLocator::cues(std::int64_t(e % 5), std::int64_t(e % 5 + 2))));
                    break;
                default:
                    if (const ActivityRevision* earlier = lastOfClass[c]) {
                        entry.citations.push_back(
                            citation(id, classIDs[c], "activity", earlier->activityID, earlier->id,
                                     earlier->content.sha256, SourceLocator::text(0, 6)));
                    } else {
                        // A class's first entry has nothing earlier to cite. Citing the original
                        // file instead keeps the total at 250,000.
                        entry.citations.push_back(
                            citation(id, classIDs[c], "material", material.materialID, material.id,
                                     material.original.sha256, SourceLocator::whole()));
                    }
            }
        }
        // The revision repeats the entry's fields and citations, so it has to be built before the
        // entry is moved into the state.
        state.activityRevisions.push_back(ActivityRevision{
            .id = entry.revisionID,
            .activityID = entry.id,
            .classID = entry.classID,
            .version = entry.version,
            .title = entry.title,
            .body = entry.body,
            .content = *entry.content,
            .citations = entry.citations,
            .recordedAt = entry.recordedAt,
            .agentIdentity = std::nullopt,
            .inputContextManifest = std::nullopt,
        });
        state.activities.push_back(std::move(entry));
        // Set only after the entry's citations are made, so an entry cites its predecessor and
        // never itself.
        lastOfClass[c] = &state.activityRevisions.back();
    }
    // Against an empty previous state every citation counts as new, so the finished library starts
    // with all its pins in place.
    pinCitations(state, ContextState(), library.payloads.source());
    return library;
}

// Built on first use and then shared, as the benchmark library may call a function several times
// while it settles the iteration count. Each benchmark calls this before its timed loop, which
// keeps the building out of the figures.
Library& library() {
    static Library instance = [] {
        Library built = makeLibrary();
        validate(built.state, true, built.payloads.source());
        std::printf("library: %zu entries, %zu revisions, %zu citations, %zu payloads\n",
                    built.state.activities.size(), built.state.activityRevisions.size(),
                    allCitations(built.state).size(), allPayloads(built.state).size());
        return built;
    }();
    return instance;
}

void BM_ValidateWithoutPayloadBytes(benchmark::State& run) {
    Library& lib = library();
    // Throws if validation asks for any payload, so a completed run shows that none was read. The
    // return type is spelled out because a body that only throws would be deduced as void.
    const PayloadSource noReads = [](const PayloadReference&) -> std::string {
        throw std::logic_error("read");
    };
    for (auto _ : run) validate(lib.state, false, noReads);
}
BENCHMARK(BM_ValidateWithoutPayloadBytes)->Unit(benchmark::kMillisecond);

void BM_ValidateWithPayloadBytesInMemory(benchmark::State& run) {
    Library& lib = library();
    const PayloadSource source = lib.payloads.source();
    for (auto _ : run) validate(lib.state, true, source);
}
BENCHMARK(BM_ValidateWithPayloadBytesInMemory)->Unit(benchmark::kMillisecond);

// The usual update: nothing cited anew, so only the references are checked.
void BM_PinCitationsNoneNew(benchmark::State& run) {
    Library& lib = library();
    const PayloadSource source = lib.payloads.source();
    ContextState next = lib.state;  // pinning changes nothing but the pinned payloads
    for (auto _ : run) {
        run.PauseTiming();
        // Every iteration starts from the same pins, whatever the previous call left behind; the
        // copying is kept off the clock.
        next.pinnedPayloads = lib.state.pinnedPayloads;
        run.ResumeTiming();
        pinCitations(next, lib.state, source);
    }
}
BENCHMARK(BM_PinCitationsNoneNew)->Unit(benchmark::kMillisecond);

// Every citation new (a library imported whole): every citation's bytes are checked.
void BM_PinCitationsAllNew(benchmark::State& run) {
    Library& lib = library();
    const PayloadSource source = lib.payloads.source();
    // As the previous state this makes all of next's citations new, although next itself is a full
    // copy of the library.
    const ContextState empty;
    ContextState next = lib.state;
    for (auto _ : run) {
        run.PauseTiming();
        next.pinnedPayloads = lib.state.pinnedPayloads;
        run.ResumeTiming();
        pinCitations(next, empty, source);
    }
}
BENCHMARK(BM_PinCitationsAllNew)->Unit(benchmark::kMillisecond);

// This module's share of an update whose change touches no history (the copy of the document
// and the store are the repository's). A library at 100,000 entries cannot take a corrected
// one: its revisions are at their own limit of 100,000.
void BM_UpdateStepsWithoutNewHistory(benchmark::State& run) {
    Library& lib = library();
    const PayloadSource source = lib.payloads.source();
    // Hashes what it is given and drops the bytes, so the steps pay for the digest but not for
    // storage, and the shared library's payloads do not grow between iterations.
    const PayloadSink sink = [&](std::string_view bytes, const std::string& mediaType) {
        return payloadFor(std::string(bytes), mediaType);
    };
    // Declared outside the loop so that the old copy can be freed while the clock is stopped. A
    // copy local to the loop body would be destroyed at its end, with the timer running.
    std::optional<ContextState> copy;
    for (auto _ : run) {
        run.PauseTiming();
        copy.reset();  // freeing the last copy is not part of the update steps
        copy = lib.state;
        ContextState& next = *copy;
        // Changes a class title and no entry, so the steps see a document that differs from the
        // stored one without adding history.
        next.classes[0].title = "Discrete Mathematics II";
        run.ResumeTiming();
        prepareRecordingAssociations(next, lib.state);
        prepareActivities(next, lib.state, sink);
        // Takes the previous state first, unlike the calls around it, which take the new one
        // first.
        preserveImmutableHistory(lib.state, next);
        pinCitations(next, lib.state, source);
        // Comes last so that it judges the document as the earlier steps left it, pins included.
        validate(next, false, source);
    }
}
BENCHMARK(BM_UpdateStepsWithoutNewHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
