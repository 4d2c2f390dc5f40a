// The payload audit on real blob files: its answer equals hashing every blob anew, while a run
// reads and hashes only what changed. A fresh PayloadAudit knows only what the verification
// record on disk tells it, exactly like a new process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "core/PayloadAudit.h"
#include "platform/Sha256.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace payload_audit_test {

using Costs = PayloadAudit::Costs;

// Blob identities settle quickly here, so tests need not wait two seconds; 100 ms still lies
// well beyond a tick of the file system's clock.
constexpr std::int64_t kSettleNanoseconds = 100'000'000;
constexpr auto kSettled = std::chrono::milliseconds(150);

PayloadAudit::Options options(bool watch) {
    return PayloadAudit::Options{.settleNanoseconds = kSettleNanoseconds, .watch = watch};
}

std::vector<std::string> digestsOf(const std::vector<PayloadReference>& references) {
    std::vector<std::string> digests;
    for (const PayloadReference& reference : references) digests.push_back(reference.sha256.str());
    return digests;
}

// A file put in place of a blob by rename, with the blob's modification time: a new inode.
void replaceKeepingTimes(const std::filesystem::path& path, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::filesystem::path staged = path.string() + ".new";
    testing::writeFile(staged, bytes);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
    std::filesystem::rename(staged, path);
}

class PayloadAuditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) add("blob " + std::to_string(i) + " of the library");
        std::this_thread::sleep_for(kSettled);
    }

    PayloadReference add(const std::string& bytes) {
        const PayloadReference reference{.sha256 = Sha256::hexDigest(bytes),
                                         .byteCount = bytes.size(),
                                         .mediaType = "text/plain"};
        testing::writeFile(testing::blobPath(root, reference), bytes);
        references.push_back(reference);
        contents.push_back(bytes);
        std::sort(references.begin(), references.end(),
                  [](const auto& a, const auto& b) { return a.sha256.str() < b.sha256.str(); });
        return reference;
    }

    std::string bytesOf(const PayloadReference& reference) const {
        for (const std::string& bytes : contents) {
            if (Sha256::hexDigest(bytes) == reference.sha256.str()) return bytes;
        }
        return {};
    }

    std::filesystem::path blob(std::size_t index) const {
        return testing::blobPath(root, references.at(index));
    }

    // A fresh audit of every blob: what a new process sees.
    std::vector<PayloadReference> auditAnew(Costs* costs = nullptr, bool watch = false) {
        PayloadAudit audit(root, options(watch));
        audit.track(references);
        std::vector<PayloadReference> unavailable = audit.run();
        if (costs) *costs = audit.lastCosts();
        return unavailable;
    }

    std::optional<std::vector<VerifiedBlob>> record() const {
        return VerificationRecord::read(Folder::open(root));
    }

    testing::TempDirectory temp{"velto-payload-audit"};
    std::filesystem::path root = [&] {
        std::filesystem::create_directories(temp / "Library" / "payloads");
        return temp / "Library";
    }();
    std::vector<PayloadReference> references;
    std::vector<std::string> contents;
};

TEST_F(PayloadAuditTest, ARunCostsOnlyWhatChangedSinceTheLast) {
    for (bool watch : {true, false}) {
        std::filesystem::remove(root / VerificationRecord::kFileName);
        std::this_thread::sleep_for(kSettled);  // after the repair of the round before
        PayloadAudit audit(root, options(watch));
        audit.track(references);
        EXPECT_TRUE(audit.run().empty());
        EXPECT_EQ(audit.lastCosts().hashed, references.size()) << watch;

        // Nothing changed: under a watch nothing is even looked at; without one each blob's
        // status is read, and none is hashed.
        EXPECT_TRUE(audit.run().empty());
        EXPECT_EQ(audit.lastCosts().examined, watch ? 0u : references.size()) << watch;
        EXPECT_EQ(audit.lastCosts().hashed, 0u) << watch;

        // One blob changed: it alone is hashed again.
        testing::corruptInPlace(blob(2));
        EXPECT_EQ(digestsOf(audit.run()), std::vector<std::string>{references[2].sha256.str()});
        EXPECT_EQ(audit.lastCosts().hashed, 1u) << watch;
        EXPECT_EQ(audit.lastCosts().examined, watch ? 1u : references.size()) << watch;
        testing::corruptInPlace(blob(2));  // the same flip again repairs it
        EXPECT_TRUE(audit.run().empty());
    }
}

// Each kind of damage is listed at the next run of the same audit (a running process) and by a
// fresh one that only has the record (a new process), and leaves the list once repaired.
TEST_F(PayloadAuditTest, DamageIsListedByARunningAndByANewAuditAndLeavesAfterRepair) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&, const std::string& bytes)> damage;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, same size and times",
         [](const auto& path, const auto&) { testing::corruptInPlace(path); }},
        {"deleted", [](const auto& path, const auto&) { std::filesystem::remove(path); }},
        {"replaced by another file of the same size and times",
         [](const auto& path, const auto& bytes) {
             std::string other = bytes;
             other[0] = char(other[0] ^ 0x20);
             replaceKeepingTimes(path, other);
         }},
        {"truncated",
         [](const auto& path, const auto& bytes) {
             std::filesystem::resize_file(path, bytes.size() - 1);
         }},
        {"replaced by a link to a right copy",
         [&](const auto& path, const auto& bytes) {
             testing::writeFile(temp / "copy", bytes);
             std::filesystem::remove(path);
             std::filesystem::create_symlink(temp / "copy", path);
         }},
    };
    for (bool watch : {true, false}) {
        PayloadAudit running(root, options(watch));
        running.track(references);
        ASSERT_TRUE(running.run().empty());
        std::this_thread::sleep_for(kSettled);
        ASSERT_TRUE(running.run().empty());  // settles and records every identity
        ASSERT_TRUE(record() && record()->size() == references.size());

        for (const Case& c : cases) {
            const std::string bytes = bytesOf(references[3]);
            c.damage(blob(3), bytes);
            const std::vector<std::string> expected = {references[3].sha256.str()};
            EXPECT_EQ(digestsOf(running.run()), expected) << c.what << ", watch " << watch;
            Costs costs;
            EXPECT_EQ(digestsOf(auditAnew(&costs)), expected) << c.what << ", watch " << watch;
            EXPECT_LE(costs.hashed, 1u) << c.what;

            std::filesystem::remove(blob(3));
            testing::writeFile(blob(3), bytes);
            EXPECT_TRUE(running.run().empty()) << c.what << ", watch " << watch;
            EXPECT_TRUE(auditAnew().empty()) << c.what << ", watch " << watch;
        }
    }
}

TEST_F(PayloadAuditTest, ANewAuditComparesRecordedIdentitiesInsteadOfHashing) {
    Costs costs;
    EXPECT_TRUE(auditAnew(&costs).empty());
    EXPECT_EQ(costs.hashed, references.size());
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->size(), references.size());

    EXPECT_TRUE(auditAnew(&costs).empty());
    EXPECT_EQ(costs.examined, references.size());
    EXPECT_EQ(costs.hashed, 0u);
}

// A blob written a moment ago may still change within its clock tick, so its identity is not
// kept: without a watch it is hashed at every run until it settles; under a watch it is trusted
// at once and recorded once it has settled.
TEST_F(PayloadAuditTest, AFreshBlobIsRecordedOnlyOnceItHasSettled) {
    // Longer than the fixture's settle time: the first two runs must end before the fresh blob
    // settles, even on a busy machine.
    constexpr std::int64_t kSlowSettleNanoseconds = 1'000'000'000;
    const auto slowSettled = std::chrono::nanoseconds(kSlowSettleNanoseconds) + kSettled;
    std::this_thread::sleep_for(slowSettled);  // the fixture's blobs
    for (bool watch : {true, false}) {
        std::filesystem::remove(root / VerificationRecord::kFileName);
        const PayloadReference fresh = add("fresh blob " + std::to_string(watch));
        PayloadAudit audit(root, PayloadAudit::Options{.settleNanoseconds = kSlowSettleNanoseconds,
                                                       .watch = watch});
        audit.track(references);
        EXPECT_TRUE(audit.run().empty());
        EXPECT_TRUE(audit.run().empty());
        EXPECT_EQ(audit.lastCosts().hashed, watch ? 0u : 1u) << watch;
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->size(), references.size() - 1) << watch;

        std::this_thread::sleep_for(slowSettled);
        EXPECT_TRUE(audit.run().empty());
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->size(), references.size()) << watch;
        EXPECT_EQ(audit.lastCosts().hashed, watch ? 0u : 1u) << watch;
        EXPECT_TRUE(audit.run().empty());
        EXPECT_EQ(audit.lastCosts().hashed, 0u) << watch;
        (void)fresh;
    }
}

TEST_F(PayloadAuditTest, ADamagedOrForeignRecordIsIgnoredAndRebuilt) {
    ASSERT_TRUE(auditAnew().empty());
    const std::string good = testing::readFile(root / VerificationRecord::kFileName);
    ASSERT_FALSE(good.empty());
    auto rechecksummed = [](std::string bytes) {
        bytes.resize(bytes.size() - 32);
        const Sha256Digest checksum = Sha256::digest(bytes);
        bytes.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
        return bytes;
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"one byte short", [&](const auto& path) { testing::writeFile(path, good.substr(1)); }},
        {"one byte more", [&](const auto& path) { testing::writeFile(path, good + "x"); }},
        {"an entry's byte flipped",
         [&](const auto& path) {
             std::string bytes = good;
             bytes[16 + 40] = char(bytes[16 + 40] ^ 1);
             testing::writeFile(path, bytes);
         }},
        {"version 2",
         [&](const auto& path) {
             std::string bytes = good;
             bytes[8] = 2;
             testing::writeFile(path, rechecksummed(bytes));
         }},
        {"another format", [&](const auto& path) { testing::writeFile(path, "[]"); }},
        {"entries out of order",
         [&](const auto& path) {
             std::string bytes = good;
             std::swap_ranges(bytes.begin() + 16, bytes.begin() + 16 + 72, bytes.begin() + 88);
             testing::writeFile(path, rechecksummed(bytes));
         }},
        {"a link to a good record",
         [&](const auto& path) {
             testing::writeFile(temp / "good.record", good);
             std::filesystem::create_symlink(temp / "good.record", path);
         }},
        {"empty", [&](const auto& path) { testing::writeFile(path, ""); }},
    };
    const std::filesystem::path path = root / VerificationRecord::kFileName;
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        c.spoil(path);
        EXPECT_FALSE(record()) << c.what;
        // Ignored: every blob is hashed, and the answer is right.
        Costs costs;
        EXPECT_TRUE(auditAnew(&costs).empty()) << c.what;
        EXPECT_EQ(costs.hashed, references.size()) << c.what;
        // Rebuilt: a regular file again, and the next new audit hashes nothing.
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.what;
        ASSERT_TRUE(record()) << c.what;
        EXPECT_TRUE(auditAnew(&costs).empty()) << c.what;
        EXPECT_EQ(costs.hashed, 0u) << c.what;
    }

    // A record that cannot be replaced (a folder at its name) changes nothing but the cost.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    testing::corruptInPlace(blob(0));
    EXPECT_EQ(digestsOf(auditAnew()), std::vector<std::string>{references[0].sha256.str()});
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// An entry only vouches for the identity it names: a recorded identity the blob no longer has
// is hashed, whatever the record says.
TEST_F(PayloadAuditTest, ARecordCannotVouchForAFileThatChangedSince) {
    ASSERT_TRUE(auditAnew().empty());
    const std::string recorded = testing::readFile(root / VerificationRecord::kFileName);
    testing::corruptInPlace(blob(1));
    std::filesystem::remove(blob(4));
    // The old record put back, as a stale copy would be.
    testing::writeFile(root / VerificationRecord::kFileName, recorded);
    Costs costs;
    std::vector<std::string> expected = {references[1].sha256.str(), references[4].sha256.str()};
    EXPECT_EQ(digestsOf(auditAnew(&costs)), expected);
    EXPECT_EQ(costs.hashed, 1u);
}

TEST_F(PayloadAuditTest, LostNoticesOrAReplacedFolderMakeTheNextRunLookAtEveryBlob) {
    PayloadAudit audit(root, options(true));
    audit.track(references);
    ASSERT_TRUE(audit.run().empty());
    ASSERT_TRUE(audit.watching());

    // Another folder at the path of "payloads": the watch does not cover it.
    const std::filesystem::path payloads = root / LibraryFolder::kPayloadsFolderName;
    std::filesystem::rename(payloads, temp / "old-payloads");
    std::filesystem::create_directory(payloads);
    for (std::size_t i = 0; i < references.size(); ++i) {
        if (i != 5) std::filesystem::copy_file(temp / "old-payloads" / blob(i).filename(), blob(i));
    }
    EXPECT_EQ(digestsOf(audit.run()), std::vector<std::string>{references[5].sha256.str()});
    EXPECT_EQ(audit.lastCosts().examined, references.size());
    testing::writeFile(blob(5), bytesOf(references[5]));
    EXPECT_TRUE(audit.run().empty());

    // More notices than the kernel's queue holds: the watch goes on, but every blob is looked at.
    std::this_thread::sleep_for(kSettled);
    ASSERT_TRUE(audit.run().empty());
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 0;
    limitFile >> limit;
    if (limit == 0 || limit > 100'000) GTEST_SKIP() << "queue limit " << limit;
    for (std::size_t i = 0; i < limit + 8; ++i) {
        ASSERT_EQ(::chmod(blob(i % 2).c_str(), 0600), 0);
    }
    std::filesystem::remove(blob(4));
    EXPECT_EQ(digestsOf(audit.run()), std::vector<std::string>{references[4].sha256.str()});
    EXPECT_EQ(audit.lastCosts().examined, references.size());
    EXPECT_TRUE(audit.watching());
}

// A write through a second name of a blob's file, in another folder, gives the watch no notice
// (a hard-linked snapshot of the library, say): such a blob is looked at at every run, and its
// damage is still listed at the next one.
TEST_F(PayloadAuditTest, ABlobWithAnotherNameElsewhereIsNotTrustedOnTheWatchsWord) {
    const std::filesystem::path otherName = temp / "other-name";
    std::filesystem::create_hard_link(blob(2), otherName);
    PayloadAudit audit(root, options(true));
    audit.track(references);
    ASSERT_TRUE(audit.run().empty());
    ASSERT_TRUE(audit.watching());
    EXPECT_TRUE(audit.run().empty());
    EXPECT_EQ(audit.lastCosts().examined, 1u);

    testing::corruptInPlace(otherName);
    EXPECT_EQ(digestsOf(audit.run()), std::vector<std::string>{references[2].sha256.str()});
    testing::corruptInPlace(otherName);
    EXPECT_TRUE(audit.run().empty());

    // With the other name gone, the blob is trusted under the watch again.
    std::filesystem::remove(otherName);
    EXPECT_TRUE(audit.run().empty());
    EXPECT_TRUE(audit.run().empty());
    EXPECT_EQ(audit.lastCosts().examined, 0u);
}

TEST_F(PayloadAuditTest, WithoutAUsablePayloadsFolderEveryPayloadIsUnavailable) {
    PayloadAudit audit(root, options(true));
    audit.track(references);
    ASSERT_TRUE(audit.run().empty());
    const std::filesystem::path payloads = root / LibraryFolder::kPayloadsFolderName;
    std::filesystem::rename(payloads, temp / "elsewhere");
    std::filesystem::create_directory_symlink(temp / "elsewhere", payloads);
    EXPECT_EQ(audit.run(), references);
    EXPECT_FALSE(audit.watching());

    std::filesystem::remove(payloads);
    std::filesystem::rename(temp / "elsewhere", payloads);
    EXPECT_TRUE(audit.run().empty());
}

TEST_F(PayloadAuditTest, AMalformedReferenceIsAlwaysListed) {
    PayloadReference upper = references[0];
    upper.sha256 = Text(std::string(64, 'A'));
    PayloadReference oversized = references[1];
    oversized.byteCount = PayloadStore::maximumPayloadBytes + 1;
    PayloadAudit audit(root, options(true));
    audit.track({upper, oversized});
    std::vector<PayloadReference> unavailable = audit.run();
    EXPECT_EQ(unavailable.size(), 2u);
    EXPECT_EQ(audit.lastCosts().hashed, 0u);
}

// A large library's status reads run side by side; each blob must still be judged by its own
// file's status, malformed references among them included.
TEST_F(PayloadAuditTest, ALargeLibraryListsExactlyItsDamagedBlobs) {
    std::vector<PayloadReference> many;
    for (int i = 0; i < 10'000; ++i) {
        const std::string bytes = "blob " + std::to_string(i) + " of a large library";
        many.push_back({.sha256 = Sha256::hexDigest(bytes),
                        .byteCount = bytes.size(),
                        .mediaType = "text/plain"});
        testing::writeFile(testing::blobPath(root, many.back()), bytes);
    }
    std::sort(many.begin(), many.end(),
              [](const auto& a, const auto& b) { return a.sha256.str() < b.sha256.str(); });
    // Blobs spread over every thread's share, and malformed references (which have no status
    // to read) among them.
    std::vector<PayloadReference> damaged;
    for (std::size_t index : {std::size_t(0), std::size_t(2'501), std::size_t(5'003),
                              std::size_t(7'777), many.size() - 1}) {
        damaged.push_back(many[index]);
    }
    std::vector<std::string> expected;
    for (std::size_t index : {std::size_t(1), std::size_t(4'000), many.size() - 1}) {
        PayloadReference malformed = many[index];
        malformed.sha256 = Text(malformed.sha256.str().substr(0, 63) + "G");
        expected.push_back(malformed.sha256.str());
        many.push_back(malformed);
    }
    std::this_thread::sleep_for(kSettled);
    PayloadAudit first(root, options(false));
    first.track(many);
    ASSERT_EQ(first.run().size(), 3u);
    std::this_thread::sleep_for(kSettled);
    ASSERT_EQ(first.run().size(), 3u);  // settles and records every identity

    for (const PayloadReference& reference : damaged) {
        testing::corruptInPlace(testing::blobPath(root, reference));
        expected.push_back(reference.sha256.str());
    }
    std::sort(expected.begin(), expected.end());
    PayloadAudit fresh(root, options(false));
    fresh.track(many);
    EXPECT_EQ(digestsOf(fresh.run()), expected);
    EXPECT_EQ(fresh.lastCosts().examined, many.size() - 3);
    EXPECT_EQ(fresh.lastCosts().hashed, 5u);
}

TEST(VerificationRecord, EncodingRoundTripsAndRefusesDisorder) {
    std::vector<VerifiedBlob> entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].digest[0] = std::uint8_t(i * 7);
        entries[i].identity = FileIdentity{.device = 1ull << 40,
                                           .inode = 99 + i,
                                           .size = std::int64_t(i),
                                           .modificationNanoseconds = -5,
                                           .changeNanoseconds = std::int64_t(1) << 62};
    }
    EXPECT_EQ(VerificationRecord::decode(VerificationRecord::encode(entries)), entries);
    EXPECT_EQ(VerificationRecord::decode(VerificationRecord::encode({})),
              std::vector<VerifiedBlob>{});
    std::swap(entries[0], entries[1]);
    EXPECT_FALSE(VerificationRecord::decode(VerificationRecord::encode(entries)));
    entries[0] = entries[1];
    EXPECT_FALSE(VerificationRecord::decode(VerificationRecord::encode(entries)));
}

}  // namespace payload_audit_test
}  // namespace velto
