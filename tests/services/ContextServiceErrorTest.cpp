/*
 * Pins what callers can observe of ContextServiceError: the number, the exact sentence, equality,
 * hashing and behaviour when thrown. One table, allCases, pairs the result of each factory
 * function with the number and sentence expected of it, and the first two tests walk that table.
 * The last test throws one error and catches it as the project's base type Error, to show that the
 * sentence survives. A new case needs a row in the table, because its size is compared with
 * kCaseCount.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "services/ContextServiceError.h"

namespace velto {
namespace context_service_error_test {

using Kind = ContextServiceError::Kind;

// One row of the table: an error made by its factory function, and what it must report.
struct Case {
    ContextServiceError error;
    // Expected both as the numeric value of kind() and as the hash, so reordering the enum makes
    // the first test fail.
    std::size_t position;
    std::string sentence;
};

// The sentences reach students and agents word for word, so each is pinned here exactly.
std::vector<Case> allCases() {
    // Rows run from position 0 to 18, which makes 19 cases. Sentences split over two lines are
    // joined by the compiler, so the first piece must keep its trailing space: "restore a " and
    // "verified backup." would otherwise run together.
    return {
        {ContextServiceError::missingClass(), 0, "The selected class no longer exists."},
        {ContextServiceError::missingSource(), 1, "The source is unavailable."},
        {ContextServiceError::missingRevision(), 2, "This exact source revision is unavailable."},
        {ContextServiceError::unavailablePayload(), 3,
         "The source payload is missing or damaged. Relink its original file or restore a "
         "verified backup."},
        {ContextServiceError::unsupportedExtraction(), 4,
         "This file is retained, but its format does not support text extraction."},
        {ContextServiceError::invalidCitation(), 5,
         "The citation does not identify a valid passage in this revision."},
        {ContextServiceError::outOfScope(), 6,
         "This request is outside the connection's approved class or material scope."},
        {ContextServiceError::revokedGrant(), 7,
         "The connection's access grant has been revoked or is unavailable."},
        {ContextServiceError::invalidQuery(), 8,
         "Choose explicit classes and valid search limits."},
        {ContextServiceError::invalidBundleDestination(), 9,
         "Choose a new folder outside the app's managed storage for the context bundle."},
        {ContextServiceError::invalidFile(), 10, "Choose a readable regular file."},
        {ContextServiceError::fileTooLarge(), 11,
         "The file exceeds the 32 MiB material import limit."},
        {ContextServiceError::extractionTooLarge(), 12,
         "The extracted text exceeds the 16 MiB limit. The original file is retained."},
        {ContextServiceError::invalidText(), 13,
         "No readable text could be extracted. The original file is retained."},
        {ContextServiceError::invalidBundle(), 14,
         "The context bundle failed integrity validation."},
        {ContextServiceError::invalidWebURL(), 15,
         "Enter a complete http or https address with a host and without a username or "
         "password."},
        {ContextServiceError::invalidWebTitle(), 16,
         "Enter a single-line title for this web link, up to 1,024 UTF-8 bytes."},
        {ContextServiceError::wrongMaterialKind(), 17,
         "Use Edit Web Link for saved links and Add Revised File for imported files."},
        {ContextServiceError::changedWebLink(), 18,
         "This link changed after you opened it. Reopen it to review the current address."},
    };
}

TEST(ContextServiceError, EveryCaseHasItsSentenceAndPosition) {
    std::vector<Case> cases = allCases();
    // Stops here when the counts differ. Without this check, a case that has no row would go
    // unnoticed, since the loop sees only the rows.
    ASSERT_EQ(cases.size(), ContextServiceError::kCaseCount);
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.error.what()), c.sentence);
        EXPECT_EQ(std::string(c.error.errorDescription()), c.sentence);
        EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), c.position) << c.sentence;
        // The hash is the position itself, so two different cases never share a hash value.
        EXPECT_EQ(std::hash<ContextServiceError>()(c.error), c.position);
    }
}

TEST(ContextServiceError, EqualExactlyWhenTheSameCase) {
    std::vector<Case> cases = allCases();
    // Compares each row with each row, itself included: 19 times 19 makes 361 pairs, of which only
    // the 19 with equal positions may be equal.
    for (const Case& a : cases)
        for (const Case& b : cases) EXPECT_EQ(a.error == b.error, a.position == b.position);
    // The factory function and the constructor taking a Kind must give equal errors.
    EXPECT_EQ(ContextServiceError::invalidText(), ContextServiceError(Kind::invalidText));

    // Uses hash and equality together, as a real container does. There are 20 insertions, and the
    // second missingClass finds its equal, so 19 elements remain.
    std::unordered_set<ContextServiceError> distinct;
    for (const Case& c : cases) distinct.insert(c.error);
    distinct.insert(ContextServiceError::missingClass());
    EXPECT_EQ(distinct.size(), ContextServiceError::kCaseCount);
}

TEST(ContextServiceError, CaughtAsTheProjectErrorItStillSaysItsSentence) {
    try {
        // The handler below takes the error by reference to the base type. Catching by value would
        // copy only the Error part of the object.
        throw ContextServiceError::outOfScope();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "This request is outside the connection's approved class or material scope.");
    }
}

}  // namespace context_service_error_test
}  // namespace velto
