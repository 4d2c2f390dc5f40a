#pragma once

// Libraries for the backup, restore and purge tests: a real library folder holding a document
// whose citations and payloads all check out, written straight into its store (the document
// already carries the history an update would add), and helpers to look at backup folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/CitationChecks.h"
#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "core/StateValidation.h"
#include "platform/Sha256.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ValidationFixtures.h"

namespace velto::testing {

// citedLibrary() with its transcript also cited (so a user backup keeps it), pins completed,
// and the given revision. Its payloads are in `payloads`.
inline ContextState citedBackupLibrary(fixtures::MemoryPayloads& payloads,
                                       std::uint64_t revision = 7) {
    ContextState state = fixtures::citedLibrary(payloads);
    const fixtures::CitedIDs ids;
    state.pinnedCitations.push_back(
        fixtures::transcriptCitation(fixtures::uuid(60), ids.classA, state.transcriptRevisions[0]));
    pinCitations(state, ContextState{}, payloads.source());
    state.revision = revision;
    return state;
}

// Stores every payload `state` names (read from `payloads`) into the library at `root` and
// writes `state` as its stored document, as if a series of updates had built it.
inline void seedLibrary(const std::filesystem::path& root, const ContextState& state,
                        fixtures::MemoryPayloads& payloads) {
    ContextRepository repository(root);
    for (const PayloadReference& reference : allPayloads(state)) {
        repository.storePayload(payloads.read(reference), reference.mediaType.str());
    }
    validate(state, true,
             [&](const PayloadReference& reference) { return repository.readPayload(reference); });
    LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
    repository.snapshotStore().writeState(state);
}

// The stored document, read as another process would.
inline ContextState storedState(const std::filesystem::path& root) {
    ContextRepository repository(root);
    return repository.state();
}

// Names of the entries of a folder that begin with `prefix`.
inline std::vector<std::string> entriesStartingWith(const std::filesystem::path& folder,
                                                    std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

// The one recovery copy in the library's "backups" folder (fails the test unless exactly one).
inline std::filesystem::path onlyRecoveryCopy(const std::filesystem::path& root) {
    std::vector<std::string> copies = entriesStartingWith(root / "backups", "pre-restore-");
    EXPECT_EQ(copies.size(), 1u);
    return copies.empty() ? std::filesystem::path() : root / "backups" / copies.front();
}

// Rewrites "context.json" of a backup and signs it again in the manifest, so that a test can
// reach the checks behind the digest check.
inline void replaceBackupDocument(const std::filesystem::path& backup, const std::string& bytes) {
    std::filesystem::path context = backup / "context.json";
    std::filesystem::permissions(context, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    writeFile(context, bytes);
    nlohmann::json manifest = nlohmann::json::parse(readFile(backup / "manifest.json"));
    manifest["stateByteCount"] = bytes.size();
    manifest["stateSHA256"] = Sha256::hexDigest(bytes);
    writeFile(backup / "manifest.json", manifest.dump());
}

inline void editManifest(const std::filesystem::path& backup,
                         const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json manifest = nlohmann::json::parse(readFile(backup / "manifest.json"));
    edit(manifest);
    writeFile(backup / "manifest.json", manifest.dump());
}

}  // namespace velto::testing
