/*
 * Tests how a bundle is cut down to its byte limit, in up to three stages: excerpts go first, then
 * the retained historical passage, then all sources with their payloads. SetUp builds one
 * unrestricted bundle, full, that holds each kind of source. The first stage test takes every
 * limit from the measured size of the previous result, so the boundaries hold however long the
 * rendered text is. The last test repeats the extremes through a complete export and looks at the
 * folder on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/bundles/ContextBundleBudget.h"
#include "tests/services/bundles/ContextBundleTesting.h"

namespace velto {
namespace context_bundle_budget_test {

namespace fs = std::filesystem;
using fixtures::uuid;
using Kind = ContextServiceError::Kind;
using testing::BundleFixture;
using testing::cue;
using testing::namesIn;
using testing::serviceErrorOf;

const Uuid kClass = uuid(1);
const Uuid kLaterClass = uuid(2);

// Measures a manifest with the same rendering that fitBundleToBudget returns, so a limit taken
// from it is exact to the byte.
std::int64_t totalOf(const ContextBundleManifest& manifest) {
    return RenderedBundle::of(manifest).totalBytes(manifest);
}

// Matches only the start of an omission line, so callers need not repeat the rest of its wording.
bool hasLine(const ContextBundleManifest& manifest, std::string_view prefix) {
    for (const Text& line : manifest.omissions)
        if (line.str().starts_with(prefix)) return true;
    return false;
}

// A bundle with every kind of source: a material with its excerpts, a history entry, a
// transcript and a retained historical passage of a lecture that moved to another class.
class BundleBudgetTest : public ::testing::Test {
  protected:
    // The order matters: the second class must exist before the recording moves to it, and the
    // move must happen before the build, or the bundle for kClass would hold an ordinary
    // transcript instead of a historical passage.
    void SetUp() override {
        fixture.library.addClass(kClass);
        fixture.library.addClass(kLaterClass, "CS 102", "Later");
        fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes",
                                        std::string(3'000, 'n'));
        fixture.library.addHistory(kClass, uuid(20), uuid(21), "Studied recursion.");
        fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 2, "Here.")});
        const TranscriptRevision moved = fixture.library.addRecording(
            kClass, uuid(40), uuid(41), {cue(0, 2, "Moved lecture, first cue.")});
        historical = fixture.moveRecording(uuid(40), moved, kClass, kLaterClass);
        full = fixture.build({.classIDs = {kClass}}, fixture.destination("full"));
    }

    BundleFixture fixture;
    std::optional<SourceCitation> historical;  // set by SetUp
    // The uncut bundle all limits are derived from. Fitting changes the manifest it is given, so
    // tests work on copies.
    ContextBundleManifest full;
};

TEST_F(BundleBudgetTest, fixtureHasEverySourceKind) {
    // Material, history entry, transcript and historical passage, in that order. The stage test
    // relies on this: it expects three sources once the historical one is gone.
    ASSERT_EQ(full.sources.size(), 4u);
    EXPECT_EQ(full.sources[3].citation, *historical);
    EXPECT_TRUE(hasLine(full, "Historical citation " + historical->id.string() +
                                  ": exact saved passage included;"));
}

// Each stage runs exactly when the total after the stage before it is one byte over the limit,
// and a limit equal to the total runs none.
TEST_F(BundleBudgetTest, eachStageFiresOneByteOverItsLimit) {
    // Counts calls of the callback passed to fitBundleToBudget, which must come only with the last
    // stage.
    int removals = 0;
    // Each call starts again from the full bundle, so a result shows all stages needed for that
    // limit, not just the next one. The returned JSON must describe the manifest after its cuts; a
    // rendering made before them would fail the comparison.
    const auto fit = [&](std::int64_t limit) {
        ContextBundleManifest manifest = full;
        RenderedBundle rendered = fitBundleToBudget(manifest, limit, [&] { ++removals; });
        EXPECT_EQ(rendered.manifestJSON, encodeBundleManifest(manifest));
        EXPECT_LE(rendered.totalBytes(manifest), limit);
        return std::pair{manifest, rendered.stagesApplied};
    };

    const std::int64_t untouched = totalOf(full);
    EXPECT_EQ(fit(untouched).second, 0);
    auto [afterExcerpts, stages1] = fit(untouched - 1);
    EXPECT_EQ(stages1, 1);
    EXPECT_TRUE(hasLine(afterExcerpts, kExcerptsOmittedByBudget));
    // Sources with payloads lose their passages, since the text remains in the payload. The
    // historical source has no payload, so its passage is its only content and survives this
    // stage.
    for (const ContextBundleSource& source : afterExcerpts.sources)
        EXPECT_EQ(source.passages.empty(), !source.payloads.empty()) << source.title;
    EXPECT_EQ(afterExcerpts.payloadBytes, full.payloadBytes);

    // The size after one stage is the boundary of the next: at exactly this limit one stage is
    // enough, one byte less needs the second.
    const std::int64_t withoutExcerpts = totalOf(afterExcerpts);
    EXPECT_EQ(fit(withoutExcerpts).second, 1);
    auto [afterHistorical, stages2] = fit(withoutExcerpts - 1);
    EXPECT_EQ(stages2, 2);
    EXPECT_EQ(afterHistorical.sources.size(), 3u);
    const std::string id = historical->id.string();
    // The line saying that the passage is included must go when the passage does, or the bundle
    // would contradict itself.
    EXPECT_FALSE(hasLine(afterHistorical, "Historical citation " + id + ": exact saved"));
    EXPECT_EQ(afterHistorical.omissions.back().str(),
              "Historical citation " + id +
                  ": exact passage omitted by the total bundle byte limit; full transcript "
                  "payload remains excluded by historical class scope.");
    // Neither of the first two stages touches payload files.
    EXPECT_EQ(removals, 0);

    const std::int64_t withoutHistorical = totalOf(afterHistorical);
    EXPECT_EQ(fit(withoutHistorical).second, 2);
    auto [empty, stages3] = fit(withoutHistorical - 1);
    EXPECT_EQ(stages3, 3);
    // One call for the whole stage, not one for each of the three sources dropped.
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(empty.sources.empty());
    EXPECT_EQ(empty.payloadBytes, 0);
    // The earlier omission lines stay in place and one line per dropped source is appended in
    // source order, so the new ones start at index before.
    const std::size_t before = afterHistorical.omissions.size();
    ASSERT_EQ(empty.omissions.size(), before + 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(empty.omissions[before + i].str(),
                  "Source " + afterHistorical.sources[i].citation.sourceID.string() +
                      ": omitted because the complete handoff exceeds its byte budget.");
    }

    const std::int64_t bare = totalOf(empty);
    EXPECT_EQ(fit(bare).second, 3);
    // With nothing left to cut, one byte under the bare description is an error. The limit is at
    // fault, hence invalidQuery.
    ContextBundleManifest tooSmall = full;
    EXPECT_EQ(serviceErrorOf([&] { fitBundleToBudget(tooSmall, bare - 1, [] {}); }),
              Kind::invalidQuery);
}

// The same through a whole export: the payload folder is emptied by the last stage, and an
// export whose description alone does not fit fails and leaves nothing.
TEST_F(BundleBudgetTest, exportsUnderEachStage) {
    // The payload budget shrinks with the limit too; these limits keep every payload in it.
    const ContextBundleManifest stage1 = fixture.build(
        {.classIDs = {kClass}, .maxBytes = totalOf(full) - 1}, fixture.destination("one"));
    EXPECT_TRUE(hasLine(stage1, kExcerptsOmittedByBudget));
    EXPECT_EQ(stage1.payloadBytes, full.payloadBytes);
    std::set<std::string> fullPayloads;
    for (const ContextBundleSource& source : full.sources)
        for (const PayloadReference& reference : source.payloads)
            fullPayloads.insert(reference.sha256);
    // Digests are gathered in a set, so this also shows that the four payloads differ in content.
    EXPECT_EQ(fullPayloads.size(), 4u) << "text and original, history body, transcript";
    // The first stage shortens only the description; the payload files on disk are still complete.
    EXPECT_EQ(namesIn(fixture.destination("one") / "payloads"), fullPayloads);

    const std::int64_t justTheDescription = 4'000;
    const ContextBundleManifest stage3 = fixture.build(
        {.classIDs = {kClass}, .maxBytes = justTheDescription}, fixture.destination("three"));
    EXPECT_TRUE(stage3.sources.empty());
    EXPECT_EQ(stage3.payloadBytes, 0);
    EXPECT_TRUE(namesIn(fixture.destination("three") / "payloads").empty());
    EXPECT_TRUE(hasLine(stage3, "Source "));

    // 1,024 is the smallest limit a request may name, so this refusal comes from fitting the
    // bundle and not from the check of the request.
    EXPECT_EQ(serviceErrorOf([&] {
                  fixture.build({.classIDs = {kClass}, .maxBytes = 1'024},
                                fixture.destination("none"));
              }),
              Kind::invalidQuery);
    // The failure comes after the export has begun, so both the destination and the staging folder
    // beside it need checking.
    EXPECT_FALSE(fs::exists(fixture.destination("none")));
    EXPECT_TRUE(testing::stagingFoldersIn(fixture.exports()).empty());
}

}  // namespace context_bundle_budget_test
}  // namespace velto
