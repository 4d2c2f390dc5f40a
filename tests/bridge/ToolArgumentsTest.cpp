/*
 * Pins down how the bridge judges tool arguments: the sentence for each bad value, the extreme
 * values that still pass, and the order of the capability check and the tool name lookup. The
 * refusals are rows of a table, mostly made by changing one field of a valid search or note, and
 * they run through a single session. The grant behind that session may both read and propose, so a
 * missing capability cannot hide an argument error. The last test swaps in narrower grants to look
 * at that check by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bridge/ToolSessionTesting.h"

namespace velto::testing {
namespace tool_arguments_test {

using fixtures::uuid;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ToolArgumentsTest : public ToolLibraryTest {};

// One table row: the call to make and the sentence it must be refused with. The pointers refer to
// string literals, so the row owns no text and nothing needs freeing.
struct Refusal {
    const char* tool;
    JSONValue arguments;
    const char* message;
};

// Every refusal of the argument readers, with its exact text, through one session of the real
// bridge: the agent sees these sentences word for word.
TEST_F(ToolArgumentsTest, everyArgumentRefusalHasItsExactText) {
    // The grant covers a but not b. A search over both is refused as a whole; it is not narrowed
    // to a.
    const std::string a = classA.string(), b = classB.string();
    // Given twice in one row, this id gets a sentence about duplicates. A class id given twice
    // gets the scope sentence instead.
    const std::string m = uuid(0x10).string();
    const JSONValue search = {{"class_ids", {a}}, {"query", "recursion"}};
    // Copies the valid search and sets one key, adding it if the base lacks it, so the refusal can
    // be traced to that key. Passing nullptr keeps the key with a null value, which is not the
    // same as leaving it out: a null material_ids is refused, while the base search without one is
    // valid.
    auto searchWith = [&](const char* key, JSONValue value) {
        JSONValue arguments = search;
        arguments[key] = std::move(value);
        return arguments;
    };
    const JSONValue note = {
        {"class_id", a}, {"title", "A title"}, {"body", "A body"}, {"idempotency_key", "key-1"}};
    // Does the same for a note. The base has no expected_version or citations, so rows that name
    // them add an optional field with a bad value, and an explicit null is refused there as well.
    auto noteWith = [&](const char* key, JSONValue value) {
        JSONValue arguments = note;
        arguments[key] = std::move(value);
        return arguments;
    };
    // A well-formed link, so the row that sends it along with a null citation is refused for
    // supplying two keys. A null citation counts as supplied.
    const std::string link = CitationLink::url(textCitation(9));
    const char* const kInvalidCitation =
        "The citation does not identify a valid passage in this revision.";

    // Many rows sit just outside a bound: a limit of 0 or 101 for materials, 51 for a search, a
    // query of 4,097 characters. Text fields fail in two stages with different sentences. A
    // class_id of 37 characters is longer than the 36 of a written UUID and is "Invalid or missing
    // class_id.", as are an empty string and a number. The value "not-a-uuid" passes that stage,
    // fails to parse and is "Invalid class_id.". When changing a bound, change its row here and
    // the matching value in the test of passing values below.
    const std::vector<Refusal> refusals = {
        {"no_such_tool", JSONValue::object(), "Unknown tool."},
        {"list_classes", {{"class_id", JSONValue::object()}}, "Unexpected tool argument."},
        {"list_materials", {{"class_id", a}, {"query", "x"}}, "Unexpected tool argument."},
        {"list_materials", JSONValue::object(), "Invalid or missing class_id."},
        {"list_materials", {{"class_id", ""}}, "Invalid or missing class_id."},
        {"list_materials", {{"class_id", 7}}, "Invalid or missing class_id."},
        {"list_materials", {{"class_id", std::string(37, 'a')}}, "Invalid or missing class_id."},
        {"list_materials", {{"class_id", "not-a-uuid"}}, "Invalid class_id."},
        {"list_materials", {{"class_id", a}, {"limit", 0}}, "Invalid limit."},
        {"list_materials", {{"class_id", a}, {"limit", 101}}, "Invalid limit."},
        {"list_materials", {{"class_id", a}, {"limit", 2.5}}, "Invalid limit."},
        {"list_materials", {{"class_id", a}, {"limit", "20"}}, "Invalid limit."},
        {"list_materials", {{"class_id", a}, {"limit", nullptr}}, "Invalid limit."},
        {"list_materials", {{"class_id", a}, {"offset", -1}}, "Invalid offset."},
        {"list_materials", {{"class_id", a}, {"offset", 100'001}}, "Invalid offset."},
        {"search_class_context", {{"query", "x"}}, "Choose explicit class_ids."},
        {"search_class_context", searchWith("class_ids", JSONValue::array()),
         "Choose explicit class_ids."},
        {"search_class_context", searchWith("class_ids", a), "Choose explicit class_ids."},
        {"search_class_context", searchWith("class_ids", {a, 3}), "Invalid class_ids."},
        {"search_class_context", searchWith("query", ""), "Invalid or missing query."},
        {"search_class_context", searchWith("query", std::string(4'097, 'q')),
         "Invalid or missing query."},
        {"search_class_context", searchWith("limit", 51), "Invalid limit."},
        {"search_class_context", searchWith("material_ids", JSONValue::array()),
         "Invalid material_ids."},
        {"search_class_context", searchWith("material_ids", nullptr), "Invalid material_ids."},
        {"search_class_context", searchWith("material_ids", {"x"}), "Invalid material_ids."},
        {"search_class_context", searchWith("material_ids", {m, m}),
         "Duplicate material_ids are not allowed."},
        {"search_class_context", searchWith("event_from", "2025-01-01T00:00:00"),
         "event_from must be an ISO8601 instant including a timezone."},
        {"search_class_context", searchWith("event_from", "2025-01-01"),
         "event_from must be an ISO8601 instant including a timezone."},
        {"search_class_context", searchWith("event_from", 1'700'000'000),
         "event_from must be an ISO8601 instant including a timezone."},
        {"search_class_context", searchWith("event_until", std::string(65, '2')),
         "event_until must be an ISO8601 instant including a timezone."},
        {"search_class_context",
         [&] {
             // searchWith sets one key, but this row needs two, so a lambda called on the spot
             // builds it. Both instants are valid by themselves; February as the start and January
             // as the end break only the rule on their order.
             JSONValue arguments = searchWith("event_from", "2025-02-01T00:00:00Z");
             arguments["event_until"] = "2025-01-01T00:00:00Z";
             return arguments;
         }(),
         "event_from must not be later than event_until."},
        {"get_source_passage", JSONValue::object(), "Supply exactly one citation or citation_url."},
        {"get_source_passage",
         {{"citation", nullptr}, {"citation_url", link}},
         "Supply exactly one citation or citation_url."},
        {"resolve_citation", {{"citation_url", ""}}, "Invalid or missing citation_url."},
        {"resolve_citation",
         {{"citation_url", std::string(16'385, 'x')}},
         "Invalid or missing citation_url."},
        {"resolve_citation", {{"citation_url", "not a link at all"}}, "Invalid citation_url."},
        // A citation that does not decode, as a record or as a link's token ("e30" is "{}",
        // "YWJj" is "abc"), is an invalid citation.
        {"get_source_passage", {{"citation", JSONValue::object()}}, kInvalidCitation},
        {"get_source_passage", {{"citation", nullptr}}, kInvalidCitation},
        {"get_source_passage", {{"citation", {{"id", "x"}}}}, kInvalidCitation},
        {"resolve_citation", {{"citation_url", "velto://citation/e30"}}, kInvalidCitation},
        {"resolve_citation", {{"citation_url", "velto://citation/YWJj"}}, kInvalidCitation},
        {"propose_note", noteWith("unexpected", 1), "Unexpected tool argument."},
        {"propose_note", noteWith("title", std::string(513, 't')), "Invalid or missing title."},
        {"propose_note", noteWith("body", ""), "Invalid or missing body."},
        {"propose_note", noteWith("idempotency_key", std::string(201, 'k')),
         "Invalid or missing idempotency_key."},
        {"propose_note", noteWith("target_id", "nope"), "Invalid target_id."},
        {"propose_note", noteWith("expected_version", 0), "Invalid expected_version."},
        {"propose_note", noteWith("expected_version", 1'000'000'001), "Invalid expected_version."},
        {"propose_note", noteWith("expected_version", 2.5), "Invalid expected_version."},
        {"propose_note", noteWith("expected_version", nullptr), "Invalid expected_version."},
        {"propose_note", noteWith("citations", JSONValue::object()), "Invalid citations."},
        {"propose_note", noteWith("citations", nullptr), "Invalid citations."},
        {"propose_note",
         noteWith("citations",
                  JSONValue(std::vector<JSONValue>(33, encodedJSONValue(textCitation(9))))),
         "Invalid citations."},
        // Scope: the grant covers class A only; a class it does not cover is refused before
        // anything is read, and so is one the library lacks.
        {"list_materials",
         {{"class_id", b}},
         "The selected classes are outside this connection's scope."},
        {"search_class_context", searchWith("class_ids", {a, b}),
         "The selected classes are outside this connection's scope."},
        {"search_class_context", searchWith("class_ids", {a, a}),
         "The selected classes are outside this connection's scope."},
        {"propose_study_log", noteWith("class_id", b),
         "The selected classes are outside this connection's scope."},
    };

    // All rows share this session, so the table also shows that a refused call leaves the session
    // able to answer the next one.
    auto bridge = session(proposingGrant);
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. The
    // printed arguments are cut to 200 characters because some rows carry thousands.
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(bridge->refusal(refusal.tool, refusal.arguments), refusal.message)
            << refusal.tool << " " << encodeJSONValue(refusal.arguments).substr(0, 200);
    }
}

TEST_F(ToolArgumentsTest, boundaryValuesThatPass) {
    auto bridge = session(proposingGrant);
    const std::string a = classA.string();
    // Query length and limit are both at their maximum here; one more of either, 4,097 or 51, is
    // refused in the table above.
    bridge->success("search_class_context",
                    {{"class_ids", {a}}, {"query", std::string(4'096, 'q')}, {"limit", 50}});
    // Both ways of giving the timezone are accepted, Z and a numeric offset, and so are fractional
    // seconds. The same instant without a timezone is refused in the table.
    for (const char* from : {"2025-01-01T00:00:00Z", "2025-01-01T00:00:00.250+02:00"}) {
        const JSONValue page =
            bridge->success("search_class_context",
                            {{"class_ids", {a}}, {"query", "recursion"}, {"event_from", from}});
        // A start bound alone is enough for the reply to carry this key.
        EXPECT_TRUE(page.contains("time_filter_semantics")) << from;
    }
    // The start must not be later than the end, so equal bounds are still a valid range.
    const JSONValue equalBounds =
        bridge->success("search_class_context", {{"class_ids", {a}},
                                                 {"query", "recursion"},
                                                 {"event_from", "2025-01-01T00:00:00Z"},
                                                 {"event_until", "2025-01-01T00:00:00Z"}});
    EXPECT_TRUE(equalBounds.contains("time_filter_semantics"));
    // The counterpart without time bounds: the key is left out, so its presence above does come
    // from the filter.
    EXPECT_FALSE(bridge->success("search_class_context", {{"class_ids", {a}}, {"query", "x"}})
                     .contains("time_filter_semantics"));
    // "arguments" that is not an object counts as none.
    const JSONValue reply = bridge->request(
        "tools/call", {{"name", "list_classes"}, {"arguments", JSONValue::array()}});
    // The flag is read from inside the result, so the reply must be a tool result; a JSON-RPC
    // error would carry "error" in its place.
    EXPECT_FALSE(reply.at("result").at("isError").get<bool>());
}

// An unknown name is answered as a reading tool would be. A grant that may read passes the
// capability check and hears "Unknown tool.", while a grant that may only propose is stopped by
// the check before the name matters.
TEST_F(ToolArgumentsTest, capabilitiesComeBeforeTheToolName) {
    auto reader = session(readingGrant);
    // Every field is valid and the class is in scope, so the reader's refusals can only come from
    // its capabilities. The same note is accepted from the proposing connection at the end.
    const JSONValue note = {{"class_id", classA.string()},
                            {"title", "A title"},
                            {"body", "A body"},
                            {"idempotency_key", "key-1"}};
    EXPECT_EQ(reader->refusal("propose_note", note),
              "This connection does not have the requested capability.");
    EXPECT_EQ(reader->refusal("propose_study_log", note),
              "This connection does not have the requested capability.");
    EXPECT_EQ(reader->refusal("no_such_tool"), "Unknown tool.");

    // A connection that may only propose learns nothing of which tool names exist.
    const Uuid proposeOnlyGrant = uuid(0x64);
    // The list holds a single capability, and class A is in scope so that the final proposal can
    // succeed. The grant has to exist before the session is opened on it.
    library.addGrant(proposeOnlyGrant, uuid(0x65), {classA}, std::nullopt, std::nullopt,
                     std::nullopt, {Text(kCapabilityProposeNote)});
    auto proposer = session(proposeOnlyGrant);
    EXPECT_EQ(proposer->refusal("no_such_tool"),
              "This connection does not have the requested capability.");
    // A real tool name gets the very sentence that the made-up one got, so the two cannot be told
    // apart.
    EXPECT_EQ(proposer->refusal("list_classes"),
              "This connection does not have the requested capability.");
    // Shows that the grant itself works, so the two refusals above are not due to an unusable
    // connection.
    EXPECT_FALSE(proposer->call("propose_note", note).isError);
}

}  // namespace tool_arguments_test
}  // namespace velto::testing
