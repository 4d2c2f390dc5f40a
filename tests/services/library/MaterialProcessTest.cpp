/*
 * Starts two helper processes that revise the same material at once, then checks the library they
 * leave behind. Control runs through their pipes: each child reports ready, waits for go, and
 * prints a line per saved revision. Those lines are then matched against the stored records.
 */
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/services/library/MaterialServiceTesting.h"
#include "tests/support/ChildProcess.h"

namespace velto::testing {
namespace material_process_test {

const std::string kChild = velto::testing::builtPath(VELTO_MATERIAL_CHILD).string();

// One line of a child's output. Stored sequences begin at 1, so the initial 0 cannot pass for a
// real one.
struct Reported {
    std::uint64_t sequence = 0;
    std::string revisionID;
};

// Two processes that both read the library before either writes, then each add revisions of
// one material as fast as they can: every revision must survive with its own sequence, and
// the sequences must run 1, 2, 3, ... without gap or repeat.
TEST_F(MaterialServiceTest, TwoProcessesRevisingOneMaterialKeepEveryRevisionInSequence) {
    SourceMaterial material = service.importMaterial(pickedFile("Notes.txt", "original"), classID,
                                                     std::nullopt, "document");
    constexpr int kRevisionsPerChild = 6;

    std::vector<ChildProcess> children;
    for (const char* tag : {"A", "B"}) {
        std::vector<std::string> args{"revise", root.string(), material.id.string()};
        // Each file gets its own content, such as "revision A0.txt", because bytes equal to the
        // current revision would add nothing and spoil the count.
        for (int i = 0; i < kRevisionsPerChild; ++i) {
            std::string name = std::string(tag) + std::to_string(i) + ".txt";
            args.push_back(pickedFile(name, "revision " + name).string());
        }
        children.push_back(ChildProcess::start(kChild, args));
    }
    // All children must be ready before the first go. In a single loop, one child could finish
    // before the other had read the library.
    for (ChildProcess& child : children) ASSERT_EQ(child.readLine(), "ready");
    for (ChildProcess& child : children) child.writeLine("go");

    std::vector<Reported> reported;
    for (ChildProcess& child : children) {
        for (const std::string& line : child.readAllLines()) {
            std::istringstream words(line);
            std::string word;
            Reported entry;
            words >> word >> entry.sequence >> entry.revisionID;
            ASSERT_EQ(word, "revised") << line;
            reported.push_back(entry);
        }
        EXPECT_EQ(child.exitCode(), 0);
    }
    ASSERT_EQ(reported.size(), 2u * kRevisionsPerChild);

    // This repository last saw revision 1 only.
    repository.refresh();
    std::vector<std::uint64_t> sequences;
    std::set<std::string> storedIDs;
    const MaterialRevision* newest = nullptr;
    for (const MaterialRevision& revision : repository.state().materialRevisions) {
        if (revision.materialID != material.id) continue;
        sequences.push_back(revision.sequence);
        storedIDs.insert(revision.id.string());
        if (!newest || revision.sequence > newest->sequence) newest = &revision;
    }
    std::sort(sequences.begin(), sequences.end());
    // One import plus 2 * 6 revisions makes 13, so the expected list is 1 to 13.
    std::vector<std::uint64_t> expected(1 + 2 * kRevisionsPerChild);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
    EXPECT_EQ(sequences, expected);
    for (const Reported& entry : reported) {
        EXPECT_TRUE(storedIDs.count(entry.revisionID)) << entry.revisionID;
        EXPECT_EQ(storedRevision(*Uuid::parse(entry.revisionID)).sequence, entry.sequence);
    }
    ASSERT_NE(newest, nullptr);
    // The current revision must be the one with the highest sequence, whichever child wrote it.
    EXPECT_EQ(storedMaterial(material.id).currentRevisionID, newest->id);
}

}  // namespace material_process_test
}  // namespace velto::testing
