#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Sha256.h"
#include "services/feed/FeedDirectory.h"
#include "services/feed/FeedImportError.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace feed_directory_test {

using testing::TempDirectory;
using testing::writeFile;
namespace fs = std::filesystem;

// A file of `size` bytes without writing them (the bounds are about sizes, not content).
void makeFileOfSize(const fs::path& path, std::int64_t size) {
    writeFile(path, "");
    fs::resize_file(path, std::uintmax_t(size));
}

template <class Operation>
std::optional<FeedImportError> errorOf(Operation&& operation) {
    try {
        operation();
    } catch (const FeedImportError& error) {
        return error;
    }
    return std::nullopt;
}

class FeedDirectoryTest : public ::testing::Test {
  protected:
    fs::path feed() const { return root_ / "Feed"; }
    fs::path index() const { return feed() / "index.json"; }

    std::string readIndex() {
        FeedDirectory directory(feed());
        return FeedDirectory::read(directory.descriptor(), "index.json", 8'388'608);
    }

    void SetUp() override { fs::create_directory(feed()); }

    TempDirectory root_;
};

TEST_F(FeedDirectoryTest, TheFeedFolderMustBeALocalRealDirectory) {
    fs::create_directory_symlink(feed(), root_ / "Linked");
    writeFile(root_ / "plain", "x");
    struct Case {
        fs::path url;
        FeedImportError expected;
    };
    const Case cases[] = {
        {"relative/Feed", FeedImportError::invalid("feed must be a local directory")},
        {"https://example.edu/feed", FeedImportError::invalid("feed must be a local directory")},
        {"", FeedImportError::invalid("feed must be a local directory")},
        {root_ / "Linked", FeedImportError::incomplete("feed directory")},
        {root_ / "Linked/", FeedImportError::incomplete("feed directory")},
        {root_ / "plain", FeedImportError::incomplete("feed directory")},
        {root_ / "missing", FeedImportError::incomplete("feed directory")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { FeedDirectory directory(c.url); }), c.expected) << c.url;
    }
    EXPECT_EQ(errorOf([&] { FeedDirectory directory(feed()); }), std::nullopt);
}

TEST_F(FeedDirectoryTest, TheIndexMustBeABoundedRegularFile) {
    const FeedImportError bounded = FeedImportError::invalid("bounded regular file required");
    const FeedImportError unreadable = FeedImportError::incomplete("index.json");
    struct Case {
        const char* what;
        std::function<void()> make;
        std::optional<FeedImportError> expected;
    };
    const Case cases[] = {
        {"missing", [] {}, unreadable},
        {"symbolic link to a file",
         [&] {
             writeFile(root_ / "elsewhere.json", "{}");
             fs::create_symlink(root_ / "elsewhere.json", index());
         },
         unreadable},
        {"directory", [&] { fs::create_directory(index()); }, bounded},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(index().c_str(), 0600), 0); }, bounded},
        {"8 MiB + 1 byte", [&] { makeFileOfSize(index(), 8'388'609); }, bounded},
        {"exactly 8 MiB", [&] { makeFileOfSize(index(), 8'388'608); }, std::nullopt},
        {"empty", [&] { writeFile(index(), ""); }, std::nullopt},
    };
    for (const Case& c : cases) {
        fs::remove_all(index());
        c.make();
        EXPECT_EQ(errorOf([&] { readIndex(); }), c.expected) << c.what;
    }
    EXPECT_EQ(readIndex().size(), 0u);
}

TEST_F(FeedDirectoryTest, ReadsTheIndexByteForByte) {
    std::string bytes;
    for (int i = 0; i < 200'000; ++i) bytes += char(i * 7);
    writeFile(index(), bytes);
    EXPECT_EQ(readIndex(), bytes);
}

TEST_F(FeedDirectoryTest, PayloadsAreReadFromARealPayloadsFolderWithTheirDeclaredSize) {
    const std::string bytes = R"({"schema_version":1})";
    const std::string digest = Sha256::hexDigest(bytes);
    const std::string name = digest + ".json";
    const fs::path payloads = feed() / "payloads";
    const FeedImportError bounded = FeedImportError::invalid("bounded regular file required");
    struct Case {
        const char* what;
        std::function<void()> make;
        std::int64_t expectedSize;
        std::optional<FeedImportError> expected;
    };
    const std::int64_t size = std::int64_t(bytes.size());
    const Case cases[] = {
        {"no payloads folder", [] {}, size, FeedImportError::incomplete("payloads")},
        {"payloads folder is a link",
         [&] {
             fs::create_directory(root_ / "real-payloads");
             writeFile(root_ / "real-payloads" / name, bytes);
             fs::create_directory_symlink(root_ / "real-payloads", payloads);
         },
         size, FeedImportError::incomplete("payloads")},
        {"payload file missing", [&] { fs::create_directory(payloads); }, size,
         FeedImportError::incomplete(name)},
        {"payload file is a link",
         [&] {
             fs::create_directory(payloads);
             writeFile(root_ / "outside.json", bytes);
             fs::create_symlink(root_ / "outside.json", payloads / name);
         },
         size, FeedImportError::incomplete(name)},
        {"payload file is a named pipe",
         [&] {
             fs::create_directory(payloads);
             ASSERT_EQ(::mkfifo((payloads / name).c_str(), 0600), 0);
         },
         size, bounded},
        {"payload one byte short of its declared size",
         [&] {
             fs::create_directory(payloads);
             writeFile(payloads / name, bytes);
         },
         size + 1, FeedImportError::invalid("payload size mismatch")},
        {"payload of 32 MiB + 1 byte",
         [&] {
             fs::create_directory(payloads);
             makeFileOfSize(payloads / name, 33'554'433);
         },
         33'554'433, bounded},
        {"payload as declared",
         [&] {
             fs::create_directory(payloads);
             writeFile(payloads / name, bytes);
         },
         size, std::nullopt},
    };
    for (const Case& c : cases) {
        fs::remove_all(payloads);
        fs::remove_all(root_ / "real-payloads");
        c.make();
        FeedDirectory directory(feed());
        EXPECT_EQ(errorOf([&] { directory.readPayload(digest, c.expectedSize); }), c.expected)
            << c.what;
    }
    FeedDirectory directory(feed());
    EXPECT_EQ(directory.readPayload(digest, size), bytes);
}

TEST_F(FeedDirectoryTest, TheSentencesNameWhatWasKept) {
    EXPECT_STREQ(FeedImportError::invalid("cue count").what(),
                 "The lecture feed is invalid: cue count");
    EXPECT_STREQ(FeedImportError::unsupportedSchema(2).what(),
                 "Lecture feed schema 2 is not supported. The previous feed is retained.");
    EXPECT_STREQ(FeedImportError::incomplete("index.json").what(),
                 "The lecture feed is still arriving or is unreadable: index.json. The previous "
                 "feed is retained.");
    EXPECT_STREQ(FeedImportError::changedDuringImport().what(),
                 "The lecture feed changed during validation. Try importing it again.");
    EXPECT_STREQ(FeedImportError::staleGeneration().what(),
                 "An older lecture feed cannot replace the current generation.");
    EXPECT_STREQ(FeedImportError::differentProducer().what(),
                 "This feed belongs to another producer. Select the configured lecture feed.");
    EXPECT_NE(FeedImportError::invalid("a"), FeedImportError::invalid("b"));
    EXPECT_NE(FeedImportError::unsupportedSchema(2), FeedImportError::unsupportedSchema(3));
}

}  // namespace feed_directory_test
}  // namespace velto
