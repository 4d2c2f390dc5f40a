/*
 * Tests a whole bundle export, from the checks on the request to the folder that lands on disk.
 * Each test builds from the small library made in SetUp and then inspects the returned manifest,
 * the files or the error kind. An export gathers sources into a hidden staging folder, writes and
 * verifies the files there, and moves the result to its destination. Tests that must act in the
 * middle of this pass a callback, which is told the phase and the staging path. After failures
 * they also check that no staging folder remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "tests/services/bundles/ContextBundleTesting.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace context_bundle_export_test {

namespace fs = std::filesystem;
using fixtures::uuid;
using Kind = ContextServiceError::Kind;
using testing::BundleFixture;
using testing::cue;
using testing::namesIn;
using testing::readWholeFile;
using testing::serviceErrorOf;
using testing::stagingFoldersIn;

const Uuid kClass = uuid(1);
const Uuid kOtherClass = uuid(2);

class BundleExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two classes, so that scope can be tested: ids 10 to 13, 20 and 30 name sources of
        // kClass, while material 14 belongs to the other class.
        fixture.library.addClass(kClass);
        fixture.library.addClass(kOtherClass, "OTHER 1", "Other");
        fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes", "Alpha beta.");
        fixture.library.addTextMaterial(kClass, uuid(12), uuid(13), "Slides", "Gamma delta.");
        fixture.library.addTextMaterial(kOtherClass, uuid(14), uuid(15), "Elsewhere", "Other.");
        fixture.library.addHistory(kClass, uuid(20), uuid(21), "Studied recursion.");
        fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 2, "Hello.")});
    }

    BundleFixture fixture;
};

// -- Request and scope

TEST_F(BundleExportTest, requestLimits) {
    // None of these 129 classes exists in the library. Getting invalidQuery rather than
    // missingClass shows that the number of classes is checked before they are looked up.
    std::vector<Uuid> tooMany;
    for (int i = 0; i < 129; ++i) tooMany.push_back(uuid(1000 + i));
    // Repeats one material that exists in kClass, so no entry is unknown or out of scope.
    const std::vector<Uuid> materials1001(1001, uuid(10));
    struct Case {
        const char* name;
        BundleFixture::Request request;
    };
    // The upper byte limit is 64 MiB, 64 times 1,048,576 or 67,108,864, so the refused value is
    // one byte over, just as 1,023 is one under the lower limit.
    const std::vector<Case> refused = {
        {"no class", {.classIDs = {}}},
        {"129 classes", {.classIDs = tooMany}},
        {"repeated class", {.classIDs = {kClass, kClass}}},
        {"1,023 bytes", {.classIDs = {kClass}, .maxBytes = 1'023}},
        {"67,108,865 bytes", {.classIDs = {kClass}, .maxBytes = 67'108'865}},
        {"1,001 materials", {.classIDs = {kClass}, .materialIDs = materials1001}},
        {"reversed window",
         {.classIDs = {kClass}, .eventFrom = Instant{10}, .eventUntil = Instant{9}}},
    };
    for (const Case& c : refused)
        EXPECT_EQ(serviceErrorOf([&] { fixture.build(c.request); }), Kind::invalidQuery) << c.name;
    EXPECT_FALSE(fs::exists(fixture.exports())) << "nothing is written before the checks pass";

    // Both byte limits themselves pass the request checks: the next failure is the
    // destination's.
    for (std::int64_t limit : {1'024, 67'108'864})
        EXPECT_EQ(serviceErrorOf([&] {
                      // The library root can never be a destination, which makes it a probe:
                      // reaching that refusal proves the limit was accepted, without building a
                      // bundle.
                      fixture.build({.classIDs = {kClass}, .maxBytes = limit}, fixture.root());
                  }),
                  Kind::invalidBundleDestination)
            << limit;
}

TEST_F(BundleExportTest, grantAndListedMaterialScope) {
    const Uuid grantID = uuid(90);
    // The grant covers kClass from instant 0 to the sample instant. The material added next is
    // dated one second later, just outside.
    fixture.library.addGrant(grantID, uuid(91), {kClass}, std::nullopt, Instant{0},
                             fixtures::kSampleInstant);
    fixture.library.addTextMaterial(
        kClass, uuid(16), uuid(17), "Late", "Too new.",
        Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 1});
    // All these calls use the default destination. Each must fail without creating it, or the
    // successful build at the end would find it taken.
    const auto errorOf = [&](BundleFixture::Request request) {
        return serviceErrorOf([&] { fixture.build(request); });
    };
    // The class exists but the grant does not cover it, which differs from the next case, where
    // the class does not exist at all.
    EXPECT_EQ(errorOf({.classIDs = {kOtherClass}, .grantID = grantID}), Kind::outOfScope);
    EXPECT_EQ(errorOf({.classIDs = {uuid(99)}, .grantID = grantID}), Kind::missingClass);
    // An unknown grant is reported just like a revoked one.
    EXPECT_EQ(errorOf({.classIDs = {kClass}, .grantID = uuid(98)}), Kind::revokedGrant);
    EXPECT_EQ(errorOf({.classIDs = {kClass}, .materialIDs = std::vector{uuid(14)}}),
              Kind::outOfScope)
        << "a material of another class";
    // The same error as for a material of another class, so the answer does not tell the caller
    // whether the id exists elsewhere.
    EXPECT_EQ(errorOf({.classIDs = {kClass}, .materialIDs = std::vector{uuid(77)}}),
              Kind::outOfScope)
        << "an unknown material";
    EXPECT_EQ(
        errorOf({.classIDs = {kClass}, .grantID = grantID, .materialIDs = std::vector{uuid(16)}}),
        Kind::outOfScope)
        << "a material outside the grant's window";
    // The requested window must overlap the grant's.
    EXPECT_EQ(
        errorOf({.classIDs = {kClass},
                 .grantID = grantID,
                 .eventFrom = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60}}),
        Kind::invalidQuery);

    // A listed material outside the requested window is skipped without an error.
    const ContextBundleManifest manifest = fixture.build({.classIDs = {kClass},
                                                          .grantID = grantID,
                                                          .materialIDs = std::vector{uuid(10)},
                                                          .eventUntil = Instant{1}});
    EXPECT_TRUE(manifest.sources.empty());
    // The manifest states the overlap of both windows: the start comes from the grant, as the
    // request named none, and the end from the request, as 1 is earlier than the grant's end.
    EXPECT_EQ(manifest.eventFrom, Instant{0});
    EXPECT_EQ(manifest.eventUntil, Instant{1});
    EXPECT_EQ(manifest.materialIDs, std::vector{uuid(10)});
}

// An empty list differs from no list. Without materialIDs the sources of the class are exported;
// with an empty list none are, and the history entry and the recording stay out too.
TEST_F(BundleExportTest, emptyMaterialListExportsNothingButTheFixedLines) {
    const ContextBundleManifest manifest =
        fixture.build({.classIDs = {kClass}, .materialIDs = std::vector<Uuid>{}});
    EXPECT_TRUE(manifest.sources.empty());
    EXPECT_EQ(manifest.omissions.size(), 2u);
    // The manifest keeps the empty list as such, so a reader can tell it from a request that named
    // no materials.
    EXPECT_EQ(manifest.materialIDs, std::vector<Uuid>{});
    EXPECT_EQ(manifest.payloadBytes, 0);
    EXPECT_TRUE(namesIn(fixture.destination() / "payloads").empty());
}

// -- What lands on disk

TEST_F(BundleExportTest, payloadFilesAddUpToPayloadBytesAndMatchTheirReferences) {
    const ContextBundleManifest manifest = fixture.build({.classIDs = {kClass}});
    const fs::path bundle = fixture.destination();
    EXPECT_EQ(namesIn(bundle), (std::set<std::string>{"context.md", "manifest.json", "payloads"}));
    std::int64_t total = 0;
    std::set<std::string> listed;
    // A set, because payload files are named by digest: two references to the same content would
    // share one file.
    for (const ContextBundleSource& source : manifest.sources)
        for (const PayloadReference& reference : source.payloads) listed.insert(reference.sha256);
    for (const std::string& name : namesIn(bundle / "payloads")) {
        const std::string bytes = readWholeFile(bundle / "payloads" / name);
        EXPECT_EQ(Sha256::hexDigest(bytes), name);
        total += std::int64_t(bytes.size());
    }
    // Equality works both ways: no referenced payload is absent and no unreferenced file is
    // present.
    EXPECT_EQ(namesIn(bundle / "payloads"), listed);
    // Adds up the real file sizes, so payloadBytes must count each stored file once.
    EXPECT_EQ(total, manifest.payloadBytes);
    // Guards against an export without payloads, for which the checks above would pass with
    // nothing compared.
    EXPECT_GT(total, 0);
    EXPECT_EQ(manifest.repositoryRevision, fixture.library.state().revision);
    EXPECT_EQ(testing::modeOf(bundle), 0700u);
    EXPECT_EQ(testing::modeOf(bundle / "payloads"), 0700u);
    EXPECT_TRUE(stagingFoldersIn(fixture.exports()).empty());
}

// The window is stated as it was applied: "manifest.json", "context.md" and the returned
// manifest agree to the fraction of a second, neither rounded outward nor inward.
TEST_F(BundleExportTest, aWindowWithFractionsOfASecondIsWrittenExactly) {
    // Instants count seconds from the start of 2001 in UTC. 781,234,729.3 is 9,042 days and
    // 5,929.3 seconds, which gives 4 October 2025, 01:38:49.3.
    const Instant from{781'234'729.3};
    const Instant until{781'234'740.6};
    const ContextBundleManifest manifest =
        fixture.build({.classIDs = {kClass}, .eventFrom = from, .eventUntil = until});
    EXPECT_EQ(manifest.eventFrom, from);
    EXPECT_EQ(manifest.eventUntil, until);

    const std::string json = readWholeFile(fixture.destination() / "manifest.json");
    EXPECT_NE(json.find(R"("eventFrom" : "2025-10-04T01:38:49.3Z")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("eventUntil" : "2025-10-04T01:39:00.6Z")"), std::string::npos);
    // Reading the JSON back must give an equal manifest, so the fractions survive the round trip
    // as numbers, not only as text.
    EXPECT_EQ(decodeBundleManifest(json), manifest);
    EXPECT_NE(readWholeFile(fixture.destination() / "context.md")
                  .find("Inclusive source time: 2025-10-04T01:38:49.3Z through "
                        "2025-10-04T01:39:00.6Z.\n"),
              std::string::npos);
}

// A drive whose file system refuses renames that may not replace (exFAT through FUSE): the
// bundle is still moved into place, and a folder already at the destination still refused.
TEST_F(BundleExportTest,
       aDriveThatRefusesRenamesThatMayNotReplaceTakesTheBundleAndReplacesNothing) {
    // Outside mounts of its own the test hands over to runInsideOwnMounts and returns, so the
    // mounting below happens only where insideOwnMounts() is true.
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
    testing::TempDirectory temp;
    // Must be declared after temp. Locals are destroyed in reverse order, so the drive goes before
    // the folder that holds its mount point.
    testing::LoopDrive drive(temp / "drive", testing::FileSystem::exfatThroughFuse, 64);
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    const fs::path bundle = temp / "drive" / "bundle";
    const ContextBundleManifest manifest = fixture.build({.classIDs = {kClass}}, bundle);
    EXPECT_EQ(namesIn(bundle), (std::set<std::string>{"context.md", "manifest.json", "payloads"}));
    EXPECT_EQ(decodeBundleManifest(readWholeFile(bundle / "manifest.json")), manifest);

    // The child makes a replaced or emptied folder visible: "kept" must still be there after the
    // refusal.
    fs::create_directories(temp / "drive" / "taken" / "kept");
    EXPECT_EQ(
        serviceErrorOf([&] { fixture.build({.classIDs = {kClass}}, temp / "drive" / "taken"); }),
        Kind::invalidBundleDestination);
    EXPECT_EQ(namesIn(temp / "drive" / "taken"), (std::set<std::string>{"kept"}));
    EXPECT_EQ(namesIn(temp / "drive"), (std::set<std::string>{"bundle", "taken"}))
        << "a staging folder or a placeholder was left on the drive";
}

TEST_F(BundleExportTest, destinationsThatAreRefused) {
    const fs::path root = fixture.root();
    const fs::path outside = root.parent_path();
    fs::create_directories(fixture.exports() / "taken");
    testing::writeWholeFile(fixture.exports() / "file", "x");
    fs::create_symlink(outside / "nowhere", fixture.exports() / "dangling");
    // Links and ".." give the library other spellings. Comparing path text would miss them, so
    // these cases pass only if the destination is resolved before it is compared with the root.
    fs::create_symlink(root, outside / "library-link");
    fs::create_directories(outside / "real");
    fs::create_symlink(outside / "real", outside / "real-link");

    // The cases fall into three groups: a path that is not absolute, a place that is, contains or
    // lies in the library, and a name that is already in use, be it only by a link.
    const std::vector<std::pair<const char*, fs::path>> refused = {
        {"relative", "bundle"},
        {"the library", root},
        {"the library with a trailing slash", root.string() + "/"},
        {"the library through a link", outside / "library-link"},
        {"inside the library", root / "payloads" / "bundle"},
        {"inside the library through a link", outside / "library-link" / "bundle"},
        {"inside the library through ..", root / "payloads" / ".." / "bundle"},
        {"an ancestor of the library", outside},
        {"the file system root", "/"},
        {"an existing folder", fixture.exports() / "taken"},
        {"an existing file", fixture.exports() / "file"},
        {"a dangling link", fixture.exports() / "dangling"},
        {"a link to a folder", outside / "real-link"},
    };
    for (const auto& [name, destination] : refused) {
        EXPECT_EQ(serviceErrorOf([&] { fixture.build({.classIDs = {kClass}}, destination); }),
                  Kind::invalidBundleDestination)
            << name;
    }
    // Staging happens beside the destination, so both parents used in the table are searched.
    EXPECT_TRUE(stagingFoldersIn(fixture.exports()).empty());
    EXPECT_TRUE(stagingFoldersIn(outside).empty());
    EXPECT_FALSE(fs::exists(root / "payloads" / "bundle"));

    // A path with ".." that ends outside the library is fine, and missing parents are made.
    fixture.build({.classIDs = {kClass}}, fixture.exports() / "a" / ".." / "b" / "c" / "bundle");
    // The path ends at "b/c/bundle" once "a/.." cancels out, and neither "b" nor "c" existed
    // before.
    EXPECT_TRUE(fs::is_directory(fixture.exports() / "b" / "c" / "bundle"));
}

TEST_F(BundleExportTest, somethingCreatedAtTheDestinationDuringTheExportIsNeverReplaced) {
    const fs::path destination = fixture.destination();
    EXPECT_EQ(serviceErrorOf([&] {
                  fixture.build({.classIDs = {kClass}}, destination,
                                [&](BundleExportPhase phase, const fs::path&) {
                                    // The callback runs in several phases. At this one the
                                    // destination has long been checked and found free, so only
                                    // the final move can notice the folder that appears now.
                                    if (phase != BundleExportPhase::verified) return;
                                    fs::create_directories(destination);
                                    testing::writeWholeFile(destination / "mine.txt", "keep");
                                });
              }),
              Kind::invalidBundleDestination);
    EXPECT_EQ(namesIn(destination), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(readWholeFile(destination / "mine.txt"), "keep");
    EXPECT_TRUE(stagingFoldersIn(fixture.exports()).empty());
}

TEST_F(BundleExportTest, stagingFolderIsPrivateHiddenAndBesideTheDestination) {
    fs::path seen;
    fixture.build({.classIDs = {kClass}}, fixture.destination(),
                  [&](BundleExportPhase phase, const fs::path& staging) {
                      // By this phase the staging folder and its payload folder exist, so their
                      // modes can be read before the move.
                      if (phase != BundleExportPhase::gathered) return;
                      seen = staging;
                      EXPECT_EQ(testing::modeOf(staging), 0700u);
                      EXPECT_EQ(testing::modeOf(staging / "payloads"), 0700u);
                  });
    // Having the same parent matters because a rename cannot cross file systems.
    EXPECT_EQ(seen.parent_path(), fixture.exports());
    const std::string name = seen.filename().string();
    // The prefix has 22 characters and a UUID 36, so the name has 58 and the UUID starts at index
    // 22.
    ASSERT_EQ(name.size(), std::string(".velto-context-bundle-").size() + 36);
    EXPECT_TRUE(Uuid::parse(name.substr(22)).has_value());
    // Parsing alone would not fix the spelling; comparing with the reprinted UUID does.
    EXPECT_EQ(name.substr(22), Uuid::parse(name.substr(22))->string()) << "upper-case UUID";
    EXPECT_FALSE(fs::exists(seen));
}

// Each case alters the staged payloads after they are written and before they are verified. The
// export must notice from the files on disk, not from what it remembers writing.
TEST_F(BundleExportTest, alteredStagedPayloadIsAnInvalidBundle) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& payloads, const std::string& victim)> alter;
    };
    const std::vector<Case> cases = {
        {"same size, other bytes",
         [](const fs::path& payloads, const std::string& victim) {
             std::string bytes = readWholeFile(payloads / victim);
             // Flips a single bit and keeps the length, so comparing sizes is not enough and the
             // content must be hashed again.
             bytes[0] ^= 1;
             testing::writeWholeFile(payloads / victim, bytes);
         }},
        {"one byte more",
         [](const fs::path& payloads, const std::string& victim) {
             testing::writeWholeFile(payloads / victim, readWholeFile(payloads / victim) + "!");
         }},
        {"one byte less",
         [](const fs::path& payloads, const std::string& victim) {
             const std::string bytes = readWholeFile(payloads / victim);
             testing::writeWholeFile(payloads / victim, bytes.substr(0, bytes.size() - 1));
         }},
        {"replaced by a link",
         [](const fs::path& payloads, const std::string& victim) {
             // The link leads to the same bytes, so reading through it would give the right
             // digest. The copy it points to is an unlisted name as well.
             const std::string bytes = readWholeFile(payloads / victim);
             testing::writeWholeFile(payloads / "copy", bytes);
             fs::remove(payloads / victim);
             fs::create_symlink(payloads / "copy", payloads / victim);
         }},
        {"an extra file",
         [](const fs::path& payloads, const std::string&) {
             // The listed payloads stay intact here, so checking only those would miss the change;
             // the folder's listing must match too.
             testing::writeWholeFile(payloads / "extra", "planted");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own destination, so a bundle wrongly left by one cannot cause the
        // refusal of the next.
        const fs::path destination = fixture.destination("bundle-" + std::to_string(n++));
        EXPECT_EQ(serviceErrorOf([&] {
                      fixture.build({.classIDs = {kClass}}, destination,
                                    [&](BundleExportPhase phase, const fs::path& staging) {
                                        if (phase != BundleExportPhase::filesWritten) return;
                                        const fs::path payloads = staging / "payloads";
                                        // The names come sorted, so the first one is the same
                                        // payload for each case. The library of SetUp ensures
                                        // there is one.
                                        c.alter(payloads, *namesIn(payloads).begin());
                                    });
                  }),
                  Kind::invalidBundle)
            << c.name;
        EXPECT_FALSE(fs::exists(destination)) << c.name;
        EXPECT_TRUE(stagingFoldersIn(fixture.exports()).empty()) << c.name;
    }
}

// -- One snapshot

TEST_F(BundleExportTest, anAgentsBundleReadsTheLibraryOnceAfterOneRefresh) {
    const Uuid grantID = uuid(90);
    fixture.library.addGrant(grantID, uuid(91), {kClass});
    // Another process adds a history entry this repository object has not seen yet.
    ContextRepository other(fixture.root());
    // The entry is stored without content, as no payload is added for it here.
    ActivityEntry entry = fixtures::activity(kClass, uuid(22), uuid(23), "Added elsewhere.").entry;
    entry.content = std::nullopt;
    other.update([&](ContextState& state) { state.activities.push_back(entry); });
    // One update raises the revision by one, so the fixture's repository, which has not reloaded,
    // is still at stored - 1.
    const std::uint64_t stored = other.state().revision;

    // The desktop application's export works on the document as it holds it...
    const ContextBundleManifest desktop =
        fixture.build({.classIDs = {kClass}}, fixture.destination("desktop"));
    EXPECT_EQ(desktop.repositoryRevision, stored - 1);
    // ...an agent's export refreshes once, and every source and the revision come from there.
    const ContextBundleManifest agent =
        fixture.build({.classIDs = {kClass}, .grantID = grantID}, fixture.destination("agent"),
                      [&](BundleExportPhase phase, const fs::path&) {
                          // A change committed while the bundle is finished is not part of it.
                          if (phase == BundleExportPhase::gathered)
                              other.update([](ContextState& state) {
                                  state.classes.push_back(fixtures::enrollment(uuid(5)));
                              });
                      });
    EXPECT_EQ(agent.repositoryRevision, stored);
    std::set<Uuid> entries;
    for (const ContextBundleSource& source : agent.sources)
        if (source.citation.sourceKind.str() == kActivitySourceKind)
            entries.insert(source.citation.sourceID);
    EXPECT_EQ(entries, (std::set<Uuid>{uuid(20), uuid(22)}));
}

}  // namespace context_bundle_export_test
}  // namespace velto
