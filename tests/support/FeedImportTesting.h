#pragma once

// A library and a feed folder side by side, with a clock the test sets, for tests of the
// lecture feed import.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

class FeedImportFixture : public ::testing::Test {
  protected:
    std::filesystem::path feedFolder(const std::string& name = "Feed") const {
        return root_.path() / name;
    }

    FeedImportResult importFeed(const FeedFixture& feed, const std::string& folder = "Feed") {
        feed.write(feedFolder(folder));
        return importer_.importGeneration(feedFolder(folder));
    }

    // The import's refusal; also checks that the stored library did not change.
    std::optional<FeedImportError> refusalOf(const std::function<void()>& runImport) {
        repository_.refresh();
        const ContextState before = repository_.state();
        std::optional<FeedImportError> refusal;
        try {
            runImport();
        } catch (const FeedImportError& error) {
            refusal = error;
        }
        repository_.refresh();
        if (refusal) {
            EXPECT_EQ(repository_.state(), before) << refusal->what();
        }
        return refusal;
    }

    TempDirectory root_{"velto-feed"};
    ContextRepository repository_{root_.path() / "Library"};
    Instant clock_{kFeedExportedAt.secondsSinceReferenceDate + 60};
    FeedImporter importer_{repository_, [this] { return clock_; }};
};

}  // namespace velto::testing

namespace velto {
// Readable failures in gtest output.
inline std::ostream& operator<<(std::ostream& out, const FeedImportError& error) {
    return out << error.what();
}
}  // namespace velto
