// The mcpServers client configuration shown on a grant card.

#include <gtest/gtest.h>

#include "platform/Json.h"
#include "services/AgentBridgeConfiguration.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {
namespace agent_bridge_configuration_test {

// Written in lower case on purpose: the encoded entry below is expected to show it in upper case.
const Uuid kGrant = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// The name, command and root each carry stray blanks, tabs or newlines at their ends, which must
// be gone from the output, while the blanks inside "Claude Desktop" and "Velto Library" stay.
TEST(AgentBridgeConfiguration, EncodesThePrettyPrintedServerEntry) {
    const auto configuration = AgentBridgeConfiguration::make(
        "  Claude Desktop\n", " /Applications/Velto.app/VeltoAgentBridge ",
        "\n /Users/me/Velto Library \t", kGrant);
    // Compares the whole text, so key order, two-space indents, the blank before each colon and
    // the missing final newline are all fixed by this test.
    EXPECT_EQ(configuration.encoded(),
              "{\n"
              "  \"mcpServers\" : {\n"
              "    \"Claude Desktop\" : {\n"
              "      \"args\" : [\n"
              "        \"--root\",\n"
              "        \"/Users/me/Velto Library\",\n"
              "        \"--grant\",\n"
              "        \"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\"\n"
              "      ],\n"
              "      \"command\" : \"/Applications/Velto.app/VeltoAgentBridge\"\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(AgentBridgeConfiguration::decode(configuration.encoded()), configuration);
}

TEST(AgentBridgeConfiguration, EscapesTextButNotSlashes) {
    const auto configuration =
        AgentBridgeConfiguration::make("Agent \"β\"", "/bin/bridge", "/a\\b", kGrant);
    const std::string text = configuration.encoded();
    EXPECT_NE(text.find(R"("Agent \"β\"" : {)"), std::string::npos);
    // The root holds a single backslash. The raw string expects two, which is its JSON escape,
    // while the slash before it stays bare.
    EXPECT_NE(text.find(R"("/a\\b")"), std::string::npos);
    EXPECT_EQ(AgentBridgeConfiguration::decode(text), configuration);
}

TEST(AgentBridgeConfiguration, RefusesEmptyRelativeOrOverlongParts) {
    struct Case {
        std::string name, command, root;
        bool valid;
    };
    // One slash and 4,095 letters make exactly 4,096 bytes, the longest path the cases below
    // accept. Adding one "p" tips it over.
    const std::string path4096 = "/" + std::string(4'095, 'p');
    // Name length is counted in bytes after trimming: 128 letters between blanks pass, yet "é"
    // plus 127 letters is refused, being 128 characters but 129 bytes. A path starting with "~"
    // counts as relative.
    const std::vector<Case> cases = {
        {"   ", "/bin/bridge", "/lib", false},
        {std::string(128, 'n'), "/bin/bridge", "/lib", true},
        {" " + std::string(128, 'n') + " ", "/bin/bridge", "/lib", true},
        {std::string(129, 'n'), "/bin/bridge", "/lib", false},
        {"\xC3\xA9" + std::string(127, 'n'), "/bin/bridge", "/lib", false},
        {"Agent", "bin/bridge", "/lib", false},
        {"Agent", "/bin/bridge", "lib", false},
        {"Agent", "", "/lib", false},
        {"Agent", "/bin/bridge", " \n ", false},
        {"Agent", path4096, path4096, true},
        {"Agent", path4096 + "p", "/lib", false},
        {"Agent", "/bin/bridge", path4096 + "p", false},
        {"Agent", "~/bridge", "/lib", false},
    };
    for (const Case& entry : cases) {
        // Stays false only when make() throws. An exception of another type is not caught here and
        // fails the test.
        bool built = false;
        try {
            AgentBridgeConfiguration::make(entry.name, entry.command, entry.root, kGrant);
            built = true;
        } catch (const AgentBridgeConfigurationError& error) {
            EXPECT_EQ(error.kind(), AgentBridgeConfigurationError::Kind::invalid);
            EXPECT_STREQ(error.what(),
                         "The local MCP configuration needs a non-empty absolute executable and "
                         "library path.");
        }
        // Prints sizes rather than the strings, which run to thousands of bytes.
        EXPECT_EQ(built, entry.valid)
            << entry.name.size() << " " << entry.command.size() << " " << entry.root.size();
    }
}

// Covers a missing key, a wrong container, a wrong element type, a root that is not an object and
// text that is not JSON. All must surface as the same JsonDecodeError.
TEST(AgentBridgeConfiguration, DecodingRequiresEveryKey) {
    for (std::string_view text :
         {R"({})", R"({"mcpServers":[]})", R"({"mcpServers":{"a":{"args":[]}}})",
          R"({"mcpServers":{"a":{"command":"/x"}}})",
          R"({"mcpServers":{"a":{"command":1,"args":[]}}})",
          R"({"mcpServers":{"a":{"command":"/x","args":[1]}}})", "[]", "nope"}) {
        EXPECT_THROW(AgentBridgeConfiguration::decode(text), JsonDecodeError) << text;
    }
    // Reading applies none of the initializer's limits.
    const auto relaxed =
        AgentBridgeConfiguration::decode(R"({"mcpServers":{"":{"command":"x","args":[]}}})");
    // The empty name and the relative command "x" would both be refused by make().
    EXPECT_EQ(relaxed.mcpServers.at("").command, "x");
}

}  // namespace agent_bridge_configuration_test
}  // namespace velto::testing
