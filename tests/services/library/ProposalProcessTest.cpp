#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/services/library/ProposalTesting.h"
#include "tests/support/ChildProcess.h"

namespace velto::testing {
namespace proposal_process_test {

const std::string kChild = velto::testing::builtPath(VELTO_PROPOSAL_CHILD).string();

class ProposalProcessTest : public ProposalLibraryTest {};

// Four bridges' worth of processes that all read the library before any of them writes, then
// propose as fast as they can under one grant: every proposal each of them was told about must
// be stored, once, with its own retry key.
TEST_F(ProposalProcessTest, FourProcessesProposingOnOneLibraryLoseNoProposal) {
    constexpr int kProposalsPerChild = 8;
    const std::vector<std::string> tags{"A", "B", "C", "D"};
    std::vector<ChildProcess> children;
    for (const std::string& tag : tags) {
        children.push_back(ChildProcess::start(
            kChild, {"propose", library.repository().rootURL().string(), classID.string(),
                     proposingGrant.string(), tag, std::to_string(kProposalsPerChild)}));
    }
    for (ChildProcess& child : children) ASSERT_EQ(child.readLine(), "ready");
    for (ChildProcess& child : children) child.writeLine("go");

    std::set<std::string> reported;
    for (ChildProcess& child : children) {
        for (const std::string& line : child.readAllLines()) {
            ASSERT_EQ(line.rfind("proposed ", 0), 0u) << line;
            reported.insert(line.substr(9));
        }
        EXPECT_EQ(child.exitCode(), 0);
    }
    ASSERT_EQ(reported.size(), tags.size() * kProposalsPerChild);

    library.repository().refresh();
    std::set<std::string> storedIDs, storedKeys;
    for (const AgentProposal& proposal : library.state().proposals) {
        storedIDs.insert(proposal.id.string());
        storedKeys.insert(proposal.idempotencyKey.str());
    }
    EXPECT_EQ(storedIDs, reported);
    EXPECT_EQ(library.state().proposals.size(), reported.size()) << "none doubled";
    for (const std::string& tag : tags)
        for (int i = 1; i <= kProposalsPerChild; ++i)
            EXPECT_TRUE(storedKeys.count(proposingConnection.string() + ":" + tag + "-" +
                                         std::to_string(i)));
}

}  // namespace proposal_process_test
}  // namespace velto::testing
