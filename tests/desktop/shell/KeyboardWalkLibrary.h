#pragma once

// The library the keyboard walk runs on: a student's few years in a library of realistic size.
// Three terms, a dozen classes (one archived), a few hundred materials, history entries,
// coursework (one item with related materials and a submission link),
// two lectures with their transcripts, and an agent connection with its grant and proposals.
// Every payload the document names is in the library's folder, so no damaged-payload banner
// stands in the way.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model/Model.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

inline const Uuid kWalkFirstTermID = fixtures::uuid(0x2001);
inline constexpr int kWalkTerms = 3;
inline constexpr int kWalkClasses = 12;
inline constexpr int kWalkMaterials = 300;
inline constexpr int kWalkEntriesPerClass = 6;
inline constexpr int kWalkCourseworkPerClass = 3;

// The classes of the walk's library; the first is the large library's own, which holds its
// materials, its lectures and the coursework item with links.
inline std::vector<Uuid> walkClassIDs() {
    std::vector<Uuid> ids{kLargeLibraryClassID};
    for (int n = 1; n < kWalkClasses; ++n) ids.push_back(fixtures::uuid(0x2100 + std::uint64_t(n)));
    return ids;
}

// The coursework item whose card holds links before its Edit button.
inline const Uuid kWalkLinkedCourseworkID = fixtures::uuid(0x2400);

inline void writeWalkPayload(const std::filesystem::path& root, const std::string& bytes,
                             const PayloadReference& reference) {
    const std::filesystem::path path = root / "payloads" / (reference.sha256.str() + ".blob");
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ::chmod(path.c_str(), 0600);
}

// Builds the library at `root`, which must not hold one yet.
inline void buildWalkLibrary(const std::filesystem::path& root) {
    std::vector<std::pair<std::string, PayloadReference>> payloads;
    buildLargeLibrary(root, kWalkMaterials, [&](ContextState& state) {
        const char* const termNames[kWalkTerms] = {"Fall 2025", "Spring 2026", "Fall 2026"};
        for (int t = 0; t < kWalkTerms; ++t) {
            AcademicTerm term =
                fixtures::term(fixtures::uuid(0x2001 + std::uint64_t(t)), termNames[t]);
            const std::int64_t year = 2025 + (t + 1) / 2;
            const bool fall = t % 2 == 0;
            term.startDate = LocalDate{year, fall ? 9 : 1, 8};
            term.endDate = LocalDate{year, fall ? 12 : 5, 19};
            state.terms.push_back(term);
        }
        const char* const codes[kWalkClasses] = {"CS 161",  "MATH 51", "PHYS 41",  "CHEM 31",
                                                 "HIST 10", "ENGL 90", "ECON 1",   "PSYCH 1",
                                                 "BIO 82",  "ART 2",   "MUSIC 19", "LING 1"};
        const std::vector<Uuid> classIDs = walkClassIDs();
        state.classes.clear();
        for (int c = 0; c < kWalkClasses; ++c) {
            ClassEnrollment enrollment = fixtures::enrollment(
                classIDs[std::size_t(c)], fixtures::uuid(0x2001 + std::uint64_t(c % kWalkTerms)),
                codes[c]);
            enrollment.title = Text(std::string("Course ") + codes[c]);
            enrollment.archived = c == kWalkClasses - 1;
            state.classes.push_back(enrollment);

            for (int e = 0; e < kWalkEntriesPerClass; ++e) {
                const std::uint64_t n = 0x3000 + std::uint64_t(c * 100 + e * 2);
                const std::string body = "Notes " + fixedWidth(std::uint64_t(c * 100 + e));
                fixtures::ActivityWithRevision entry = fixtures::activity(
                    classIDs[std::size_t(c)], fixtures::uuid(n), fixtures::uuid(n + 1), body);
                entry.entry.title = Text("Reading " + std::to_string(e + 1));
                entry.revision.title = entry.entry.title;
                entry.entry.eventAt =
                    Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 86'400.0 * e};
                payloads.emplace_back(body, *entry.entry.content);
                state.activities.push_back(entry.entry);
                state.activityRevisions.push_back(entry.revision);
            }
            for (int w = 0; w < kWalkCourseworkPerClass; ++w) {
                state.coursework.push_back(fixtures::courseworkItem(
                    fixtures::uuid(0x2500 + std::uint64_t(c * 10 + w)), classIDs[std::size_t(c)],
                    "Problem Set " + std::to_string(w + 1)));
            }
        }

        // A card with links to related materials and a submission link.
        CourseworkItem linked =
            fixtures::courseworkItem(kWalkLinkedCourseworkID, kLargeLibraryClassID, "Project");
        const MaterialRevision& cited = state.materialRevisions.front();
        linked.relatedCitations = std::vector<SourceCitation>{
            fixtures::materialCitation(fixtures::uuid(0x2402), kLargeLibraryClassID, cited)};
        linked.submissionURL = Text("https://canvas.example.edu/courses/1/assignments/2");
        state.coursework.push_back(linked);

        for (std::uint64_t r = 0; r < 2; ++r) {
            fixtures::RecordingWithTranscript lecture =
                fixtures::recording(kLargeLibraryClassID, fixtures::uuid(0x2600 + 2 * r),
                                    fixtures::uuid(0x2601 + 2 * r));
            lecture.recording.capturedAt =
                Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 7 * 86'400.0 * r};
            payloads.emplace_back(R"({"cues":[]})", lecture.transcript.content);
            state.recordings.push_back(lecture.recording);
            state.transcriptRevisions.push_back(lecture.transcript);
        }

        state.connections.push_back(fixtures::connection(fixtures::uuid(0x2700)));
        state.grants.push_back(fixtures::grant(fixtures::uuid(0x2701), fixtures::uuid(0x2700),
                                               {classIDs[0], classIDs[1]}));
        for (std::uint64_t p = 0; p < 3; ++p) {
            AgentProposal proposal =
                fixtures::proposal(fixtures::uuid(0x2710 + p), classIDs[std::size_t(p)]);
            proposal.title = Text("Summary of lecture " + std::to_string(p + 3));
            state.proposals.push_back(proposal);
        }
    });
    for (const auto& [bytes, reference] : payloads) writeWalkPayload(root, bytes, reference);
}

}  // namespace velto::testing
