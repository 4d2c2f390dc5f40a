#pragma once

// A library whose document takes megabytes, as a student's does after years of classes, built in
// well under a second: its payloads are written straight into "payloads" (the library's own
// layout, without the per-file flush of storePayload()) and its document in one write.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/ContextRepository.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

// The first class of a large library, which holds its materials.
inline const Uuid kLargeLibraryClassID = fixtures::uuid(0x1A);

// A number in a fixed width, so that texts made with it keep their size from one to the next
// (a same-size edit of the document, sameSizeTwin()).
inline std::string fixedWidth(std::uint64_t number, int digits = 5) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", digits, static_cast<unsigned long long>(number));
    return text;
}

// Makes the library at `root` (which must not hold one yet) with one class and `materials`
// materials of it, each about 760 bytes of the document (3,000 make 2.3 MB), and whatever
// `more` adds; its document is stored at revision 1.
inline void buildLargeLibrary(const std::filesystem::path& root, int materials,
                              const std::function<void(ContextState&)>& more = {}) {
    ContextRepository repository(root);
    ContextState state;
    state.classes.push_back(fixtures::enrollment(kLargeLibraryClassID));
    const auto writeBlob = [&](const std::string& bytes, const PayloadReference& reference) {
        const std::filesystem::path path = root / "payloads" / (reference.sha256.str() + ".blob");
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        ::chmod(path.c_str(), 0600);
    };
    for (int m = 0; m < materials; ++m) {
        const std::string title = "Handout " + fixedWidth(std::uint64_t(m));
        fixtures::MaterialWithRevision added =
            fixtures::material(kLargeLibraryClassID, fixtures::uuid(0x100000 + 2 * m),
                               fixtures::uuid(0x100001 + 2 * m), title);
        writeBlob("%PDF-1.7 " + title, added.revision.original);
        writeBlob(R"({"text":")" + title + R"("})", *added.revision.text);
        state.materials.push_back(std::move(added.material));
        state.materialRevisions.push_back(std::move(added.revision));
    }
    if (more) more(state);
    state.revision = 1;
    LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
    repository.snapshotStore().writeState(state);
}

}  // namespace velto::testing
