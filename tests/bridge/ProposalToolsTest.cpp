#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bridge/ToolSessionTesting.h"

namespace velto::testing {
namespace proposal_tools_test {

using fixtures::uuid;

constexpr const char* kContextBound =
    "This session exceeds the proposal context bound. Start a new scoped session with fewer "
    "sources before proposing a reviewed outcome.";

class ProposalToolsTest : public ToolLibraryTest {
  protected:
    JSONValue noteArguments(const std::string& key, const std::string& body = "A body") const {
        return {{"class_id", classA.string()},
                {"title", "A title"},
                {"body", body},
                {"idempotency_key", key}};
    }
};

TEST_F(ProposalToolsTest, aProposalIsPendingUnderTheConnectionsKeyAndRetriesAreIdempotent) {
    auto bridge = session(proposingGrant);
    JSONValue arguments = noteArguments("retry-1");
    arguments["citations"] = {encodedJSONValue(textCitation(9))};
    arguments["target_id"] = nullptr;
    const JSONValue first = bridge->success("propose_note", arguments);
    EXPECT_EQ(first.at("review_required"), true);
    EXPECT_EQ(first.at("class_history_changed"), false);
    const JSONValue& proposal = first.at("proposal");
    EXPECT_EQ(proposal.at("idempotencyKey"), proposingConnection.string() + ":retry-1");
    EXPECT_EQ(proposal.at("state"), "pending");
    EXPECT_EQ(proposal.at("agentIdentity"), "Claude");
    EXPECT_EQ(proposal.at("targetKind"), "note");
    EXPECT_FALSE(proposal.contains("targetID"));
    EXPECT_TRUE(proposal.at("contextManifest").empty()) << "nothing was delivered yet";

    EXPECT_EQ(bridge->success("propose_note", arguments).at("proposal").at("id"),
              proposal.at("id"));
    JSONValue changed = arguments;
    changed["body"] = "Another body";
    EXPECT_EQ(bridge->refusal("propose_note", changed),
              "This retry key was already used for a different proposal.");

    library.repository().refresh();
    ASSERT_EQ(library.state().proposals.size(), 1u);
    EXPECT_TRUE(library.state().activities.size() == 1u) << "history is unchanged";

    const JSONValue studyLog = bridge->success("propose_study_log", noteArguments("log-1"));
    EXPECT_EQ(studyLog.at("proposal").at("targetKind"), "study_log");
}

TEST_F(ProposalToolsTest, aCorrectionOfAChangedEntryIsStale) {
    auto bridge = session(proposingGrant);
    JSONValue correction = noteArguments("fix-1");
    correction["target_id"] = entryID.string();
    correction["expected_version"] = 1;
    bridge->success("propose_note", correction);

    library.repository().update([&](ContextState& state) {
        for (ActivityEntry& entry : state.activities) {
            if (entry.id != entryID) continue;
            entry.version = 2;
            entry.revisionID = uuid(0x52);
            entry.body = "Corrected by the student.";
            entry.content = std::nullopt;
        }
    });
    correction["idempotency_key"] = "fix-2";
    EXPECT_EQ(bridge->refusal("propose_note", correction),
              "The target has changed. Review a new proposal against its current version.");
}

// The 128 newest delivered citations are remembered; the 129th distinct one makes every later
// proposal of the session unprovable, whatever its arguments.
TEST_F(ProposalToolsTest, after129DeliveredCitationsProposalsAreRefused) {
    auto bridge = session(proposingGrant);
    for (std::int64_t length = 1; length <= 128; ++length) {
        bridge->success("get_source_passage",
                        {{"citation", encodedJSONValue(textCitation(length))}});
    }
    const JSONValue full = bridge->success("propose_note", noteArguments("at-128"));
    EXPECT_EQ(full.at("proposal").at("contextManifest").size(), 128u);

    bridge->success("get_source_passage", {{"citation", encodedJSONValue(textCitation(129))}});
    EXPECT_EQ(bridge->refusal("propose_note", noteArguments("at-129")), kContextBound);
    JSONValue unexpected = noteArguments("at-129");
    unexpected["unexpected"] = true;
    EXPECT_EQ(bridge->refusal("propose_study_log", unexpected), kContextBound);
    // Reading goes on; the flag stays for the rest of the session, even after initialize.
    bridge->success("list_classes");
    bridge->request("initialize", {{"protocolVersion", "2025-06-18"}});
    EXPECT_EQ(bridge->refusal("propose_note", noteArguments("again")), kContextBound);

    library.repository().refresh();
    EXPECT_EQ(library.state().proposals.size(), 1u);
}

// Four bridge processes, each with its own connection key space under one grant, propose at
// once: every proposal each of them reported is stored, once.
TEST_F(ProposalToolsTest, fourBridgesProposingConcurrentlyLoseNoProposal) {
    constexpr int kProposalsPerBridge = 6;
    std::vector<std::unique_ptr<BridgeProcess>> bridges;
    for (int b = 0; b < 4; ++b) {
        bridges.push_back(std::make_unique<BridgeProcess>(std::vector<std::string>{
            "--root", root().string(), "--grant", proposingGrant.string()}));
    }
    for (int b = 0; b < 4; ++b) {
        std::string input = encodeJSONValue({{"jsonrpc", "2.0"},
                                             {"id", 0},
                                             {"method", "initialize"},
                                             {"params", {{"protocolVersion", "2025-06-18"}}}}) +
                            "\n";
        for (int i = 0; i < kProposalsPerBridge; ++i) {
            const std::string key = "bridge" + std::to_string(b) + "-" + std::to_string(i);
            input +=
                encodeJSONValue(
                    {{"jsonrpc", "2.0"},
                     {"id", i + 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "propose_note"}, {"arguments", noteArguments(key)}}}}) +
                "\n";
        }
        bridges[std::size_t(b)]->write(input);
        bridges[std::size_t(b)]->closeInput();
    }

    std::set<std::string> reported;
    for (auto& bridge : bridges) {
        const BridgeRun run = bridge->communicate({});
        EXPECT_EQ(run.status, 0) << run.errors;
        const std::vector<std::string> lines = run.lines();
        ASSERT_EQ(lines.size(), std::size_t(kProposalsPerBridge + 1));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const JSONValue result = decodeJSONValue(lines[i]).at("result");
            ASSERT_FALSE(result.at("isError").get<bool>()) << lines[i];
            const JSONValue document =
                decodeJSONValue(result.at("content").at(0).at("text").get<std::string>());
            reported.insert(document.at("proposal").at("id").get<std::string>());
        }
    }
    ASSERT_EQ(reported.size(), 4u * kProposalsPerBridge);

    library.repository().refresh();
    std::set<std::string> stored;
    for (const AgentProposal& proposal : library.state().proposals)
        stored.insert(proposal.id.string());
    EXPECT_EQ(stored, reported);
    EXPECT_EQ(library.state().proposals.size(), reported.size());
}

}  // namespace proposal_tools_test
}  // namespace velto::testing
