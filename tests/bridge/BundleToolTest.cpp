#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/Uuid.h"
#include "services/bundles/ContextBundleManifest.h"
#include "tests/bridge/ToolSessionTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {
namespace bundle_tool_test {

namespace fs = std::filesystem;

constexpr const char* kSessionLimit =
    "The export limit for this connection session has been reached.";
constexpr const char* kReversedBounds = "event_from must not be later than event_until.";
constexpr const char* kGenericSentence =
    "The requested context is unavailable or invalid. Review Velto for the current proposal "
    "state.";

class BundleToolTest : public ToolLibraryTest {
  protected:
    fs::path exports() { return root().parent_path() / "Velto Agent Exports"; }

    JSONValue classAOnly() const { return {{"class_ids", {classA.string()}}}; }

    std::set<std::string> bundleFolders() {
        std::set<std::string> names;
        if (!fs::exists(exports())) return names;
        for (const auto& entry : fs::directory_iterator(exports()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(BundleToolTest, sixteenBundlesPerSessionAndFailedBuildsDoNotCount) {
    auto bridge = session(readingGrant);
    std::set<std::string> bundleIDs;

    // A build that fails (a material of the other class) writes nothing and does not count.
    JSONValue outside = classAOnly();
    outside["material_ids"] = {fixtures::uuid(0x40).string()};
    EXPECT_EQ(bridge->refusal("build_context_bundle", outside),
              "This request is outside the connection's approved class or material scope.");

    for (int i = 0; i < 16; ++i) {
        const JSONValue reply = bridge->success("build_context_bundle", classAOnly());
        ASSERT_TRUE(reply.is_object()) << "bundle " << i + 1;
        bundleIDs.insert(reply.at("bundle_id").get<std::string>());
    }
    EXPECT_EQ(bundleIDs.size(), 16u);
    EXPECT_EQ(bundleFolders(), bundleIDs) << "one folder per bundle, named by its id";

    EXPECT_EQ(bridge->refusal("build_context_bundle", classAOnly()), kSessionLimit);
    // The bounds are checked before the count.
    JSONValue reversed = classAOnly();
    reversed["event_from"] = "2025-09-02T00:00:00Z";
    reversed["event_until"] = "2025-09-01T00:00:00Z";
    EXPECT_EQ(bridge->refusal("build_context_bundle", reversed), kReversedBounds);
    EXPECT_EQ(bundleFolders().size(), 16u);

    // The count belongs to the session: a new process may build again.
    auto next = session(readingGrant);
    next->success("build_context_bundle", classAOnly());
    EXPECT_EQ(bundleFolders().size(), 17u);
}

TEST_F(BundleToolTest, theReplyCarriesTheManifestAsWrittenAndNoPath) {
    auto bridge = session(proposingGrant);
    const JSONValue reply = bridge->success("build_context_bundle", classAOnly());
    ASSERT_TRUE(reply.is_object());
    std::set<std::string> keys;
    for (const auto& [key, value] : reply.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"bundle_id", "delivery", "manifest", "mode"}));
    EXPECT_EQ(reply.at("mode"), "snapshot");
    EXPECT_EQ(reply.at("delivery"),
              "Saved locally in Velto Agent Exports. No upload or external indexing was "
              "performed.");
    const std::string bundleID = reply.at("bundle_id").get<std::string>();
    ASSERT_TRUE(Uuid::parse(bundleID).has_value());
    EXPECT_EQ(Uuid::parse(bundleID)->string(), bundleID) << "upper-case UUID text";
    EXPECT_EQ(reply.dump().find(exports().string()), std::string::npos);

    const fs::path bundle = exports() / bundleID;
    EXPECT_EQ(modeOf(exports()), 0700u);
    EXPECT_EQ(modeOf(bundle), 0700u);
    std::ifstream file(bundle / "manifest.json", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(reply.at("manifest"), decodeJSONValue(written));
    const ContextBundleManifest manifest = decodeBundleManifest(written);
    EXPECT_EQ(manifest.sources.size(), 4u) << "three materials and the history entry of class A";

    // The bundle's citations of class A are the context of a later proposal.
    const JSONValue proposal =
        bridge->success("propose_note", {{"class_id", classA.string()},
                                         {"title", "Summary"},
                                         {"body", "Recursion needs a base case."},
                                         {"idempotency_key", "after-bundle"}});
    std::vector<JSONValue> expected;
    for (const ContextBundleSource& source : manifest.sources)
        expected.push_back(encodedJSONValue(source.citation));
    EXPECT_EQ(proposal.at("proposal").at("contextManifest"), JSONValue(expected));
}

TEST_F(BundleToolTest, argumentsAndAnExportFolderThatIsALink) {
    auto bridge = session(readingGrant);
    for (const int bytes : {1'023, 1'048'577}) {
        JSONValue arguments = classAOnly();
        arguments["max_bytes"] = bytes;
        EXPECT_EQ(bridge->refusal("build_context_bundle", arguments), "Invalid max_bytes.")
            << bytes;
    }
    JSONValue smallest = classAOnly();
    smallest["max_bytes"] = 1'024;
    // 1,024 bytes cannot hold even the description of the bundle.
    EXPECT_EQ(bridge->refusal("build_context_bundle", smallest),
              "Choose explicit classes and valid search limits.");
    EXPECT_TRUE(bundleFolders().empty()) << "a failed build leaves no bundle and no staging";

    // A link in place of the export folder could hand the bundle to someone else's folder.
    fs::remove_all(exports());
    TempDirectory elsewhere("velto-bundle-elsewhere");
    fs::create_symlink(elsewhere.path(), exports());
    EXPECT_EQ(bridge->refusal("build_context_bundle", classAOnly()), kGenericSentence);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace bundle_tool_test
}  // namespace velto::testing
