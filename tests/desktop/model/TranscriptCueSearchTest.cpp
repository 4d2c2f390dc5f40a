// Which cues the transcript correction sheet lists for a search.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Velto_Desktop/editors/model/TranscriptCueSearch.h"

namespace velto {
namespace transcript_cue_search_test {

// The end is start plus 4, so a NaN or infinite start gives an end that is just as unusable, and
// the cue has no finite time at all.
TranscriptCue cue(double start, const char* text) {
    return TranscriptCue{.start = start, .end = start + 4, .text = text, .speaker = std::nullopt};
}

TEST(TranscriptCueSearchTest, WordsIgnoreCaseAndStartLabelsMatchExactly) {
    // The expected lists below name cues by their index here. Labels drop the fraction and let
    // minutes run past 59: 725.4 gives 12:05 and 6725 gives 112:05.
    const std::vector<TranscriptCue> cues = {
        cue(0, "ATP synthase turns."),                                // 0
        cue(725.4, "Glycolysis, step by step."),                      // 1 at 12:05
        cue(6725, "Cells spend atp."),                                // 2 at 112:05
        cue(std::numeric_limits<double>::quiet_NaN(), "No clock."),   // 3
        cue(std::numeric_limits<double>::infinity(), "Still none."),  // 4
        cue(3725, "Été, résumé."),                                    // 5 at 62:05
        cue(-3, "Before."),                                           // 6 at 00:00
        cue(10, "Summary"),                                           // 7
    };
    struct Case {
        const char* search;
        std::vector<std::size_t> found;
    };
    // Labels match by substring, so "12:05" also finds 112:05, while 725 seconds is not found as
    // "725". Non-finite starts share a label containing "Unknown" and "time", matched with its
    // case, unlike the text. Accents count: "ete" misses "Été". A space finds only cues with a
    // space in their text.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"ATP", {0, 2}},
        {"atp", {0, 2}},
        {"12:05", {1, 2}},
        {"725", {}},
        {"12:0", {1, 2}},
        {"time", {3, 4}},
        {"Unknown", {3, 4}},
        {"unknown", {}},
        {" ", {0, 1, 2, 3, 4, 5}},
        {"62:05", {5}},
        {"été", {5}},
        {"ÉTÉ", {5}},
        {"ete", {}},
        {"SUM", {5, 7}},
        {"00:00", {0, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchingCues(cues, QString::fromUtf8(c.search)), c.found)
            << "[" << c.search << "]";
    EXPECT_TRUE(matchingCues({}, QString()).empty());
}

}  // namespace transcript_cue_search_test
}  // namespace velto
