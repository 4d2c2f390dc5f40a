// The verified read of a stored file: which files it verifies, how it tells another size from
// other bytes, and that a file larger than expected is refused before any of it is read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "platform/VerifiedFileRead.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace verified_file_read_test {

using Outcome = VerifiedFileRead::Outcome;

TEST(VerifiedFileReadTest, TellsEachFileFromTheExpectedContent) {
    testing::TempDirectory temp;
    const Folder folder = Folder::open(temp.path());
    // A little over two chunks, so that the hash runs over chunk boundaries.
    const std::string expected(2 * kReadChunkBytes + 5, 'v');
    const std::string digest = Sha256::hexDigest(expected);
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        std::uint64_t bytesHandedOn;
    };
    std::string changed = expected;
    changed[kReadChunkBytes] = 'w';
    const std::vector<Case> cases = {
        {"the expected bytes", expected, Outcome::verified, expected.size()},
        {"one byte fewer", expected.substr(1), Outcome::wrongSize, expected.size() - 1},
        {"one byte more", expected + "v", Outcome::wrongSize, expected.size() + 1},
        // Refused by its size when opened: nothing of it is read.
        {"two bytes more", expected + "vv", Outcome::wrongSize, 0},
        {"one other byte", changed, Outcome::wrongDigest, expected.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(temp / "blob", std::ios::binary | std::ios::trunc) << c.bytes;
        std::uint64_t handedOn = 0;
        const VerifiedFileRead read =
            readVerifiedFile(folder, "blob", {.byteCount = expected.size(), .sha256 = digest}, {},
                             [&](std::string_view chunk) { handedOn += chunk.size(); });
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(handedOn, c.bytesHandedOn);
        if (c.bytesHandedOn > 0) {
            EXPECT_EQ(read.identity.size, std::int64_t(c.bytes.size()));
        }
    }
}

}  // namespace verified_file_read_test
}  // namespace velto
