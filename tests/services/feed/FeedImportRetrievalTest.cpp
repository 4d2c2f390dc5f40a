// An imported transcript is what retrieval searches and cites.

#include <gtest/gtest.h>

#include "services/retrieval/RetrievalService.h"
#include "tests/support/FeedImportTesting.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace feed_import_retrieval_test {

using testing::FeedFixture;

class FeedImportRetrievalTest : public testing::FeedImportFixture {
  protected:
    // Search covers the classes a caller names: the student files the recordings in a class
    // first.
    ContextSearchPage searchFiledRecordings(const std::string& text) {
        const Uuid classID = fixtures::uuid(42);
        testing::addClass(repository_, classID);
        repository_.update([&](ContextState& state) {
            for (LectureRecording& recording : state.recordings) recording.classID = classID;
        });
        ContextQuery query;
        query.classIDs = {classID};
        query.text = text;
        query.limit = 10;
        return RetrievalService(repository_).search(query, std::nullopt);
    }
};

TEST_F(FeedImportRetrievalTest, AnImportedCueIsFoundBySearchAndResolvesToItsExactText) {
    const Text spoken =
        "Photosynthesis turns light into chemical energy, \u00e9t\u00e9 \U0001F331.";
    FeedFixture feed;
    feed.addTranscribedRecording(
        "BIO101_2025-09-30_0905.m4a",
        {FeedCue{.start = 0, .end = 4, .text = "Welcome back.", .speaker = std::nullopt},
         FeedCue{.start = 4, .end = 9.5, .text = spoken, .speaker = Text("Prof")}});
    importFeed(feed);

    const ContextSearchPage page = searchFiledRecordings("photosynthesis");
    ASSERT_EQ(page.results.size(), 1u);
    const SourceCitation& citation = page.results[0].citation;
    EXPECT_EQ(citation.sourceID, repository_.state().recordings.at(0).id);
    EXPECT_EQ(citation.revisionID, repository_.state().transcriptRevisions.at(0).id);

    const ResolvedPassage passage =
        RetrievalService(repository_).resolve(citation, std::nullopt, 65'536);
    // The passage labels the cue with its times and speaker; the cue's own bytes follow as
    // they came from the feed.
    EXPECT_TRUE(passage.text.str().ends_with("Prof: " + spoken.str())) << passage.text;
    EXPECT_FALSE(passage.isTruncated);
}

// The lecture feed allows up to 1,048,576 bytes of text in one cue, and nothing the library
// stores limits a cue further (only its whole document, 64 MiB, which one such cue does not
// approach): a generation with long cues goes in whole, and a long cue is searched and cited
// like any other.
TEST_F(FeedImportRetrievalTest, AGenerationWithCuesUpToTheFeedsLimitImportsWholeAndIsCited) {
    std::string spoken;
    while (spoken.size() < 1'000'000) spoken += "light becomes chemical energy ";
    spoken.resize(1'000'000);
    const std::string longest(1'048'576, 'w');
    FeedFixture feed;
    feed.addTranscribedRecording(
        "BIO101_2025-09-30_0905.m4a",
        {FeedCue{.start = 0, .end = 4, .text = "Welcome back.", .speaker = std::nullopt},
         FeedCue{.start = 4, .end = 900, .text = Text(spoken), .speaker = Text("Prof")}});
    feed.addTranscribedRecording(
        "BIO101_2025-10-02_0905.m4a",
        {FeedCue{.start = 0, .end = 60, .text = Text(longest), .speaker = std::nullopt}});
    const FeedImportResult result = importFeed(feed);
    EXPECT_EQ(result.importedRecordings, 2);
    EXPECT_EQ(result.importedTranscripts, 2);
    EXPECT_EQ(ContextRepository(repository_.rootURL()).state(), repository_.state())
        << "what a later start reads";

    const ContextSearchPage page = searchFiledRecordings("chemical energy");
    ASSERT_EQ(page.results.size(), 1u);
    const ResolvedPassage passage =
        RetrievalService(repository_).resolve(page.results[0].citation, std::nullopt, 1'048'576);
    EXPECT_TRUE(passage.text.str().ends_with("Prof: " + spoken)) << passage.text.str().size();
    EXPECT_FALSE(passage.isTruncated);
}

}  // namespace feed_import_retrieval_test
}  // namespace velto
