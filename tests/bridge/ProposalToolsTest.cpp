#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/library/ProposalService.h"
#include "tests/bridge/ToolSessionTesting.h"

namespace velto::testing {
namespace proposal_tools_test {

using fixtures::uuid;

constexpr const char* kPendingLimit =
    "This connection already has as many proposals waiting for review as it may have (32, or 2 "
    "MiB in all). Propose again after the student has reviewed them in Velto.";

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

    // A bridge process for the proposing grant, handed an initialize and `count` proposals
    // keyed "<tag>-<i>", its input closed.
    std::unique_ptr<BridgeProcess> proposingBridge(const std::string& tag, int count) {
        auto bridge = std::make_unique<BridgeProcess>(std::vector<std::string>{
            "--root", root().string(), "--grant", proposingGrant.string()});
        std::string input = encodeJSONValue({{"jsonrpc", "2.0"},
                                             {"id", 0},
                                             {"method", "initialize"},
                                             {"params", {{"protocolVersion", "2025-06-18"}}}}) +
                            "\n";
        for (int i = 0; i < count; ++i) {
            const std::string key = tag + "-" + std::to_string(i);
            input +=
                encodeJSONValue(
                    {{"jsonrpc", "2.0"},
                     {"id", i + 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "propose_note"}, {"arguments", noteArguments(key)}}}}) +
                "\n";
        }
        bridge->write(input);
        bridge->closeInput();
        return bridge;
    }

    // The tool results of a bridge's proposals, in order, once it has ended.
    static std::vector<ToolReply> proposalReplies(BridgeProcess& bridge) {
        const BridgeRun run = bridge.communicate({});
        EXPECT_EQ(run.status, 0) << run.errors;
        const std::vector<std::string> lines = run.lines();
        std::vector<ToolReply> replies;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const JSONValue result = decodeJSONValue(lines[i]).at("result");
            replies.push_back({result.at("isError").get<bool>(),
                               result.at("content").at(0).at("text").get<std::string>()});
        }
        return replies;
    }

    std::size_t pendingCount() {
        library.repository().refresh();
        std::size_t count = 0;
        for (const AgentProposal& proposal : library.state().proposals)
            count += proposal.state.str() == kProposalPending;
        return count;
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
    for (int b = 0; b < 4; ++b)
        bridges.push_back(proposingBridge("bridge" + std::to_string(b), kProposalsPerBridge));

    std::set<std::string> reported;
    for (auto& bridge : bridges) {
        const std::vector<ToolReply> replies = proposalReplies(*bridge);
        ASSERT_EQ(replies.size(), std::size_t(kProposalsPerBridge));
        for (const ToolReply& reply : replies) {
            ASSERT_FALSE(reply.isError) << reply.text;
            reported.insert(reply.document().at("proposal").at("id").get<std::string>());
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

// An agent proposing the largest notes in a loop is refused once its waiting proposals would
// pass 2 MiB, with a sentence that says what to do; the student's own writes go on, and a
// review gives the agent room again.
TEST_F(ProposalToolsTest, anAgentIsRefusedAtItsBoundWhileTheStudentSavesOn) {
    auto bridge = session(proposingGrant);
    const std::string largest(ProposalService::maximumBodyBytes, 'b');
    int accepted = 0;
    for (; accepted < 64; ++accepted) {
        const ToolReply reply = bridge->call(
            "propose_note", noteArguments("loop-" + std::to_string(accepted), largest));
        if (reply.isError) {
            EXPECT_EQ(reply.text, kPendingLimit);
            break;
        }
    }
    EXPECT_EQ(accepted, 7) << "seven notes of 256 KiB fit in 2 MiB, an eighth does not";
    EXPECT_EQ(pendingCount(), 7u);

    // The student saves a note of 1 MiB.
    library.addHistory(classA, fixtures::uuid(0x70), fixtures::uuid(0x71),
                       std::string(1'048'576, 's'));
    // A retry of a stored proposal is still answered; after a review the agent proposes again.
    bridge->success("propose_note", noteArguments("loop-0", largest));
    ProposalService(library.repository()).reject(library.state().proposals.front().id);
    bridge->success("propose_note", noteArguments("after-review", largest));
    EXPECT_EQ(bridge->refusal("propose_note", noteArguments("one-more", largest)), kPendingLimit);
}

// The bound is decided on the stored document inside the update: four bridges proposing at
// once under one grant leave exactly 32 proposals waiting, and every other call was refused.
TEST_F(ProposalToolsTest, fourBridgesProposingAtOnceStopAt32Waiting) {
    std::vector<std::unique_ptr<BridgeProcess>> bridges;
    for (int b = 0; b < 4; ++b) bridges.push_back(proposingBridge("b" + std::to_string(b), 10));
    int stored = 0, refused = 0;
    for (auto& bridge : bridges) {
        for (const ToolReply& reply : proposalReplies(*bridge)) {
            if (!reply.isError) ++stored;
            if (reply.isError && reply.text == kPendingLimit) ++refused;
        }
    }
    EXPECT_EQ(stored, 32);
    EXPECT_EQ(refused, 8);
    EXPECT_EQ(pendingCount(), 32u);
}

}  // namespace proposal_tools_test
}  // namespace velto::testing
