#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace university_destination_rule_test {

struct DestinationCase {
    const char* address;
    std::set<std::string> hosts;
    bool allowed;
};

// Names the case by its input in test listings (the default prints the struct's raw bytes).
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.address;
}

class DestinationRuleTest : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationRuleTest, DecidesByTheListedHosts) {
    const DestinationCase& c = GetParam();
    EXPECT_EQ(UniversityHTTP::allows(WebAddress{c.address}, c.hosts), c.allowed) << c.address;
}

const std::set<std::string> kCanvas = {"canvas.zantic.edu"};
const std::set<std::string> kStorage = {"canvas.zantic.edu", "*.instructure.com"};

INSTANTIATE_TEST_SUITE_P(
    Addresses, DestinationRuleTest,
    ::testing::Values(
        // Listed host, letter case of the address does not matter.
        DestinationCase{"https://canvas.zantic.edu/api/v1/courses", kCanvas, true},
        DestinationCase{"HTTPS://CANVAS.Zantic.EDU/api", kCanvas, true},
        // An entry written with an upper-case letter matches nothing.
        DestinationCase{"https://canvas.zantic.edu/", {"Canvas.zantic.edu"}, false},
        DestinationCase{"https://files.instructure.com/", {"*.Instructure.com"}, false},
        // Patterns: one or more levels below the suffix, never the bare suffix host.
        DestinationCase{"https://files.instructure.com/x", kStorage, true},
        DestinationCase{"https://a.b.instructure.com/x", kStorage, true},
        DestinationCase{"https://instructure.com/x", kStorage, false},
        DestinationCase{
            "https://instructure.com/x", {"*.instructure.com", "instructure.com"}, true},
        DestinationCase{"https://evilinstructure.com/x", kStorage, false},
        DestinationCase{"https://instructure.com.evil.org/x", kStorage, false},
        // Scheme, port and credentials.
        DestinationCase{"http://canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"ftp://canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https://canvas.zantic.edu:8443/", kCanvas, false},
        DestinationCase{"https://canvas.zantic.edu:443/", kCanvas, true},
        DestinationCase{"https://user@canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https://user:secret@canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https://@canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https://:@canvas.zantic.edu/", kCanvas, false},
        // Path, query and fragment are not looked at.
        DestinationCase{"https://canvas.zantic.edu/a?b=c#d", kCanvas, true},
        // Not an address, or no host.
        DestinationCase{"canvas.zantic.edu/api", kCanvas, false},
        DestinationCase{"https:///canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https:/canvas.zantic.edu/", kCanvas, false},
        DestinationCase{"https://canvas.zantic.edu/a b", kCanvas, false},
        DestinationCase{"", kCanvas, false},
        // A trailing dot names another host than the one listed.
        DestinationCase{"https://canvas.zantic.edu./", kCanvas, false}));

// A transport whose every connection would go to a closed local port: should a refusal below
// ever fail to happen, the request still cannot leave the machine.
UniversityHTTP isolatedTransport() {
    UniversityHTTPConfiguration configuration;
    configuration.testRoute = UniversityHTTPTestRoute{{"::127.0.0.1:1"}, ""};
    return UniversityHTTP(configuration);
}

// Refusals that happen before anything is sent need no server: the rules are checked first.
TEST(UniversityHTTPRefusalTest, RefusesBeforeSending) {
    UniversityHTTP http = isolatedTransport();
    const std::set<std::string> storage = {"canvas.zantic.edu", "*.instructure.com"};
    auto refusal = [&](const char* address, std::optional<std::string> bearer,
                       std::int64_t limit) -> std::string {
        try {
            http.get(WebAddress{address}, bearer, storage, limit);
        } catch (const UniversityServiceError& error) {
            return error.what();
        }
        return "(sent)";
    };
    const std::string unsupported = "The service returned an unsupported download address.";
    const std::string credential = "The service credential or destination is invalid.";
    EXPECT_EQ(refusal("http://canvas.zantic.edu/", std::nullopt, 10), unsupported);
    EXPECT_EQ(refusal("https://canvas.zantic.edu:8443/", std::nullopt, 10), unsupported);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", std::nullopt, 0), unsupported);
    EXPECT_EQ(refusal("https://files.instructure.com/f", "token", 10), credential);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", "", 10), credential);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", "token\n", 10), credential);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", "tok en", 10), credential);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", "tok\u00A0en", 10), credential);
    EXPECT_EQ(refusal("https://canvas.zantic.edu/", "tok\u200Ben", 10), credential);

    UniversityHTTPRequest missingAddress;
    try {
        http.send(missingAddress, std::nullopt, storage, 10);
        FAIL() << "a request without an address was sent";
    } catch (const UniversityServiceError& error) {
        EXPECT_EQ(error.what(), unsupported);
    }
}

TEST(UniversityHTTPRefusalTest, RefusesHeaderFieldsThatWouldSplitTheRequest) {
    UniversityHTTP http = isolatedTransport();
    UniversityHTTPRequest request;
    request.url = WebAddress{"https://canvas.zantic.edu/"};
    request.headers = {{"X-Note", "one\r\nX-Injected: two"}};
    EXPECT_THROW(http.send(request, std::nullopt, {"canvas.zantic.edu"}, 10),
                 std::invalid_argument);
    request.headers = {{"Bad Name", "value"}};
    EXPECT_THROW(http.send(request, std::nullopt, {"canvas.zantic.edu"}, 10),
                 std::invalid_argument);
}

TEST(UniversityHTTPConfigurationTest, HardenedCopyNeverLengthensTheTimeOuts) {
    UniversityHTTPConfiguration generous;
    generous.requestTimeout = std::chrono::hours(1);
    generous.resourceTimeout = std::chrono::hours(1);
    UniversityHTTP http(generous);
    EXPECT_EQ(http.configuration().requestTimeout, std::chrono::seconds(30));
    EXPECT_EQ(http.configuration().resourceTimeout, std::chrono::seconds(120));

    UniversityHTTPConfiguration brisk;
    brisk.requestTimeout = std::chrono::milliseconds(250);
    EXPECT_EQ(UniversityHTTP(brisk).configuration().requestTimeout, std::chrono::milliseconds(250));
    EXPECT_EQ(UniversityHTTP(UniversityHTTPConfiguration::ephemeral()).configuration(),
              (UniversityHTTPConfiguration{std::chrono::seconds(30), std::chrono::seconds(120),
                                           std::nullopt}));
}

}  // namespace university_destination_rule_test
}  // namespace velto
