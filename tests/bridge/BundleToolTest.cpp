/*
 * Runs the bridge on a small library, calls build_context_bundle, and compares the replies with
 * what then lies in the export folder beside the library. The fixture's helpers plant bundle
 * folders with chosen ages and list the folder by kind: entries named as bundles, session leases,
 * everything but the lock and leases. The tests start, end and kill sessions between builds,
 * because which bundles survive depends on their age and on whether the session that wrote them
 * still runs. They cover the limit per session, the clean-up, several processes at once, the
 * contents of a reply, and refused arguments.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
    // `count` bundle folders as earlier sessions left them, the i-th modified at `since` + i
    // seconds (seconds since the epoch).
    std::set<std::string> earlierBundles(int count, std::time_t since) {
        // A test may call this before any session has made the export folder. A folder that
        // already exists is no error.
        fs::create_directories(exports());
        std::set<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string name = Uuid::random().string();
            fs::create_directory(exports() / name);
            // Access and modification time are both set, one second apart from folder to folder,
            // so no two tie for age: with `since` 1000, the third folder (i = 2) gets 1002. The
            // folders stay empty, since adding an entry would move the modification time again.
            const struct timespec times[2] = {{since + i, 0}, {since + i, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, (exports() / name).c_str(), times, 0), 0);
            names.insert(name);
        }
        // The set is ordered by name, so the ages can't be read back from it.
        return names;
    }

    // The entries of the export folder named as bundles are.
    std::set<std::string> bundlesLeft() {
        std::set<std::string> names;
        for (const std::string& name : bundleFolders()) {
            const std::optional<Uuid> id = Uuid::parse(name);
            // Writing the parsed id out again and comparing rejects other spellings of a UUID,
            // such as lower case. The directory check rejects a plain file with a bundle's name.
            if (id && id->string() == name && fs::is_directory(exports() / name))
                names.insert(name);
        }
        return names;
    }

    std::size_t leaseCount() {
        std::size_t count = 0;
        // Iterating throws if the export folder is missing, so call this only after it was made.
        // The comparison adds 0 or 1 for each entry.
        for (const auto& entry : fs::directory_iterator(exports()))
            count += entry.path().filename().string().starts_with(".velto-agent-session-");
        return count;
    }

    static bool containsAll(const std::set<std::string>& set, const std::set<std::string>& part) {
        // std::includes needs both ranges sorted, which the sets guarantee.
        return std::includes(set.begin(), set.end(), part.begin(), part.end());
    }

    // A sibling of the library folder, not a part of it.
    fs::path exports() { return root().parent_path() / "Velto Agent Exports"; }

    // The inner braces make an array of one id, the outer ones an object. Each call returns a
    // fresh value, so a test can add arguments to its own copy.
    JSONValue classAOnly() const { return {{"class_ids", {classA.string()}}}; }

    // The entries of the export folder but its lock and the sessions' leases.
    std::set<std::string> bundleFolders() {
        std::set<std::string> names;
        // A folder that was never made counts as empty, so this can be asked after refused builds
        // too.
        if (!fs::exists(exports())) return names;
        for (const auto& entry : fs::directory_iterator(exports())) {
            const std::string name = entry.path().filename().string();
            // Unlike bundlesLeft(), everything else is listed whatever its name, so a leftover of
            // an unfinished build would show up in the comparisons.
            if (name != ".velto-agent-exports.lock" && !name.starts_with(".velto-agent-session-"))
                names.insert(name);
        }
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
        // Stops at the first failed build, since at() below throws on a value that is not an
        // object.
        ASSERT_TRUE(reply.is_object()) << "bundle " << i + 1;
        bundleIDs.insert(reply.at("bundle_id").get<std::string>());
    }
    // A repeated id would collapse in the set and leave fewer than 16.
    EXPECT_EQ(bundleIDs.size(), 16u);
    EXPECT_EQ(bundleFolders(), bundleIDs) << "one folder per bundle, named by its id";

    EXPECT_EQ(bridge->refusal("build_context_bundle", classAOnly()), kSessionLimit);
    // The bounds are checked before the count.
    JSONValue reversed = classAOnly();
    reversed["event_from"] = "2025-09-02T00:00:00Z";
    reversed["event_until"] = "2025-09-01T00:00:00Z";
    // The session has used up its 16, so an answer about the bounds shows that they are looked at
    // first.
    EXPECT_EQ(bridge->refusal("build_context_bundle", reversed), kReversedBounds);
    EXPECT_EQ(bundleFolders().size(), 16u);

    // The count belongs to the session: a new process may build again.
    auto next = session(readingGrant);
    next->success("build_context_bundle", classAOnly());
    // 16 from the first session and one from the second, well below the 64 at which clean-up would
    // start to matter.
    EXPECT_EQ(bundleFolders().size(), 17u);
}

// The export folder keeps the newest 64 bundles and, besides those, every bundle of a session
// that still runs; a session that ended, cleanly or killed, keeps nothing. Nothing that is not
// named as a bundle is touched.
TEST_F(BundleToolTest, theExportFolderKeepsTheNewest64AndThoseOfRunningSessions) {
    const std::time_t now = std::time(nullptr);
    // The planted folders run from 100,000 to 99,931 seconds ago, so whatever the sessions write
    // is newer than all of them.
    const std::set<std::string> old = earlierBundles(70, now - 100'000);
    fs::create_directories(exports() / "CS 101-Context");
    fs::create_directories(exports() / Uuid::random().string().append("x"));
    std::string lowerCase = Uuid::random().string();
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : lowerCase) c = char(std::tolower(static_cast<unsigned char>(c)));
    fs::create_directories(exports() / lowerCase);
    std::ofstream(exports() / Uuid::random().string()) << "a file named like a bundle";
    // Taken before any session starts, so it holds just the four decoys: a plain name, a UUID with
    // a letter too many, one in lower case, and a file.
    const std::set<std::string> others = [&] {
        std::set<std::string> names = bundleFolders();
        for (const std::string& name : old) names.erase(name);
        return names;
    }();

    auto a = session(readingGrant);
    const std::string a1 =
        a->success("build_context_bundle", classAOnly()).at("bundle_id").get<std::string>();
    std::set<std::string> left = bundlesLeft();
    // 70 planted and one new make 71; 64 stay, namely a1 and 63 of the old ones.
    EXPECT_EQ(left.size(), 64u);
    EXPECT_TRUE(left.contains(a1));
    EXPECT_EQ(std::count_if(old.begin(), old.end(), [&](auto& n) { return left.contains(n); }), 63)
        << "the seven oldest went";

    // Dated in the future, these 64 fill the whole allowance by themselves. A bundle written from
    // here on survives only if its session is running.
    const std::set<std::string> newer = earlierBundles(64, now + 100'000);
    auto b = session(proposingGrant);
    const std::string b1 =
        b->success("build_context_bundle", classAOnly()).at("bundle_id").get<std::string>();
    std::set<std::string> expected = newer;
    expected.insert({a1, b1});
    // 66 folders: the 64 newer ones plus a1 and b1. The 63 old ones left from the first clean-up
    // are gone.
    EXPECT_EQ(bundlesLeft(), expected) << "A's bundle is older than 64 others but A runs";
    EXPECT_EQ(leaseCount(), 2u);

    EXPECT_EQ(a->end(), 0);
    EXPECT_EQ(leaseCount(), 1u) << "a session that ends removes its lease";
    const std::string b2 =
        b->success("build_context_bundle", classAOnly()).at("bundle_id").get<std::string>();
    expected.erase(a1);
    expected.insert(b2);
    // a1 is looked for only after b has built again, and b1 stays because b still runs.
    EXPECT_EQ(bundlesLeft(), expected);

    b->kill();  // its lease stays, unlocked
    EXPECT_EQ(leaseCount(), 1u);
    auto c = session(readingGrant);
    const std::string c1 =
        c->success("build_context_bundle", classAOnly()).at("bundle_id").get<std::string>();
    expected = newer;
    expected.insert(c1);
    // b1 and b2 lost their protection when b was killed, so 64 + 1 remain.
    EXPECT_EQ(bundlesLeft(), expected);
    EXPECT_EQ(leaseCount(), 1u) << "the killed session's lease was removed";
    // Containment rather than equality, because bundleFolders() lists the bundles as well.
    EXPECT_TRUE(containsAll(bundleFolders(), others));
}

// Four sessions writing their 16 bundles at once, with 64 newer bundles in the folder: while
// they run, none of their bundles is removed by another's clean-up.
TEST_F(BundleToolTest, sessionsWritingAtOnceKeepEachOthersBundles) {
    const std::set<std::string> newer = earlierBundles(64, std::time(nullptr) + 100'000);
    std::vector<std::unique_ptr<BridgeProcess>> bridges;
    for (int b = 0; b < 4; ++b) {
        // The processes are driven directly, because success() waits for each reply. Here all 17
        // requests go to each process before any reply is read, so that the four build side by
        // side.
        bridges.push_back(std::make_unique<BridgeProcess>(
            std::vector<std::string>{"--root", root().string(), "--grant", readingGrant.string()}));
        std::string input = encodeJSONValue({{"jsonrpc", "2.0"},
                                             {"id", 1},
                                             {"method", "initialize"},
                                             {"params", {{"protocolVersion", "2025-06-18"}}}}) +
                            "\n";
        for (int i = 1; i <= 16; ++i) {
            input +=
                encodeJSONValue(
                    {{"jsonrpc", "2.0"},
                     {"id", i + 1},
                     {"method", "tools/call"},
                     {"params", {{"name", "build_context_bundle"}, {"arguments", classAOnly()}}}}) +
                "\n";
        }
        bridges.back()->write(input);
    }
    std::set<std::string> written;
    for (auto& bridge : bridges) {
        bridge->readLine();  // initialize
        for (int i = 1; i <= 16; ++i) {
            const JSONValue result = decodeJSONValue(bridge->readLine()).at("result");
            ASSERT_FALSE(result.at("isError").get<bool>()) << result.dump();
            // The tool's result is JSON inside a text field of the JSON reply, so it is decoded a
            // second time.
            written.insert(decodeJSONValue(result.at("content").at(0).at("text").get<std::string>())
                               .at("bundle_id")
                               .get<std::string>());
        }
    }
    // 4 x 16 distinct ids; a duplicate would make the set smaller.
    ASSERT_EQ(written.size(), 64u);
    std::set<std::string> expected = newer;
    expected.insert(written.begin(), written.end());
    // Must come before the inputs are closed: all 64 written bundles are older than the 64 planted
    // ones and are held only by their running sessions.
    EXPECT_EQ(bundlesLeft(), expected);

    for (auto& bridge : bridges) {
        bridge->closeInput();
        // Waiting for each exit makes sure that no session still counts as running when the next
        // one builds.
        EXPECT_EQ(bridge->wait(), 0);
    }
    auto next = session(readingGrant);
    const std::string last =
        next->success("build_context_bundle", classAOnly()).at("bundle_id").get<std::string>();
    expected = newer;
    expected.insert(last);
    EXPECT_EQ(bundlesLeft(), expected) << "once they ended, their bundles were the oldest";
}

TEST_F(BundleToolTest, theReplyCarriesTheManifestAsWrittenAndNoPath) {
    // The proposing grant is used because this one session must both build the bundle and propose
    // a note.
    auto bridge = session(proposingGrant);
    const JSONValue reply = bridge->success("build_context_bundle", classAOnly());
    ASSERT_TRUE(reply.is_object());
    std::set<std::string> keys;
    for (const auto& [key, value] : reply.items()) keys.insert(key);
    // The exact set of keys, so a field added to the reply fails here.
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
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string written((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    // Compared as JSON values, so spacing and the order of keys don't matter.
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
    // Arrays compare in order: the proposal must list the citations as the manifest does.
    EXPECT_EQ(proposal.at("proposal").at("contextManifest"), JSONValue(expected));
}

// The bounds of "max_bytes" that tools/list advertises are the ones the check applies; a limit
// within them that cannot hold even the bundle's manifest.json and context.md says so.
TEST_F(BundleToolTest, argumentsAndAnExportFolderThatIsALink) {
    auto bridge = session(readingGrant);
    const JSONValue listed = bridge->request("tools/list", JSONValue::object());
    JSONValue schema;
    for (const JSONValue& tool : listed.at("result").at("tools"))
        if (tool.at("name") == "build_context_bundle")
            schema = tool.at("inputSchema").at("properties").at("max_bytes");
    // The schema stays null if the tool is not listed, which ends the test here instead of
    // throwing below.
    ASSERT_TRUE(schema.is_object());
    const auto minimum = schema.at("minimum").get<std::int64_t>();
    const auto maximum = schema.at("maximum").get<std::int64_t>();
    EXPECT_EQ(minimum, 1'024);
    EXPECT_EQ(maximum, 1'048'576);
    EXPECT_TRUE(schema.at("description").get<std::string>().find("manifest.json and context.md") !=
                std::string::npos);
    // The nearest values outside the bounds: 1,023 and 1,048,577.
    for (const std::int64_t bytes : {minimum - 1, maximum + 1}) {
        JSONValue arguments = classAOnly();
        arguments["max_bytes"] = bytes;
        EXPECT_EQ(bridge->refusal("build_context_bundle", arguments), "Invalid max_bytes.")
            << bytes;
    }
    JSONValue smallest = classAOnly();
    smallest["max_bytes"] = minimum;
    // The check takes the advertised minimum; the bundle's own description is larger.
    EXPECT_EQ(bridge->refusal("build_context_bundle", smallest),
              "Invalid max_bytes: it cannot hold even this bundle's manifest.json and context.md.");
    EXPECT_TRUE(bundleFolders().empty()) << "a failed build leaves no bundle and no staging";

    // A link in place of the export folder could hand the bundle to someone else's folder.
    fs::remove_all(exports());
    TempDirectory elsewhere("velto-bundle-elsewhere");
    fs::create_symlink(elsewhere.path(), exports());
    EXPECT_EQ(bridge->refusal("build_context_bundle", classAOnly()), kGenericSentence);
    // The refusal alone would not show this: nothing at all, not even a lock or lease, may have
    // been written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace bundle_tool_test
}  // namespace velto::testing
