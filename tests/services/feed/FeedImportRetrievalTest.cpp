// An imported transcript is what retrieval searches and cites.

#include <gtest/gtest.h>

#include "services/retrieval/RetrievalService.h"
#include "tests/support/FeedImportTesting.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace feed_import_retrieval_test {

using testing::FeedFixture;

class FeedImportRetrievalTest : public testing::FeedImportFixture {};

TEST_F(FeedImportRetrievalTest, AnImportedCueIsFoundBySearchAndResolvesToItsExactText) {
    const Text spoken =
        "Photosynthesis turns light into chemical energy, \u00e9t\u00e9 \U0001F331.";
    FeedFixture feed;
    feed.addTranscribedRecording(
        "BIO101_2025-09-30_0905.m4a",
        {FeedCue{.start = 0, .end = 4, .text = "Welcome back.", .speaker = std::nullopt},
         FeedCue{.start = 4, .end = 9.5, .text = spoken, .speaker = Text("Prof")}});
    importFeed(feed);

    // Search covers the classes a caller names; the student files the recording first.
    const Uuid classID = fixtures::uuid(42);
    testing::addClass(repository_, classID);
    repository_.update([&](ContextState& state) { state.recordings.at(0).classID = classID; });

    RetrievalService retrieval(repository_);
    ContextQuery query;
    query.classIDs = {classID};
    query.text = "photosynthesis";
    query.limit = 10;
    const ContextSearchPage page = retrieval.search(query, std::nullopt);
    ASSERT_EQ(page.results.size(), 1u);
    const SourceCitation& citation = page.results[0].citation;
    EXPECT_EQ(citation.sourceID, repository_.state().recordings.at(0).id);
    EXPECT_EQ(citation.revisionID, repository_.state().transcriptRevisions.at(0).id);

    const ResolvedPassage passage = retrieval.resolve(citation, std::nullopt, 65'536);
    // The passage labels the cue with its times and speaker; the cue's own bytes follow as
    // they came from the feed.
    EXPECT_TRUE(passage.text.str().ends_with("Prof: " + spoken.str())) << passage.text;
    EXPECT_FALSE(passage.isTruncated);
}

}  // namespace feed_import_retrieval_test
}  // namespace velto
