#pragma once

// The libraries the launch benchmarks open: a student's library of 4 KiB text materials spread
// over 20 classes of one term, each material with two payload files (its original and its
// extraction document). They are written through the library's own store, without a flush per
// file, into a folder of the benchmark build, and kept: a later run reuses them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchLibraries.h"
#include "core/ContextRepository.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "tests/support/ModelFixtures.h"

namespace velto::bench {

inline constexpr int kLaunchLibraryClasses = 20;
inline constexpr std::size_t kLaunchMaterialBytes = 4'096;

// Lecture-like text of exactly kLaunchMaterialBytes, distinct per seed.
inline std::string launchMaterialText(std::uint64_t seed) {
    static const char* const kWords[] = {"entropy", "of",   "an",    "isolated", "system",
                                         "never",   "heat", "flows", "from",     "hot",
                                         "to",      "cold", "proof", "lecture",  "margin"};
    std::string text = "Material " + std::to_string(seed) + ".";
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < kLaunchMaterialBytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += ' ';
        text += kWords[(state >> 33) % std::size(kWords)];
    }
    text.resize(kLaunchMaterialBytes);
    return text;
}

// The library of `payloadFiles` payload files, built on first use. Ends opened once, so its
// verification record exists as after a student's first launch.
inline std::filesystem::path launchLibrary(std::size_t payloadFiles) {
    const std::filesystem::path root =
        benchBuildLibraries() / ("launch-" + std::to_string(payloadFiles));
    const std::filesystem::path marker = root / "bench-shape-1";
    if (std::filesystem::exists(marker)) return root;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root.parent_path());
    std::fprintf(stderr, "Building the launch library in %s ...\n", root.c_str());
    {
        ContextRepository repository(root);
        ContextState state;
        const Uuid termID = fixtures::uuid(1);
        state.terms.push_back(fixtures::term(termID, "Fall 2025"));
        for (int c = 0; c < kLaunchLibraryClasses; ++c) {
            ClassEnrollment enrollment = fixtures::enrollment(
                fixtures::uuid(100 + std::uint64_t(c)), termID, "PHYS " + std::to_string(101 + c));
            enrollment.title = Text("Thermodynamics " + std::to_string(c + 1));
            state.classes.push_back(std::move(enrollment));
        }
        for (std::size_t m = 0; m < payloadFiles / 2; ++m) {
            const Uuid classID = fixtures::uuid(100 + m % kLaunchLibraryClasses);
            auto records = fixtures::material(classID, fixtures::uuid(1'000'000 + 2 * m),
                                              fixtures::uuid(1'000'001 + 2 * m),
                                              "Lecture notes " + std::to_string(m + 1));
            // One a minute, as an import of many files stamps them.
            records.material.createdAt =
                Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60.0 * double(m)};
            records.revision.createdAt = records.material.createdAt;
            const std::string original = launchMaterialText(m);
            records.revision.original = writeBlobUnsynced(root, original, "text/plain");
            records.revision.text =
                writeBlobUnsynced(root, encodeExtractionDocument(textDocument(original)),
                                  std::string(kExtractionMediaType));
            records.revision.originalFilename = Text("notes-" + std::to_string(m + 1) + ".txt");
            state.materials.push_back(std::move(records.material));
            state.materialRevisions.push_back(std::move(records.revision));
        }
        state.revision = 1;
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(state);
    }
    // Fresh blobs are recorded as verified only once their change times have settled.
    waitForNewBlobsToSettle();
    { ContextRepository opened(root); }
    std::ofstream(marker) << "ok\n";
    return root;
}

}  // namespace velto::bench
