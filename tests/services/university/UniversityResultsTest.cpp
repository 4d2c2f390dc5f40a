/*
 * Checks how the result records of the university services compare and how their error type builds
 * its sentences. The records are compared as whole values, so each test starts from an equal pair
 * or a copy and changes one field. The errors come from two factories, one taking a ready sentence
 * and one an HTTP status.
 */
#include <gtest/gtest.h>

#include "services/university/UniversityResults.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace university_results_test {

TEST(UniversityResultsTest, RecordsCompareEveryFieldWithCanonicalText) {
    // The same word in two encodings: one code point for the accented letter, or a plain "e"
    // followed by a combining accent. The bytes differ, yet the items must be equal.
    UniversityItem composed{"42", "Caf\u00E9", "Files", {{"course", "7"}}};
    UniversityItem decomposed{"42", "Cafe\u0301", "Files", {{"course", "7"}}};
    EXPECT_EQ(composed, decomposed);
    UniversityItem otherMetadata = composed;
    otherMetadata.metadata["course"] = "8";
    EXPECT_NE(composed, otherMetadata);

    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((UniversityPage{{composed}, std::nullopt}),
              (UniversityPage{{decomposed}, std::nullopt}));
    EXPECT_NE((UniversityPage{{composed}, std::nullopt}), (UniversityPage{{composed}, Text("2")}));

    UniversityDocument document{"notes.txt", "bytes", WebAddress{"https://canvas.zantic.edu/f/1"},
                                Text("1"),
                                ImportedCourseworkContext{"Essay", "assignment", std::nullopt}};
    UniversityDocument changed = document;
    changed.courseworkContext->dueAt = Instant{1000};
    EXPECT_NE(document, changed);
    // Starts from the original again, so that the data is the sole difference.
    changed = document;
    changed.data = "other bytes";
    EXPECT_NE(document, changed);
}

TEST(UniversityServiceErrorTest, MessageCarriesItsSentenceAndHTTPItsStatus) {
    auto message = UniversityServiceError::message("The service returned an invalid response.");
    EXPECT_EQ(message.kind(), UniversityServiceError::Kind::message);
    EXPECT_STREQ(message.what(), "The service returned an invalid response.");
    EXPECT_EQ(message.errorDescription(), "The service returned an invalid response.");

    auto http = UniversityServiceError::http(418);
    EXPECT_EQ(http.kind(), UniversityServiceError::Kind::http);
    EXPECT_EQ(http.statusCode(), 418);
    EXPECT_STREQ(http.what(),
                 "The service returned HTTP 418. Try again or open the item on its website.");
    // Equality takes in the status as well as the kind.
    EXPECT_EQ(http, UniversityServiceError::http(418));
    EXPECT_FALSE(http == UniversityServiceError::http(419));
    EXPECT_FALSE(http == message);
}

}  // namespace university_results_test
}  // namespace velto
