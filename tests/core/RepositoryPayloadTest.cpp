/*
 * Exercises how ContextRepository stores, reads and audits payload blobs, using a real folder on
 * disk. The usual pattern is to store bytes, keep the PayloadReference that comes back, change the
 * blob behind the repository's back, and check how the repository answers. Damage is met on two
 * paths: payloadData and payloadURL verify a blob when it is asked for, while refresh() audits the
 * library and updates the list that unavailablePayloads returns. Tests of that list therefore add
 * a class and a material first, and call refresh() after each change on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/ContextRepository.h"
#include "core/LibraryFolder.h"
#include "platform/Sha256.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_payload_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

// The bytes this process has had from read system calls so far, page cache included.
std::uint64_t bytesReadSoFar() {
    // Each line of this file is a name and a number, such as "rchar: 3980", so one pair of
    // extractions consumes one line and the loop ends when a pair cannot be read.
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t count = 0;
    while (io >> field >> count)
        if (field == "rchar:") return count;
    // A fatal ASSERT does not compile in a function that returns a value, so the failure is
    // recorded and 0 returned. Without the record, two failed calls would differ by 0 and satisfy
    // the caller's upper bound.
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// GoogleTest builds a new fixture for each test, so no blob carries over. The order of the members
// matters: root is made from temp and repository from root, and destruction runs in reverse, so
// the repository is gone before its temporary folder.
class RepositoryPayloadTest : public ::testing::Test {
  protected:
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository repository{root};

    // Uses lstat, so a symbolic link would be described itself rather than its target. The zeroed
    // struct keeps the result defined when the call fails, since EXPECT lets the function carry
    // on.
    struct stat statusOf(const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        return status;
    }
};

TEST_F(RepositoryPayloadTest, AStoredPayloadIsAPrivateBlobNamedByItsDigest) {
    PayloadReference reference = repository.storePayload("lecture notes", "text/plain");
    EXPECT_EQ(reference, fixtures::payloadFor("lecture notes", "text/plain"));
    EXPECT_EQ(readFile(blobPath(root, reference)), "lecture notes");
    EXPECT_EQ(modeOf(blobPath(root, reference)), 0600u);
    EXPECT_EQ(repository.payloadData(reference), "lecture notes");
    EXPECT_EQ(repository.payloadURL(reference), blobPath(root, reference));
    // Storing a payload does not touch the document.
    EXPECT_EQ(repository.state().revision, 0u);
}

TEST_F(RepositoryPayloadTest, StoringTheSameBytesAgainWritesNothing) {
    PayloadReference first = repository.storePayload("same", "text/plain");
    struct stat before = statusOf(blobPath(root, first));
    // The media type differs on purpose: it belongs to the reference, not to the blob, so it must
    // come back changed while the file stays as it was.
    PayloadReference second = repository.storePayload("same", "text/markdown");
    struct stat after = statusOf(blobPath(root, first));
    EXPECT_EQ(second.sha256, first.sha256);
    EXPECT_EQ(second.byteCount, first.byteCount);
    EXPECT_EQ(second.mediaType, "text/markdown");
    // An unchanged inode rules out a new file renamed over the old one. A rewrite in place would
    // keep the inode, so the FileIdentity values are compared too.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(FileIdentity::of(after), FileIdentity::of(before));
}

TEST_F(RepositoryPayloadTest, ADamagedBlobIsReplacedByTheNextStoreOfItsBytes) {
    PayloadReference reference = repository.storePayload("complete bytes", "text/plain");
    writeFile(blobPath(root, reference), "compl");  // truncated
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::invalidPayload);
    // The store must not take the existence of a file under the digest as proof that the bytes are
    // there: here that file holds 5 of the 14 bytes.
    EXPECT_EQ(repository.storePayload("complete bytes", "text/plain"), reference);
    EXPECT_EQ(repository.payloadData(reference), "complete bytes");
    EXPECT_EQ(modeOf(blobPath(root, reference)), 0600u);
}

// A blob grown past its recorded size cannot hold the payload: it is refused by its size, not
// read whole first (which would cost up to 128 MiB for a payload of a few bytes).
TEST_F(RepositoryPayloadTest, ABlobGrownPastItsSizeIsRefusedWithoutBeingRead) {
    const PayloadReference reference = repository.storePayload("a short note", "text/plain");
    // 64 MiB is below the 128 MiB maximum, so the general limit cannot be what refuses the blob;
    // its size has to be compared with the 12 bytes in the reference.
    std::filesystem::resize_file(blobPath(root, reference), 64 << 20);  // sparse: no disk used
    const std::uint64_t before = bytesReadSoFar();
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::invalidPayload);
    // Reading the whole blob would add 64 MiB to the counter. The 1 MiB bound leaves room for
    // small reads, including those of the counter file.
    EXPECT_LT(bytesReadSoFar() - before, std::uint64_t(1) << 20);
}

TEST_F(RepositoryPayloadTest, TheEmptyPayloadIsAnEmptyBlob) {
    PayloadReference reference = repository.storePayload("", "text/plain");
    EXPECT_EQ(reference.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(reference.byteCount, 0u);
    // A file of size 0 is a valid blob here and must not be taken for a missing or truncated one.
    EXPECT_EQ(std::filesystem::file_size(blobPath(root, reference)), 0u);
    EXPECT_EQ(repository.payloadData(reference), "");
}

TEST_F(RepositoryPayloadTest, APayloadOf128MebibytesIsStoredAndOneByteMoreIsRefused) {
    std::string bytes(ContextRepository::maximumPayloadBytes, '\0');
    // Marks the first byte of each 4096-byte page with its page number, so neighbouring pages
    // differ. The char keeps only the low 8 bits: page 257 is marked 1 again.
    for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = char(i / 4096);
    PayloadReference reference = repository.storePayload(bytes, "application/octet-stream");
    EXPECT_EQ(reference.byteCount, ContextRepository::maximumPayloadBytes);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both 128 MiB strings on
    // failure.
    EXPECT_TRUE(repository.payloadData(reference) == bytes);

    bytes.push_back('x');
    expectRepositoryError([&] { repository.storePayload(bytes, "application/octet-stream"); },
                          Kind::invalidPayload);
    // This reference serves only to find the path the refused blob would have had; the media type
    // can stay empty because a blob is named by its digest.
    EXPECT_FALSE(std::filesystem::exists(blobPath(root, fixtures::payloadFor(bytes, ""))));
    PayloadReference tooLarge = reference;
    tooLarge.byteCount += 1;
    expectRepositoryError([&] { repository.payloadData(tooLarge); }, Kind::invalidPayload);
}

TEST_F(RepositoryPayloadTest, AMediaTypeIsLimitedTo256Characters) {
    EXPECT_NO_THROW(repository.storePayload("a", std::string(256, 'm')));
    // Counted in user-perceived characters, not bytes.
    std::string accented;
    // Each round adds 3 bytes and 2 code points but one visible character. The result is 768 bytes
    // and 512 code points, so a limit of 256 on either of those would refuse it.
    for (int i = 0; i < 256; ++i) accented += "e\xCC\x81";  // e + combining acute
    EXPECT_NO_THROW(repository.storePayload("b", accented));
    expectRepositoryError([&] { repository.storePayload("c", std::string(257, 'm')); },
                          Kind::invalidPayload);
}

TEST_F(RepositoryPayloadTest, AMalformedReferenceIsRefusedWithoutTouchingTheDisk) {
    PayloadReference reference = repository.storePayload("x", "text/plain");
    std::filesystem::remove_all(root / "payloads");  // any disk access would now fail otherwise
    PayloadReference upper = reference;
    // The digest keeps its 64 characters, so the uppercase letter alone makes it malformed.
    upper.sha256 = Text(std::string(reference.sha256).replace(0, 1, "A"));
    PayloadReference shortDigest = reference;
    shortDigest.sha256 = Text(std::string(reference.sha256).substr(1));
    PayloadReference tooLarge = reference;
    tooLarge.byteCount = ContextRepository::maximumPayloadBytes + 1;
    for (const PayloadReference& bad : {upper, shortDigest, tooLarge}) {
        expectRepositoryError([&] { repository.payloadData(bad); }, Kind::invalidPayload);
    }
    // The control case: a well-formed reference does reach the disk and gets a different error,
    // which shows that the three refusals above came before any file access.
    EXPECT_THROW(repository.payloadData(reference), FileNotFoundError);
}

// A blob deleted from the folder, or the whole folder gone, reads as the sentence every payload
// failure shows, not as the system's "No such file or directory", and is still "missing" to
// callers that treat a missing payload as unavailable.
TEST_F(RepositoryPayloadTest, AMissingBlobReadsAsTheSentenceOfAnUnavailablePayload) {
    const PayloadReference reference = repository.storePayload("handout", "text/plain");
    const std::string sentence = "A source payload is missing, changed, or invalid.";
    // Only FileNotFoundError is caught. Another exception type leaves the lambda and fails the
    // test, so the type is checked as well as the sentence.
    auto expectMissing = [&](const std::function<void()>& read, const char* what) {
        try {
            read();
            ADD_FAILURE() << what << " did not fail";
        } catch (const FileNotFoundError& error) {
            EXPECT_EQ(std::string(error.what()), sentence) << what;
        }
    };
    // The single file goes first, because once the folder is gone the two cases can no longer be
    // told apart.
    for (bool wholeFolder : {false, true}) {
        if (wholeFolder) {
            std::filesystem::remove_all(root / "payloads");
        } else {
            std::filesystem::remove(blobPath(root, reference));
        }
        expectMissing([&] { repository.payloadData(reference); }, "reading");
        expectMissing([&] { repository.payloadURL(reference); }, "its path");
    }
}

// A library folder that cannot be written to: saving says so in a sentence, for the document
// and for a new payload, and the folder is known to be read-only before anything is tried.
TEST_F(RepositoryPayloadTest, AReadOnlyLibraryFolderSaysItCannotBeSaved) {
    const std::string sentence =
        "This library cannot be saved because its folder is not writable. Make the folder "
        "writable, or open a library in a folder you can write to.";
    EXPECT_TRUE(LibraryFolder::isWritable(root));
    ReadOnlyFolder readOnly(root);
    // Write permission on a folder covers only its own entries, so the payloads folder needs its
    // own guard for the blob store to fail. Both guards are locals and end before the fixture's
    // temporary folder does.
    ReadOnlyFolder readOnlyPayloads(root / "payloads");
    EXPECT_FALSE(LibraryFolder::isWritable(root));
    // A save that succeeds returns "saved", which then fails the comparison with the sentence
    // instead of passing unnoticed.
    auto failure = [](const std::function<void()>& save) -> std::string {
        try {
            save();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "saved";
    };
    EXPECT_EQ(failure([&] {
                  repository.update([](ContextState& state) {
                      state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2026"));
                  });
              }),
              sentence);
    EXPECT_EQ(failure([&] { repository.storePayload("new notes", "text/plain"); }), sentence);
}

TEST_F(RepositoryPayloadTest, ABlobOfTheWrongLengthOrContentFailsVerification) {
    PayloadReference reference = repository.storePayload("twelve bytes", "text/plain");
    PayloadReference longer = reference;
    // The digest is still right and the blob intact; only the recorded length, 13 instead of 12,
    // is wrong.
    longer.byteCount = 13;
    expectRepositoryError([&] { repository.payloadData(longer); }, Kind::invalidPayload);

    // The damage leaves the length alone, so only the digest can reveal it. payloadURL must check
    // it too, or a caller would be handed the path of damaged bytes.
    corruptInPlace(blobPath(root, reference));
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::invalidPayload);
    expectRepositoryError([&] { repository.payloadURL(reference); }, Kind::invalidPayload);
}

TEST_F(RepositoryPayloadTest, LinkedBlobsAndPayloadFoldersAreRefusedAndLeftAlone) {
    PayloadReference reference = repository.storePayload("linked", "text/plain");
    std::filesystem::rename(blobPath(root, reference), temp / "real.blob");
    // The link leads to the genuine bytes, so length and digest would both match if it were
    // followed. The refusal has to come from the link itself.
    std::filesystem::create_symlink(temp / "real.blob", blobPath(root, reference));
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::unsafePath);
    expectRepositoryError([&] { repository.storePayload("linked", "text/plain"); },
                          Kind::unsafePath);
    EXPECT_TRUE(std::filesystem::is_symlink(blobPath(root, reference)));

    std::filesystem::remove(blobPath(root, reference));
    // The remove above deletes the link, not its target. A directory now occupies the blob's name,
    // and a store must neither accept nor replace it.
    std::filesystem::create_directory(blobPath(root, reference));
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::unsafePath);
    expectRepositoryError([&] { repository.storePayload("linked", "text/plain"); },
                          Kind::unsafePath);

    std::filesystem::rename(root / "payloads", temp / "payloads");
    std::filesystem::create_directory_symlink(temp / "payloads", root / "payloads");
    expectRepositoryError([&] { repository.payloadData(reference); }, Kind::unsafePath);
    // Uses new bytes, so the refusal is due to the linked folder and not to the directory left
    // under the first blob's name.
    expectRepositoryError([&] { repository.storePayload("other", "text/plain"); },
                          Kind::unsafePath);
}

TEST_F(RepositoryPayloadTest, ALinkedBlobOfTheLibraryIsListedAsUnavailable) {
    addClass(repository, fixtures::uuid(1));
    StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 1);
    addMaterial(repository, stored);
    const PayloadReference& original = stored.records.revision.original;
    std::filesystem::rename(blobPath(root, original), temp / "real.blob");
    std::filesystem::create_symlink(temp / "real.blob", blobPath(root, original));
    repository.refresh();
    // ASSERT stops the test here, since indexing an empty list on the next line would be
    // undefined. A count of one also shows that the material's text payload, left untouched, is
    // not listed.
    ASSERT_EQ(repository.unavailablePayloads().size(), 1u);
    EXPECT_EQ(repository.unavailablePayloads()[0], original);
}

// A verdict kept from an earlier audit must not hide damage that kept the file's size and
// modification time: the change time still moves.
TEST_F(RepositoryPayloadTest, ABlobCorruptedInPlaceIsListedAtTheNextRefreshAndLeavesAfterRepair) {
    addClass(repository, fixtures::uuid(1));
    StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), 1);
    addMaterial(repository, stored);
    const PayloadReference& original = stored.records.revision.original;

    // Let the blob age past the window in which a verdict is not kept, then audit it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    repository.refresh();
    // This clean audit is the verdict that could wrongly be reused once the blob is damaged.
    EXPECT_TRUE(repository.unavailablePayloads().empty());

    corruptInPlace(blobPath(root, original));
    // Reads verify every time, audit or not.
    expectRepositoryError([&] { repository.payloadData(original); }, Kind::invalidPayload);
    repository.refresh();
    ASSERT_EQ(repository.unavailablePayloads().size(), 1u);
    EXPECT_EQ(repository.unavailablePayloads()[0], original);
    // Another process's repository sees it at its opening too.
    EXPECT_EQ(ContextRepository(root).unavailablePayloads(), repository.unavailablePayloads());

    // Storing the original bytes is the repair: they have the same digest, so the damaged blob is
    // replaced and the library's records need no change.
    repository.storePayload(stored.originalBytes, "application/pdf");
    repository.refresh();
    EXPECT_TRUE(repository.unavailablePayloads().empty());
    EXPECT_EQ(repository.payloadData(original), stored.originalBytes);

    // Damage undone in place is noticed as well.
    corruptInPlace(blobPath(root, original));
    repository.refresh();
    EXPECT_EQ(repository.unavailablePayloads().size(), 1u);
    corruptInPlace(blobPath(root, original));  // the same flip again restores the byte
    repository.refresh();
    EXPECT_TRUE(repository.unavailablePayloads().empty());
}

TEST_F(RepositoryPayloadTest, TheUnavailableListIsInAscendingDigestOrder) {
    addClass(repository, fixtures::uuid(1));
    std::vector<PayloadReference> expected;
    for (std::uint64_t i = 1; i <= 4; ++i) {
        StoredMaterial stored = storeMaterial(repository, fixtures::uuid(1), i);
        addMaterial(repository, stored);
        std::filesystem::remove(blobPath(root, stored.records.revision.original));
        // The text payload is optional in a revision, and dereferencing it relies on storeMaterial
        // having set one. Two blobs go per material, making eight expected entries.
        std::filesystem::remove(blobPath(root, *stored.records.revision.text));
        expected.push_back(stored.records.revision.original);
        expected.push_back(*stored.records.revision.text);
    }
    // The references were collected material by material, so they are sorted by digest string
    // before the comparison, which then checks both completeness and order.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.sha256.str() < b.sha256.str(); });
    repository.refresh();
    EXPECT_EQ(repository.unavailablePayloads(), expected);
}

}  // namespace repository_payload_test
}  // namespace velto
