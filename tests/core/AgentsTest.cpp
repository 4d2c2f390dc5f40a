/*
 * Checks how agent connections, grants and proposals are written to JSON and read back, and how a
 * grant decides whether it is active. Most tests build a value from the shared constants and pair
 * it with its exact JSON text, with keys in alphabetical order and unset optionals left out. The
 * citation and proposal builders return fresh values, so a test can alter its copy without
 * affecting another. The last test goes the other way, feeding bad JSON to the decoder and
 * checking the member path carried by the error.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model/Agents.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace agents_test {

// Runs while the constants below are initialised, before any test body, so their literals must
// parse.
Uuid id(const char* text) {
    return Uuid::parse(text).value();
}

const Uuid kConnection = id("11111111-1111-4111-8111-111111111111");
const Uuid kGrant = id("22222222-2222-4222-8222-222222222222");
const Uuid kClass = id("33333333-3333-4333-8333-333333333333");
const Uuid kMaterial = id("44444444-4444-4444-8444-444444444444");
const Uuid kProposal = id("55555555-5555-4555-8555-555555555555");

// In seconds: 365 * 24 * 3600.0 = 31,536,000. A margin this wide keeps the comparison with the
// current time independent of how long the test takes.
constexpr double kOneYear = 365 * 24 * 3600.0;
const Instant kCreated{763714740};

TEST(AgentsTest, NewConnectionLeavesOutWhatTheBridgeHasNotRecorded) {
    AgentConnection connection{
        .id = kConnection,
        .name = "Claude",
        .mode = "stdio",
        .capabilities = {"read_context", "propose_note", "propose_study_log"},
    };
    expectCanonicalRoundTrip(
        connection,
        R"({"capabilities":["read_context","propose_note","propose_study_log"],)"
        R"("id":"11111111-1111-4111-8111-111111111111","mode":"stdio","name":"Claude"})");

    // The slash is here because the expected text escapes it as `\/`. The cleared list must still
    // appear as `[]`, unlike an unset optional, whose key vanishes.
    connection.clientVersion = "claude-code 1.2/3";
    connection.verifiedAt = Instant{763714740.5};
    connection.capabilities.clear();
    expectCanonicalRoundTrip(
        connection, R"({"capabilities":[],"clientVersion":"claude-code 1.2\/3",)"
                    R"("id":"11111111-1111-4111-8111-111111111111","mode":"stdio","name":"Claude",)"
                    R"("verifiedAt":763714740.5})");
}

// The input also holds an unknown key, `extra`, which must not stop the read. Encoding again drops
// it along with both nulls, so absent and null end up as the same text.
TEST(AgentsTest, NullOptionalReadsAsAbsent) {
    auto connection = decodeJson<AgentConnection>(
        R"({"capabilities":[],"clientVersion":null,"id":"11111111-1111-4111-8111-111111111111",)"
        R"("mode":"stdio","name":"Claude","verifiedAt":null,"extra":1})");
    EXPECT_EQ(connection.clientVersion, std::nullopt);
    EXPECT_EQ(connection.verifiedAt, std::nullopt);
    EXPECT_EQ(encodeJson(connection, kDocumentJson),
              R"({"capabilities":[],"id":"11111111-1111-4111-8111-111111111111",)"
              R"("mode":"stdio","name":"Claude"})");
}

TEST(AgentsTest, MissingMaterialListDiffersFromEmptyOne) {
    AgentGrant everyMaterial{.id = kGrant,
                             .connectionID = kConnection,
                             .allowedClassIDs = {kClass},
                             .createdAt = kCreated};
    AgentGrant noMaterial = everyMaterial;
    // Engages the optional with an empty vector. Unset, the key is omitted; engaged but empty, it
    // is written as `[]`, and the two grants must compare unequal.
    noMaterial.allowedMaterialIDs.emplace();
    EXPECT_NE(everyMaterial, noMaterial);

    // The tail both grants share, closing brace included. It can follow either prefix because
    // `allowedMaterialIDs` sorts before `connectionID`.
    const std::string common =
        R"("connectionID":"11111111-1111-4111-8111-111111111111","createdAt":763714740,)"
        R"("id":"22222222-2222-4222-8222-222222222222"})";
    expectCanonicalRoundTrip(
        everyMaterial, R"({"allowedClassIDs":["33333333-3333-4333-8333-333333333333"],)" + common);
    expectCanonicalRoundTrip(
        noMaterial,
        R"({"allowedClassIDs":["33333333-3333-4333-8333-333333333333"],"allowedMaterialIDs":[],)" +
            common);
}

TEST(AgentsTest, MakeTakesCreationAndRevocationBeforeTheWindow) {
    // The last four arguments have the same type, so swapping two would still compile. The
    // distinct values 1 to 4 make a swap show up in the field checks.
    auto grant = AgentGrant::make(kGrant, kConnection, {kClass}, std::vector<Uuid>{kMaterial},
                                  Instant{1}, Instant{2}, Instant{3}, Instant{4});
    EXPECT_EQ(grant.createdAt, Instant{1});
    EXPECT_EQ(grant.revokedAt, Instant{2});
    EXPECT_EQ(grant.eventFrom, Instant{3});
    EXPECT_EQ(grant.eventUntil, Instant{4});
    expectCanonicalRoundTrip(
        grant,
        R"({"allowedClassIDs":["33333333-3333-4333-8333-333333333333"],)"
        R"("allowedMaterialIDs":["44444444-4444-4444-8444-444444444444"],)"
        R"("connectionID":"11111111-1111-4111-8111-111111111111","createdAt":1,"eventFrom":3,)"
        R"("eventUntil":4,"id":"22222222-2222-4222-8222-222222222222","revokedAt":2})");
}

TEST(AgentsTest, IsActiveLooksAtRevocationAlone) {
    Instant now = Instant::now();
    AgentGrant expiredWindow{.id = kGrant,
                             .connectionID = kConnection,
                             .eventUntil = Instant{now.secondsSinceReferenceDate - kOneYear},
                             .createdAt = kCreated};
    // The window closed a year ago, yet the grant still counts as active: `isActive` does not
    // answer whether the event window is open.
    EXPECT_TRUE(expiredWindow.isActive());

    AgentGrant revokedInFuture = expiredWindow;
    // Clearing the window end leaves `revokedAt` as the only possible cause of the false result. A
    // revocation dated a year ahead already counts, so its presence matters, not its time.
    revokedInFuture.eventUntil.reset();
    revokedInFuture.revokedAt = Instant{now.secondsSinceReferenceDate + kOneYear};
    EXPECT_FALSE(revokedInFuture.isActive());
}

SourceCitation transcriptCitation() {
    return SourceCitation{
        .id = id("66666666-6666-4666-8666-666666666666"),
        .classID = kClass,
        .sourceKind = "transcript",
        .sourceID = id("77777777-7777-4777-8777-777777777777"),
        .revisionID = id("88888888-8888-4888-8888-888888888888"),
        .payloadSHA256 = std::string(64, 'a'),
        .locator = SourceLocator::cues(4, 7),
        .label = "Lecture 3",
    };
}

// Leaves both lists and the optional members unset, so tests can add only what they need.
// Designated initialisers must follow the declaration order of the fields.
AgentProposal pendingProposal() {
    return AgentProposal{
        .id = kProposal,
        .classID = kClass,
        .agentIdentity = "Claude",
        .targetKind = "note",
        .idempotencyKey = "key-1",
        .title = "Summary",
        .body = "Line one\nline two",
        .state = "pending",
        .createdAt = kCreated,
    };
}

TEST(AgentsTest, PendingProposalAlwaysWritesItsLists) {
    // The body holds a real newline, while `\n` inside the raw string is two characters, the JSON
    // escape.
    expectCanonicalRoundTrip(
        pendingProposal(),
        R"({"agentIdentity":"Claude","body":"Line one\nline two","citations":[],)"
        R"("classID":"33333333-3333-4333-8333-333333333333","contextManifest":[],)"
        R"("createdAt":763714740,"id":"55555555-5555-4555-8555-555555555555",)"
        R"("idempotencyKey":"key-1","state":"pending","targetKind":"note","title":"Summary"})");
}

TEST(AgentsTest, ReviewedCorrectionRoundTrips) {
    AgentProposal proposal = pendingProposal();
    proposal.targetID = kMaterial;
    proposal.expectedVersion = 0;  // zero is a version, not an absence
    proposal.citations = {transcriptCitation()};
    // Two equal citations, same id included, so the list carries a duplicate.
    proposal.contextManifest = {transcriptCitation(), transcriptCitation()};
    proposal.state = "accepted";
    proposal.reviewedAt = Instant{763714800.125};

    // The expected text comes from the encoder itself, so the searches below pin the new members
    // independently. The trailing comma in each pattern marks the end of the value: `0,` would not
    // match `0.5`.
    std::string json = encodeJson(proposal, kDocumentJson);
    EXPECT_NE(json.find(R"("expectedVersion":0,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("reviewedAt":763714800.125,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("targetID":"44444444-4444-4444-8444-444444444444",)"), std::string::npos)
        << json;
    expectCanonicalRoundTrip(proposal, json);
}

// Discards the decoded value so that decoders for different types fit the one function pointer
// type in `Case`. Exceptions pass through to the caller.
template <class T>
void decodeAs(std::string_view json) {
    decodeJson<T>(json);
}

TEST(AgentsTest, MalformedMembersFailTheRead) {
    const std::string pending = encodeJson(pendingProposal(), kDocumentJson);
    // Puts the member first and drops the old opening brace with `substr(1)`, giving
    // `{"expectedVersion":-1,"agentIdentity":...`. For `citations` the key then occurs twice, and
    // the expected path `citations[0].id` requires the inserted one to be read.
    auto proposalWith = [&](const std::string& member) {
        return "{" + member + "," + pending.substr(1);
    };
    struct Case {
        void (*decode)(std::string_view);
        std::string json;
        std::string failingMember;
    };
    const Case cases[] = {
        {decodeAs<AgentProposal>, proposalWith(R"("expectedVersion":-1)"), "expectedVersion"},
        {decodeAs<AgentProposal>, proposalWith(R"("expectedVersion":1.5)"), "expectedVersion"},
        {decodeAs<AgentProposal>, proposalWith(R"("expectedVersion":"1")"), "expectedVersion"},
        {decodeAs<AgentProposal>, proposalWith(R"("reviewedAt":"2025-03-14")"), "reviewedAt"},
        {decodeAs<AgentProposal>, proposalWith(R"("citations":[{}])"), "citations[0].id"},
        {decodeAs<AgentConnection>,
         R"({"capabilities":"read_context","id":"11111111-1111-4111-8111-111111111111",)"
         R"("mode":"stdio","name":"Claude"})",
         "capabilities"},
        {decodeAs<AgentConnection>,
         R"({"capabilities":[],"id":"11111111-1111-4111-8111-111111111111","name":"Claude"})",
         "mode"},
        {decodeAs<AgentGrant>,
         R"({"allowedClassIDs":[],"connectionID":"11111111-1111-4111-8111-111111111111",)"
         R"("id":"22222222-2222-4222-8222-222222222222"})",
         "createdAt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            c.decode(c.json);
            // Reached only if the decoder accepted the input. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.path(), c.failingMember);
        }
    }
}

}  // namespace agents_test
}  // namespace velto
