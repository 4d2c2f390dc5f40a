/*
 * Runs the bridge's reading tools through sessions opened on a grant that covers class A only.
 * Each test makes tool calls in one session and then compares the replies, the library's stored
 * state or the access audit file with what the fixture holds. A session carries state between
 * calls: the first successful read records the client, and delivered citations build up until a
 * proposal shows them. The order of calls inside a test is therefore part of what it checks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bridge/ToolSessionTesting.h"

namespace velto::testing {
namespace reading_tools_test {

using fixtures::uuid;

class ReadingToolsTest : public ToolLibraryTest {
  protected:
    // The access audit's events, oldest first.
    JSONValue auditEvents() {
        // The file is read afresh on each call, so the result shows the audit as it stands at that
        // moment. Binary mode keeps the bytes as written.
        std::ifstream file(root() / "agent-access.json", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        return decodeJSONValue(text);
    }
};

TEST_F(ReadingToolsTest, listClassesShowsOnlyTheGrantsClassesAndTheirMetadata) {
    auto bridge = session(proposingGrant);
    // Read before the call, because a session's first successful read leads to a write that raises
    // the stored revision by one. The reply must carry the revision that the listing was read at.
    const std::uint64_t revision = library.state().revision;
    const JSONValue result = bridge->success("list_classes");
    ASSERT_EQ(result.at("classes").size(), 1u);
    const JSONValue& listed = result.at("classes").at(0);
    EXPECT_EQ(listed.at("id"), classA.string());
    EXPECT_EQ(listed.at("courseCode"), "CS 101");
    // The key itself must be missing; a null value would fail here.
    EXPECT_FALSE(listed.contains("recordingDestination"));
    EXPECT_FALSE(listed.contains("driveFolder"));
    EXPECT_EQ(result.at("repository_revision"), revision);
    EXPECT_EQ(result.at("mode"), "live_local_retrieval");
}

TEST_F(ReadingToolsTest, listMaterialsPagesInIdentifierOrder) {
    auto bridge = session(proposingGrant);
    // With three materials and a limit of 2, this page covers positions 0 and 1 and points to
    // offset 2. The next page holds one item, reaches the total of 3 and so ends the paging.
    const JSONValue firstPage =
        bridge->success("list_materials", {{"class_id", classA.string()}, {"limit", 2}});
    ASSERT_EQ(firstPage.at("materials").size(), 2u);
    // Titles run Charlie, Bravo, Alpha in identifier order: the title plays no part.
    EXPECT_EQ(firstPage.at("materials").at(0).at("id"), uuid(0x10).string());
    EXPECT_EQ(firstPage.at("materials").at(1).at("id"), uuid(0x20).string());
    EXPECT_EQ(firstPage.at("materials").at(0).at("title"), "Charlie");
    EXPECT_EQ(firstPage.at("materials").at(0).at("revision_id"), uuid(0x11).string());
    EXPECT_EQ(firstPage.at("materials").at(0).at("extraction_state"), "ready");
    // The total counts the class's materials, not the page, so it stays 3 even for an offset past
    // the end.
    EXPECT_EQ(firstPage.at("total"), 3);
    EXPECT_EQ(firstPage.at("next_offset"), 2);

    const JSONValue lastPage = bridge->success(
        "list_materials", {{"class_id", classA.string()}, {"limit", 2}, {"offset", 2}});
    ASSERT_EQ(lastPage.at("materials").size(), 1u);
    EXPECT_EQ(lastPage.at("materials").at(0).at("id"), uuid(0x30).string());
    // On the last page next_offset is present and null. A search page differs: it leaves
    // nextOffset out when there is no further page.
    ASSERT_TRUE(lastPage.contains("next_offset"));
    EXPECT_TRUE(lastPage.at("next_offset").is_null());

    // An offset past the end is valid and gives an empty page, not a refusal.
    const JSONValue beyond =
        bridge->success("list_materials", {{"class_id", classA.string()}, {"offset", 50}});
    EXPECT_TRUE(beyond.at("materials").empty());
    EXPECT_TRUE(beyond.at("next_offset").is_null());
    EXPECT_EQ(beyond.at("total"), 3);
}

TEST_F(ReadingToolsTest, aSearchResultsCitationURLResolvesToTheSamePassage) {
    auto bridge = session(proposingGrant);
    const JSONValue page = bridge->success("search_class_context",
                                           {{"class_ids", {classA.string()}}, {"query", "alpha"}});
    ASSERT_EQ(page.at("results").size(), 1u);
    EXPECT_EQ(page.at("mode"), "live_local_retrieval");
    EXPECT_FALSE(page.contains("nextOffset"));
    const JSONValue& found = page.at("results").at(0);
    const std::string link = found.at("citation_url");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(link.rfind("velto://citation/", 0), 0u);

    const JSONValue byLink = bridge->success("resolve_citation", {{"citation_url", link}});
    EXPECT_EQ(byLink.at("citation"), found.at("citation"));
    EXPECT_EQ(byLink.at("text"), "Recursion, alpha notes.");
    EXPECT_EQ(byLink.at("citation_url"), link);
    const JSONValue byRecord =
        bridge->success("get_source_passage", {{"citation", found.at("citation")}});
    EXPECT_EQ(byRecord, byLink) << "the two resolving tools behave identically";
}

TEST_F(ReadingToolsTest, outOfScopeSourcesAreRefused) {
    auto bridge = session(proposingGrant);
    // The citation names class B and one of its materials, while its hash is borrowed from
    // textCitation(5). The expected answer is the scope sentence and not the one for an invalid
    // citation.
    SourceCitation otherClass = RetrievalService::citation(
        classB, kMaterialSourceKind, uuid(0x40), uuid(0x41), textCitation(5).payloadSHA256.str(),
        SourceLocator::whole(), "Other");
    EXPECT_EQ(bridge->refusal("get_source_passage", {{"citation", encodedJSONValue(otherClass)}}),
              "The selected classes are outside this connection's scope.");
    // Class B's own material never turns up in a search of class A.
    const JSONValue page = bridge->success(
        "search_class_context", {{"class_ids", {classA.string()}}, {"query", "class B"}});
    for (const JSONValue& result : page.at("results"))
        EXPECT_NE(result.at("citation").at("classID"), classB.string());
}

TEST_F(ReadingToolsTest, aRevokedGrantTurnsTheNextCallIntoADeniedError) {
    auto bridge = session(proposingGrant);
    bridge->success("list_classes");
    // The session stays open across the revocation, so the next call shows that the grant is
    // checked per call and not just when the session starts.
    library.revokeGrant(proposingGrant);

    const ToolReply reply = bridge->call("list_classes");
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.text, "The connection grant is unavailable or revoked.");
    const JSONValue events = auditEvents();
    // The size is unsigned, so with fewer than two events the index size() - 2 would wrap round;
    // the assertion stops the test first.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.at(events.size() - 2).at("outcome"), "allowed");
    EXPECT_EQ(events.back().at("outcome"), "denied");
    EXPECT_EQ(events.back().at("tool"), "list_classes");
    EXPECT_EQ(events.back().at("grant"), proposingGrant.string());
}

TEST_F(ReadingToolsTest, theFirstSuccessfulReadRecordsTheClientOnce) {
    auto bridge = session(proposingGrant);
    const std::uint64_t before = library.state().revision;
    // A refused read and a proposal record nothing.
    bridge->refusal("list_materials", JSONValue::object());
    bridge->success(
        "propose_note",
        {{"class_id", classA.string()}, {"title", "T"}, {"body", "B"}, {"idempotency_key", "k"}});
    EXPECT_FALSE(storedConnection(proposingConnection).verifiedAt);
    // From a starting revision of 10, the proposal makes it 11, the first successful read makes it
    // 12, and the reads after that leave it at 12.
    EXPECT_EQ(library.state().revision, before + 1) << "only the proposal's own update";

    bridge->success("list_classes");
    // The client record is not part of the reply, so settle() comes before the stored state is
    // examined, here and after the later reads.
    bridge->settle();
    const AgentConnection& recorded = storedConnection(proposingConnection);
    EXPECT_EQ(library.state().revision, before + 2);
    EXPECT_EQ(recorded.clientVersion, std::optional<Text>(Text("TestClient 1.2")));
    ASSERT_TRUE(recorded.verifiedAt);

    // One of these tools has not yet succeeded in this session, so the record is not made once per
    // tool.
    bridge->success("list_materials", {{"class_id", classA.string()}});
    bridge->success("list_classes");
    bridge->settle();
    storedConnection(proposingConnection);
    EXPECT_EQ(library.state().revision, before + 2) << "later reads write nothing";
}

TEST_F(ReadingToolsTest, searchAndResolutionDeliverCitationsOnce) {
    auto bridge = session(proposingGrant);
    const JSONValue arguments = {{"class_ids", {classA.string()}}, {"query", "recursion"}};
    const JSONValue page = bridge->success("search_class_context", arguments);
    // Two results are needed for the order check below: with a single one, the oldest and the
    // newest citation would be the same.
    ASSERT_GE(page.at("results").size(), 2u);
    bridge->success("search_class_context", arguments);
    // For results r0 and r1, both searches deliver r0, r1. Asking for r0 again moves it to the
    // end, so the manifest reads r1, r0 and still has two entries.
    bridge->success("get_source_passage", {{"citation", page.at("results").at(0).at("citation")}});

    // The context manifest of a proposal shows what the session delivered: each citation
    // once, the re-requested one newest.
    const JSONValue proposed = bridge->success(
        "propose_note",
        {{"class_id", classA.string()}, {"title", "T"}, {"body", "B"}, {"idempotency_key", "k"}});
    const JSONValue& manifest = proposed.at("proposal").at("contextManifest");
    ASSERT_EQ(manifest.size(), page.at("results").size());
    EXPECT_EQ(manifest.back().at("id"), page.at("results").at(0).at("citation").at("id"));
}

}  // namespace reading_tools_test
}  // namespace velto::testing
