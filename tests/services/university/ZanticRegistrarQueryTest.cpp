/*
 * Checks a registrar schedule query from raw input to stored document: term codes, normalising or
 * refusing the fields, the title, identity and addresses built from them, then loading a listing.
 * The loading tests run against a loopback TLS server that gives a scripted reply, so a test sets
 * up a server first, then loads the query through a transport pointed at it. Refusals arrive as
 * UniversityServiceError, and most tests compare the exact sentence, since wording is what
 * separates one cause from another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "services/university/ZanticRegistrarQuery.h"
#include "tests/services/university/UniversityTestRouting.h"

namespace velto {
namespace zantic_registrar_query_test {

using testing::LoopbackTlsServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

// One sentence covers every refused input, whichever of department, course number or year was at
// fault.
const std::string kInvalidQuery =
    "Enter a Zantic department code and one course number, such as T&Q ARTS and 46.";

// ---------------------------------------------------------------------------------------------
// Terms

TEST(ZanticTermTest, CodesAndLabelsInPickerOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"03", "Winter"},
        {"14", "Spring"},
        {"25", "Summer Session 1"},
        {"39", "10-week Summer"},
        {"51", "Summer Quarter (COM)"},
        {"76", "Summer Session 2"},
        {"92", "Fall"},
        {"0S", "Spring Semester (Law)"},
        {"8F", "Fall Semester (Law)"},
    };
    // Fatal on purpose: the loop below indexes kAllZanticTerms by the length of the expected list.
    ASSERT_EQ(kAllZanticTerms.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawValue(kAllZanticTerms[i]), expected[i].first);
        EXPECT_EQ(label(kAllZanticTerms[i]), expected[i].second);
        // Closes the round trip, so a code written out by rawValue reads back as the same term.
        EXPECT_EQ(zanticTermFromRawValue(expected[i].first), kAllZanticTerms[i]);
    }
    // Lookup is exact and case-sensitive: "0S" is a term, while "0s" gives nullopt rather than
    // being folded to upper case.
    EXPECT_EQ(zanticTermFromRawValue("0S"), ZanticTerm::springLaw);
    EXPECT_EQ(zanticTermFromRawValue("0s"), std::nullopt);
    EXPECT_EQ(zanticTermFromRawValue("8f"), std::nullopt);
    EXPECT_EQ(zanticTermFromRawValue(""), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Normalisation

struct QueryCase {
    const char* department;
    const char* courseNumber;
    std::int64_t year;
    const char* normalDepartment;  // null when refused
    // Null together with normalDepartment; the test looks only at normalDepartment to decide
    // whether a case must be refused.
    const char* normalCourse;
};

// Names the case by its input in test listings (the default prints the struct's raw bytes).
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.department << " / " << c.courseNumber << " / " << c.year;
}

class RegistrarQueryInputTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(RegistrarQueryInputTest, NormalisesOrRefuses) {
    const QueryCase& c = GetParam();
    if (!c.normalDepartment) {
        try {
            ZanticRegistrarQuery(c.department, c.courseNumber, c.year, ZanticTerm::fall);
            // Reached only if the constructor returned instead of throwing. The failure is
            // non-fatal and names the input that got through.
            ADD_FAILURE() << "accepted: " << c.department << " / " << c.courseNumber << " / "
                          << c.year;
        } catch (const UniversityServiceError& error) {
            EXPECT_EQ(error.what(), kInvalidQuery);
        }
        return;
    }
    ZanticRegistrarQuery query(c.department, c.courseNumber, c.year, ZanticTerm::fall);
    EXPECT_EQ(query.department, Text(c.normalDepartment));
    EXPECT_EQ(query.courseNumber, Text(c.normalCourse));
    EXPECT_EQ(query.year, c.year);
    EXPECT_EQ(query.term, ZanticTerm::fall);
}

// The values sit on both sides of each limit. Years 1900 and 2100 pass, 1899 and 2101 do not; a
// department of 20 characters passes, 21 does not. A course number may have three letters, three
// digits and three letters (ABC123XYZ), but neither four digits (1234) nor four leading letters
// (ABCD1). Outer blanks are trimmed and letters raised to upper case; inner runs of blanks
// collapse in a department, yet a blank inside a course number is refused. "tqa" is an alias that
// becomes "T&Q ARTS".
INSTANTIATE_TEST_SUITE_P(
    Inputs, RegistrarQueryInputTest,
    ::testing::Values(QueryCase{"  comp   sci \n", " 46 ", 2025, "COMP SCI", "46"},
                      QueryCase{"tqa", "46", 2025, "T&Q ARTS", "46"},
                      QueryCase{"T&Q ARTS", "46", 2025, "T&Q ARTS", "46"},
                      QueryCase{"I&C SCI", "h2a", 2025, "I&C SCI", "H2A"},
                      QueryCase{"MATH", "151b", 2025, "MATH", "151B"},
                      QueryCase{"EECS-X", "ABC123XYZ", 2025, "EECS-X", "ABC123XYZ"},
                      QueryCase{"MATH", "46", 1900, "MATH", "46"},
                      QueryCase{"MATH", "46", 2100, "MATH", "46"},
                      QueryCase{"ABCDEFGHIJKLMNOPQRST", "46", 2025, "ABCDEFGHIJKLMNOPQRST", "46"},
                      // Refused.
                      QueryCase{"MATH", "46", 1899, nullptr, nullptr},
                      QueryCase{"MATH", "46", 2101, nullptr, nullptr},
                      QueryCase{"all", "46", 2025, nullptr, nullptr},
                      QueryCase{"ABCDEFGHIJKLMNOPQRSTU", "46", 2025, nullptr, nullptr},
                      QueryCase{"1MATH", "46", 2025, nullptr, nullptr},
                      QueryCase{"", "46", 2025, nullptr, nullptr},
                      QueryCase{"MATH/2", "46", 2025, nullptr, nullptr},
                      QueryCase{"MATH", "1234", 2025, nullptr, nullptr},
                      QueryCase{"MATH", "ABCD1", 2025, nullptr, nullptr},
                      QueryCase{"MATH", "", 2025, nullptr, nullptr},
                      QueryCase{"MATH", "4 6", 2025, nullptr, nullptr},
                      QueryCase{"MATH", "46&Dept=X", 2025, nullptr, nullptr},
                      QueryCase{"MÄTH", "46", 2025, nullptr, nullptr}));

TEST(RegistrarQueryTest, TitleIdentityAndAddresses) {
    ZanticRegistrarQuery query("tqa", "46", 2025, ZanticTerm::fall);
    EXPECT_EQ(query.title(), Text("T&Q ARTS 46 \u00B7 Fall 2025 schedule"));
    // The identity joins year, term code, normalised department and course: fall is "92", so 2025
    // gives "2025-92". It uses the normalised "T&Q ARTS", so the alias and the full code share one
    // identity.
    EXPECT_EQ(query.remoteID(), Text("2025-92/T&Q ARTS/46"));
    // The department's own "&" must travel as %26, or it would end the Dept value early. The flag
    // adds the Submit parameter that asks for the text results.
    EXPECT_EQ(query.url(true).absoluteString,
              "https://quorvane.reg.zantic.edu/perl/Quorvane?YearTerm=2025-92&Dept=T%26Q%20ARTS"
              "&CourseNum=46&Submit=Display%20Text%20Results");
    EXPECT_EQ(query.url(false).absoluteString,
              "https://quorvane.reg.zantic.edu/perl/Quorvane?YearTerm=2025-92&Dept=T%26Q%20ARTS"
              "&CourseNum=46");
    EXPECT_EQ(ZanticRegistrarQuery("MATH", "2A", 2026, ZanticTerm::springLaw).remoteID(),
              Text("2026-0S/MATH/2A"));
}

// ---------------------------------------------------------------------------------------------
// Loading the listing

const std::string kHeading =
    "                 Zantic University Office of the Registrar\n"
    "                        Schedule of Classes\n\n";

// Owns the server and a ready query for the loading tests. A test must set server_, through
// serve() or directly, before calling load() or failure(), because load() dereferences it.
class RegistrarLoadTest : public ::testing::Test {
  protected:
    // Serves `body` with `contentType` to the registrar's text request.
    void serve(std::string contentType, std::string body) {
        // The handler captures both strings by value, since it answers after serve() has returned
        // and its parameters are gone. Assigning here also replaces the server of an earlier call.
        server_ = std::make_unique<LoopbackTlsServer>(
            testing::testServerCredential(), [contentType, body](const RecordedRequest&) {
                return ScriptedReply::respond(200, {{"Content-Type", contentType}}, body);
            });
    }

    UniversityDocument load(const ZanticRegistrarQuery& query) {
        return query.load(testing::loopbackTransport(*server_));
    }

    std::string failure(const ZanticRegistrarQuery& query) {
        try {
            load(query);
        } catch (const UniversityServiceError& error) {
            return error.what();
        }
        // Stands for success. It matches none of the expected sentences, so a load that wrongly
        // succeeds fails the comparison.
        return "(loaded)";
    }

    std::unique_ptr<LoopbackTlsServer> server_;
    ZanticRegistrarQuery query_{"tqa", "46", 2025, ZanticTerm::fall};
};

TEST_F(RegistrarLoadTest, ListingBecomesATextDocumentStoredAsUTF8) {
    // "Café" and "Müller" written in ISO 8859-1.
    std::string listing = kHeading +
                          "T&Q ARTS 46  Caf\xE9 Culture  Dr. M\xFCller\n"
                          "  *** Total Classes Displayed: 12\n";
    serve("text/plain; charset=ISO-8859-1", listing);
    UniversityDocument document = load(query_);

    EXPECT_EQ(document.filename, Text("T&Q ARTS 46 \u00B7 Fall 2025 schedule.txt"));
    // The single bytes E9 and FC must have become two-byte UTF-8 sequences, which shows that the
    // charset in Content-Type was applied.
    EXPECT_NE(document.data.find("Caf\u00E9 Culture  Dr. M\u00FCller"), std::string::npos);
    EXPECT_TRUE(isValidUTF8(document.data));
    // The stored source is the address without Submit, although the request checked below was sent
    // with it.
    EXPECT_EQ(document.sourceURL, query_.url(false));
    EXPECT_FALSE(document.remoteID);
    EXPECT_FALSE(document.courseworkContext);

    auto seen = server_->requests();
    // Fatal, because seen[0] is read next; it also shows that one load makes exactly one request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].host(), testing::kRegistrarHost);
    EXPECT_EQ(
        seen[0].target,
        "/perl/"
        "Quorvane?YearTerm=2025-92&Dept=T%26Q%20ARTS&CourseNum=46&Submit=Display%20Text%20Results");
    EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST_F(RegistrarLoadTest, RepliesThatAreNotAListingOfSections) {
    const std::string notText =
        "The Registrar did not return its text schedule. Open Quorvane to check availability.";
    const std::string noSections =
        "The Registrar did not return course sections. Check the term and department in Quorvane.";
    const std::string noMatch = "No sections match this department, course number and term.";
    struct ReplyCase {
        const char* name;
        std::string contentType;
        std::string body;
        std::string sentence;
    };
    // Several cases fix which check wins. HTML is refused even with the heading present, and plain
    // text without the university's line is refused despite a total of 3. "No courses matched", in
    // any case, outranks a total of 4. A total counts only if it is above zero and begins its
    // line; the listing test above shows that leading blanks are allowed.
    const std::vector<ReplyCase> cases = {
        {"maintenance page", "text/html", "<html><body>" + kHeading + "</body></html>", notText},
        {"no heading", "text/plain", "Schedule of Classes\n*** Total Classes Displayed: 3\n",
         notText},
        {"no match", "text/plain", kHeading + "No courses matched your search criteria.\n",
         noMatch},
        {"no match in capitals, with a total", "text/plain",
         kHeading + "NO COURSES MATCHED\n*** Total Classes Displayed: 4\n", noMatch},
        {"total of zero", "text/plain", kHeading + "*** Total Classes Displayed: 0\n", noSections},
        {"total not at a line start", "text/plain",
         kHeading + "see *** Total Classes Displayed: 5\n", noSections},
        {"no total", "text/plain", kHeading + "T&Q ARTS 46\n", noSections},
    };
    for (const ReplyCase& c : cases) {
        serve(c.contentType, c.body);
        EXPECT_EQ(failure(query_), c.sentence) << c.name;
    }
}

TEST_F(RegistrarLoadTest, TransportFailuresPassThroughUnchanged) {
    server_ = std::make_unique<LoopbackTlsServer>(
        testing::testServerCredential(),
        [](const RecordedRequest&) { return ScriptedReply::respond(503, {}, "busy"); });
    try {
        load(query_);
        // FAIL() returns from the test rather than throwing, so the handler below cannot swallow
        // it.
        FAIL();
    } catch (const UniversityServiceError& error) {
        // The kind and status survive the query's own handling: a 503 is not reworded as a missing
        // text schedule.
        EXPECT_EQ(error.kind(), UniversityServiceError::Kind::http);
        EXPECT_EQ(error.statusCode(), 503);
    }
    // A listing over 1 MiB is refused by the transport's limit.
    serve("text/plain",
          kHeading + "*** Total Classes Displayed: 1\n" + std::string(1'048'576, ' '));
    // The padding alone is 1,048,576 bytes, exactly 1 MiB, so the heading and total line push the
    // body over. The listing is otherwise acceptable, with a total of 1, which leaves size as the
    // reason for refusal.
    EXPECT_EQ(failure(query_), "This item exceeds the import size limit.");
}

}  // namespace zantic_registrar_query_test
}  // namespace velto
