// The readers that turn tool arguments into checked values, the class checks against the
// grant, and the cleaning of the client's name, in-process over a real library.

#include <gtest/gtest.h>

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeFailure.h"
#include "bridge/BridgeServer.h"
#include "tests/bridge/BridgeTesting.h"

namespace velto::testing {
namespace bridge_arguments_test {

// The BridgeFailure message a reader throws, "(none)" when it accepts, "(other)" otherwise.
template <class Read>
std::string refusalOf(Read&& read) {
    // The BridgeFailure handler has to come first, since the catch-all must be the last handler.
    // Any other exception becomes "(other)", so it shows up as a wrong refusal in the table
    // instead of ending the test.
    try {
        read();
    } catch (const BridgeFailure& failure) {
        return failure.message();
    } catch (...) {
        return "(other)";
    }
    return "(none)";
}

JSONValue arguments(std::string_view json) {
    return decodeJSONValue(json);
}

// Each case pairs a JSON object and its expected refusal with the reader to run, so readers with
// different signatures share one loop.
TEST(BridgeArguments, TextIdentifierAndIntegerReaders) {
    struct Case {
        std::string json;
        std::string refusal;
    };
    // The limit of 8 is in bytes: "éééé" is four characters of two bytes each and just fits.
    const auto text = [](const JSONValue& a) { requiredString(a, "query", 8); };
    // The two bad class_id texts get different messages: the one without dashes has 32 characters
    // and is "Invalid", while the one with a trailing blank has 37 and is "Invalid or missing". A
    // null target_id counts as absent. The default of 500 comes back although it lies outside 1 to
    // 100, so the range applies only to given values, and 100.0 counts as an integer.
    const std::vector<std::pair<Case, std::function<void(const JSONValue&)>>> cases = {
        {{R"({"query":"12345678"})", "(none)"}, text},
        {{R"({"query":"123456789"})", "Invalid or missing query."}, text},
        {{R"({"query":"éééé"})", "(none)"}, text},                      // 8 bytes
        {{R"({"query":"éééé!"})", "Invalid or missing query."}, text},  // 9 bytes
        {{R"({"query":""})", "Invalid or missing query."}, text},
        {{R"({"query":null})", "Invalid or missing query."}, text},
        {{R"({})", "Invalid or missing query."}, text},
        {{R"({"class_id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})", "(none)"},
         [](const JSONValue& a) { requiredUUID(a, "class_id"); }},
        {{R"({"class_id":"0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"})", "Invalid class_id."},
         [](const JSONValue& a) { requiredUUID(a, "class_id"); }},
        {{R"({"class_id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d "})",
          "Invalid or missing class_id."},
         [](const JSONValue& a) { requiredUUID(a, "class_id"); }},
        {{R"({"target_id":null})", "(none)"},
         [](const JSONValue& a) { EXPECT_FALSE(optionalUUID(a, "target_id")); }},
        {{R"({"target_id":7})", "Invalid target_id."},
         [](const JSONValue& a) { optionalUUID(a, "target_id"); }},
        {{R"({})", "(none)"},
         [](const JSONValue& a) { EXPECT_EQ(optionalInteger(a, "limit", 500, 1, 100), 500); }},
        {{R"({"limit":100.0})", "(none)"},
         [](const JSONValue& a) { EXPECT_EQ(optionalInteger(a, "limit", 20, 1, 100), 100); }},
    };
    // The expectations inside some readers report on their own. The comparison here only sees
    // whether the reader threw.
    for (const auto& [entry, read] : cases) {
        EXPECT_EQ(refusalOf([&] { read(arguments(entry.json)); }), entry.refusal) << entry.json;
    }
    // An explicit null is refused here, unlike the null optionalUUID() accepts. 1e300 has no
    // fraction but is far out of range, and 0 and 101 sit just outside the bounds.
    for (std::string_view limit : {"0", "101", "2.5", "\"20\"", "null", "1e300", "[]"}) {
        const JSONValue given = arguments(R"({"limit":)" + std::string(limit) + "}");
        EXPECT_EQ(refusalOf([&] { optionalInteger(given, "limit", 20, 1, 100); }), "Invalid limit.")
            << limit;
    }
}

// Every refusal carries the same message, so the table needs only a yes or no for each value.
TEST(BridgeArguments, InstantsNeedAZoneAndARealDate) {
    // A fraction may have three or nine digits, but a point with no digits is refused, as is a
    // lower-case "t". Month 13 has the right shape and fails as a date. The bare 20250101 is a
    // JSON number, not a string.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"("2025-01-01T00:00:00Z")", true},
        {R"("2025-01-01T00:00:00.250+02:00")", true},
        {R"("2025-01-01T00:00:00.123456789Z")", true},
        {R"("2025-01-01T00:00:00")", false},
        {R"("2025-01-01")", false},
        {R"("2025-13-01T00:00:00Z")", false},
        {R"("2025-01-01T00:00:00.Z")", false},
        {R"("2025-01-01t00:00:00Z")", false},
        {"20250101", false},
        {"null", false},
        {"\"" + std::string(65, '1') + "\"", false},
    };
    for (const auto& [value, accepted] : cases) {
        const JSONValue given = arguments(R"({"event_from":)" + value + "}");
        EXPECT_EQ(
            refusalOf([&] { instant(given, "event_from"); }),
            accepted ? "(none)" : "event_from must be an ISO8601 instant including a timezone.")
            << value;
    }
    // One o'clock at +01:00 is midnight UTC on 1 January 2001, the reference date, hence exactly
    // 0. It proves the offset is subtracted rather than ignored.
    EXPECT_EQ(instant(arguments(R"({"event_until":"2001-01-01T01:00:00+01:00"})"), "event_until")
                  ->secondsSinceReferenceDate,
              0.0);
    // An absent key gives an empty result without throwing, so a caller can tell no bound from a
    // bad one.
    EXPECT_FALSE(instant(arguments("{}"), "event_until"));
}

TEST(BridgeArguments, MaterialIdentifierLists) {
    const std::string a = R"("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")";
    // Differs from the first identifier in its last digit, E against D, and not just in case, so
    // the pair is no duplicate.
    const std::string b = R"("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E")";
    std::string many = "[";
    // The 129 identifiers differ from one another, so the list can only be refused for its length,
    // not for duplicates.
    for (int i = 0; i < 129; ++i) {
        many += (i ? "," : "") + std::string("\"") + fixtures::uuid(i + 1).string() + "\"";
    }
    many += "]";
    // Duplicates are found by value, not by spelling: the same identifier in lower and upper case
    // is still refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[" + a + "," + b + "]", "(none)"},
        {"[]", "Invalid material_ids."},
        {"null", "Invalid material_ids."},
        {"[" + a + ",1]", "Invalid material_ids."},
        {many, "Invalid material_ids."},
        {"[" + a + "," + a + "]", "Duplicate material_ids are not allowed."},
        {"[" + a + ",\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\"]",
         "Duplicate material_ids are not allowed."},
    };
    for (const auto& [value, refusal] : cases) {
        const JSONValue given = arguments(R"({"material_ids":)" + value + "}");
        EXPECT_EQ(refusalOf([&] { optionalMaterialIDs(given); }), refusal) << value;
    }
    // Leaving the key out is allowed, while an empty list or null is not.
    EXPECT_FALSE(optionalMaterialIDs(arguments("{}")));
}

// Walks the checks in order: the shape and size of the list, then the grant's scope, then whether
// the library still has the class.
TEST(BridgeArguments, ClassIdentifiersAreCheckedAgainstTheGrantThenTheLibrary) {
    BridgeLibrary library;
    BridgeSession session;
    RetrievalService retrieval(library.repository());
    ProposalService proposals(library.repository());
    ActiveGrant active = activeGrant(library.repository(), kBridgeGrantID);
    BridgeToolContext context{library.repository(), retrieval,    proposals,        session,
                              kBridgeGrantID,       active.grant, active.connection};
    // A grant naming a class the library no longer has (the library refuses to store one, so
    // this is what a grant read just before the class was deleted looks like).
    const Uuid deleted = fixtures::uuid(103);
    context.grant.allowedClassIDs.push_back(deleted);

    const std::string granted = "\"" + kBridgeClassID.string() + "\"";
    std::string tooMany = "[";
    // All 33 entries are the same granted class, yet the expected message is the one about
    // choosing classes, so the size is judged before repeats are.
    for (int i = 0; i < 33; ++i) tooMany += (i ? "," : "") + granted;
    tooMany += "]";
    const std::string scope = "The selected classes are outside this connection's scope.";
    // A class listed twice is reported as out of scope, although the grant covers it. The deleted
    // class passes the scope check through the grant entry added above and fails only at the
    // library.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[" + granted + "]", "(none)"},
        {"[]", "Choose explicit class_ids."},
        {"{}", "Choose explicit class_ids."},
        {tooMany, "Choose explicit class_ids."},
        {"[" + granted + ",\"x\"]", "Invalid class_ids."},
        {"[" + granted + "," + granted + "]", scope},
        {"[\"" + fixtures::uuid(999).string() + "\"]", scope},
        {"[\"" + deleted.string() + "\"]", "A selected class is unavailable."},
        // Scope is decided first: an absent class outside the grant is out of scope.
        {"[\"" + deleted.string() + "\",\"" + fixtures::uuid(999).string() + "\"]", scope},
    };
    for (const auto& [value, refusal] : cases) {
        const JSONValue given = arguments(R"({"class_ids":)" + value + "}");
        EXPECT_EQ(refusalOf([&] { classIDs(given, context); }), refusal) << value;
    }
    // Unlike material_ids, class_ids may not be left out: a missing key is refused just like an
    // empty list.
    EXPECT_EQ(refusalOf([&] { classIDs(arguments("{}"), context); }), "Choose explicit class_ids.");
}

TEST(BridgeArguments, RememberKeepsEachCitationOnceAndAtMost128) {
    BridgeLibrary library;
    BridgeSession session;
    RetrievalService retrieval(library.repository());
    ProposalService proposals(library.repository());
    BridgeToolContext context{library.repository(), retrieval, proposals, session,
                              kBridgeGrantID,       {},        {}};
    // Citations made here share their class, source and revision and differ only in id, so the
    // identifier alone must keep them apart.
    const auto citation = [](int n) {
        return SourceCitation{.id = fixtures::uuid(5000 + n),
                              .classID = kBridgeClassID,
                              .sourceKind = "material",
                              .sourceID = fixtures::uuid(6000),
                              .revisionID = fixtures::uuid(6001),
                              .payloadSHA256 = "",
                              .locator = SourceLocator::whole(),
                              .label = ""};
    };
    // The repeated citation moves to the end instead of keeping its first place, so 1, 2, 1 leaves
    // 2, 1. The eviction below depends on that order.
    context.remember({citation(1), citation(2), citation(1)});
    ASSERT_EQ(session.deliveredCitations.size(), 2u);
    EXPECT_EQ(session.deliveredCitations[0].id, citation(2).id);
    EXPECT_EQ(session.deliveredCitations[1].id, citation(1).id);

    std::vector<SourceCitation> more;
    // Numbers 3 to 128 are 126 citations. With the two already held, that makes exactly 128.
    for (int n = 3; n <= 128; ++n) more.push_back(citation(n));
    context.remember(more);
    EXPECT_EQ(session.deliveredCitations.size(), 128u);
    // Being full is not an overflow; the flag is set only once a citation has to be dropped.
    EXPECT_FALSE(session.provenanceOverflow);
    // The 129th pushes out the front entry, so the size stays at 128 while the flag records that
    // something was lost.
    context.remember({citation(129)});
    EXPECT_EQ(session.deliveredCitations.size(), 128u);
    EXPECT_TRUE(session.provenanceOverflow);
    EXPECT_EQ(session.deliveredCitations.front().id, citation(1).id);  // 2 was the oldest
    EXPECT_EQ(session.deliveredCitations.back().id, citation(129).id);
}

TEST(BridgeArguments, ClientTextIsCleanedOrDropped) {
    // A control character, a zero-width space and a no-break space each turn into a plain blank,
    // and runs of blanks shrink to one. Text over 128 bytes is dropped whole, not cut: "é" plus
    // 127 letters is 129 bytes and gives nothing. A value that is not a string gives nothing
    // either.
    const std::vector<std::pair<JSONValue, std::optional<std::string>>> cases = {
        {"\tClaude  Desktop\n", "Claude Desktop"},
        {"a\u0007b\u200Bc\u00A0d", "a b c d"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {42, std::nullopt},
        {std::string(128, 'n'), std::string(128, 'n')},
        {" " + std::string(129, 'n') + " ", std::nullopt},
        {"\xC3\xA9" + std::string(127, 'n'), std::nullopt},
    };
    for (const auto& [value, cleaned] : cases) {
        EXPECT_EQ(BridgeServer::sanitizedClientText(value), cleaned) << value.dump();
    }
    // Name and version are joined by a blank only when both exist. With neither, the result is
    // empty rather than an empty string.
    EXPECT_EQ((ClientInfo{"Claude", std::nullopt}.displayValue()), "Claude");
    EXPECT_EQ((ClientInfo{std::nullopt, "1.2"}.displayValue()), "1.2");
    EXPECT_EQ((ClientInfo{"Claude", "1.2"}.displayValue()), "Claude 1.2");
    EXPECT_EQ((ClientInfo{}.displayValue()), std::nullopt);
}

}  // namespace bridge_arguments_test
}  // namespace velto::testing
