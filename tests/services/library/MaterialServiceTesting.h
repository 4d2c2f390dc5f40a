#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ContextRepository.h"
#include "services/ContextServiceError.h"
#include "services/library/MaterialService.h"
#include "services/university/UniversityServiceError.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// A library with one class, a material service over it, and a folder for the files a student
// would pick (outside the library).
class MaterialServiceTest : public ::testing::Test {
  protected:
    TempDirectory folder{"velto-material"};
    std::filesystem::path root = folder / "Library";
    ContextRepository repository{root};
    MaterialService service{repository};
    const Uuid classID = fixtures::uuid(1);

    void SetUp() override { addClass(repository, classID); }

    std::filesystem::path pickedFile(const std::string& name, std::string_view bytes) {
        std::filesystem::create_directories(folder / "picked");
        std::filesystem::path path = folder / "picked" / name;
        writeFile(path, bytes);
        return path;
    }

    // Files in the payload store: what a refused import must not have added to.
    std::size_t storedPayloadCount() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root / "payloads"))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    const MaterialRevision& storedRevision(const Uuid& id) const {
        for (const MaterialRevision& revision : repository.state().materialRevisions)
            if (revision.id == id) return revision;
        throw std::logic_error("no such revision");
    }

    const SourceMaterial& storedMaterial(const Uuid& id) const {
        for (const SourceMaterial& material : repository.state().materials)
            if (material.id == id) return material;
        throw std::logic_error("no such material");
    }
};

// Runs `operation` and expects a ContextServiceError of the given case.
template <class Operation>
void expectServiceError(Operation&& operation, ContextServiceError::Kind kind,
                        const std::string& context = "") {
    try {
        operation();
        ADD_FAILURE() << "no error was thrown " << context;
    } catch (const ContextServiceError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what() << " " << context;
    }
}

// Runs `operation` and expects the university clients' error with exactly this sentence.
template <class Operation>
void expectUniversityMessage(Operation&& operation, const std::string& sentence) {
    try {
        operation();
        ADD_FAILURE() << "no error was thrown";
    } catch (const UniversityServiceError& error) {
        EXPECT_EQ(error.kind(), UniversityServiceError::Kind::message);
        EXPECT_EQ(std::string(error.what()), sentence);
    }
}

}  // namespace velto::testing
