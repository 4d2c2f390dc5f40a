// The payload audit between real processes: a running repository and a newly started one both
// list damage at once and drop it after repair, and processes that audit at the same moment
// never lose each other's entries in the verification record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/PayloadAudit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace payload_audit_process_test {

const std::string kChild = velto::testing::builtPath(VELTO_REPOSITORY_CHILD).string();

struct ChildAudit {
    std::vector<std::string> unavailable;
    std::size_t examined = 0;
    std::size_t hashed = 0;
};

// A new process opening the library: what it lists, and what the listing cost it.
ChildAudit auditInNewProcess(const std::filesystem::path& root) {
    testing::ChildProcess child = testing::ChildProcess::start(kChild, {"unavailable", root});
    const std::vector<std::string> lines = child.readAllLines();
    EXPECT_EQ(child.exitCode(), 0);
    ChildAudit audit;
    if (lines.size() != 2) {
        ADD_FAILURE() << "child said: " << (lines.empty() ? "" : lines.front());
        return audit;
    }
    std::istringstream listed(lines[0]);
    std::string word;
    listed >> word;
    while (listed >> word) audit.unavailable.push_back(word);
    std::istringstream costs(lines[1]);
    costs >> word >> audit.examined >> audit.hashed;
    return audit;
}

std::vector<std::string> digestsOf(const std::vector<PayloadReference>& references) {
    std::vector<std::string> digests;
    for (const PayloadReference& reference : references) digests.push_back(reference.sha256.str());
    std::sort(digests.begin(), digests.end());
    return digests;
}

// The must-show of the audit, end to end: corrupted in place (same size, modification time put
// back), deleted, and replaced by another file (a new inode), each listed at the next refresh of
// this running process and by a new process, and gone from both lists after repair.
TEST(PayloadAuditProcessTest, DamageIsListedByARunningAndANewProcessAndLeavesAfterRepair) {
    testing::TempDirectory temp("velto-audit-process");
    const std::filesystem::path root = temp / "library";
    ContextRepository repository(root);
    testing::addClass(repository, fixtures::uuid(1));
    std::vector<testing::StoredMaterial> stored;
    for (std::uint64_t i = 1; i <= 4; ++i) {
        stored.push_back(testing::storeMaterial(repository, fixtures::uuid(1), i));
        testing::addMaterial(repository, stored.back());
    }
    // Past the time in which a fresh blob's identity is not yet kept; then the running process
    // records every identity and a new process hashes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    repository.refresh();
    ASSERT_TRUE(repository.unavailablePayloads().empty());
    ChildAudit fresh = auditInNewProcess(root);
    EXPECT_TRUE(fresh.unavailable.empty());
    EXPECT_EQ(fresh.hashed, 0u);
    EXPECT_EQ(fresh.examined, 8u);

    // Nothing changed: this process looks at no blob at all.
    repository.refresh();
    EXPECT_EQ(repository.payloadAudit().lastCosts().examined, 0u);

    const PayloadReference corrupted = stored[0].records.revision.original;
    const PayloadReference deleted = *stored[1].records.revision.text;
    const PayloadReference replaced = stored[2].records.revision.original;
    testing::corruptInPlace(testing::blobPath(root, corrupted));
    std::filesystem::remove(testing::blobPath(root, deleted));
    {
        std::string other = stored[2].originalBytes;
        other.back() = char(other.back() ^ 0x01);
        const std::filesystem::path path = testing::blobPath(root, replaced);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        testing::writeFile(temp / "replacement", other);
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (temp / "replacement").c_str(), times, 0), 0);
        std::filesystem::rename(temp / "replacement", path);
    }
    const std::vector<std::string> damaged = digestsOf({corrupted, deleted, replaced});

    repository.refresh();
    EXPECT_EQ(digestsOf(repository.unavailablePayloads()), damaged);
    // The refresh looked at the three changed blobs only.
    EXPECT_EQ(repository.payloadAudit().lastCosts().examined, 3u);
    ChildAudit afterDamage = auditInNewProcess(root);
    EXPECT_EQ(afterDamage.unavailable, damaged);
    EXPECT_LE(afterDamage.hashed, 2u);

    repository.storePayload(stored[0].originalBytes, "application/pdf");
    repository.storePayload(stored[1].textBytes, "application/vnd.velto.extracted+json");
    repository.storePayload(stored[2].originalBytes, "application/pdf");
    repository.refresh();
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_TRUE(auditInNewProcess(root).unavailable.empty());
}

// Two processes audit different blobs at the same moment, each writing what it verified into
// the record. Neither loses the other's entries: afterwards a new audit of every blob hashes
// none. Each also lists exactly the damaged blob of its own half.
TEST(PayloadAuditProcessTest, TwoProcessesAuditingAtOnceLoseNothing) {
    testing::TempDirectory temp("velto-audit-together");
    const std::filesystem::path root = temp / "library";
    std::filesystem::create_directories(root / "payloads");
    std::vector<PayloadReference> references;
    for (int i = 0; i < 40; ++i) {
        const std::string bytes = "blob number " + std::to_string(i);
        references.push_back({.sha256 = Text(Sha256::hexDigest(bytes)),
                              .byteCount = bytes.size(),
                              .mediaType = "text/plain"});
        testing::writeFile(testing::blobPath(root, references.back()), bytes);
    }
    std::sort(references.begin(), references.end(),
              [](const auto& a, const auto& b) { return a.sha256.str() < b.sha256.str(); });
    testing::corruptInPlace(testing::blobPath(root, references[3]));
    testing::corruptInPlace(testing::blobPath(root, references[33]));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    const std::filesystem::path record = root / VerificationRecord::kFileName;
    for (int round = 0; round < 10; ++round) {
        std::filesystem::remove(record);
        testing::ChildProcess first =
            testing::ChildProcess::start(kChild, {"audit-blobs", root, "100", "0", "20"});
        testing::ChildProcess second =
            testing::ChildProcess::start(kChild, {"audit-blobs", root, "100", "20", "20"});
        first.writeLine("go");
        second.writeLine("go");
        EXPECT_EQ(first.readLine(), "unavailable 1");
        EXPECT_EQ(second.readLine(), "unavailable 1");
        EXPECT_EQ(first.exitCode(), 0);
        EXPECT_EQ(second.exitCode(), 0);

        std::optional<std::vector<VerifiedBlob>> entries =
            VerificationRecord::read(Folder::open(root));
        ASSERT_TRUE(entries) << "round " << round;
        EXPECT_EQ(entries->size(), references.size() - 2) << "round " << round;
        PayloadAudit audit(root, {.settleNanoseconds = 100'000'000, .watch = false});
        audit.track(references);
        EXPECT_EQ(audit.run().size(), 2u);
        EXPECT_EQ(audit.lastCosts().hashed, 2u) << "round " << round;
    }
}

}  // namespace payload_audit_process_test
}  // namespace velto
